// The WebView2 backend's own parts that need no runtime: the COM objects it hands to the
// runtime (handlers, environment options, scheme registrations) and the window geometry.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/win32/com.hpp"
#include "shell/win32/geometry.hpp"
#include "shell/win32/options.hpp"

namespace penrift::shell::win32 {
namespace {

// --- handlers

using NavigationHandler = ICoreWebView2NavigationStartingEventHandler;

// The handler's Invoke has to forward both pointers to the lambda and hand back its result.
// S_FALSE is a success code other than S_OK, so an Invoke that dropped the lambda's answer and
// returned a fixed S_OK would fail here.
TEST(Win32Handler, InvokePassesTheArgumentsAndTheResult) {
  ICoreWebView2* seen_view = nullptr;
  ICoreWebView2NavigationStartingEventArgs* seen_args = nullptr;
  const auto handler = make_handler<NavigationHandler>(
      [&](ICoreWebView2* view, ICoreWebView2NavigationStartingEventArgs* args) {
        seen_view = view;
        seen_args = args;
        return S_FALSE;
      });
  // Made-up addresses, told apart by value: they are only passed through and compared, so nothing
  // may call through them.
  auto* view = reinterpret_cast<ICoreWebView2*>(0x1000);
  auto* args = reinterpret_cast<ICoreWebView2NavigationStartingEventArgs*>(0x2000);
  EXPECT_EQ(handler->Invoke(view, args), S_FALSE);
  EXPECT_EQ(seen_view, view);
  EXPECT_EQ(seen_args, args);
}

// The runtime that calls a handler is not C++: nothing may unwind into it.
TEST(Win32Handler, NoExceptionLeavesInvoke) {
  const auto standard = make_handler<NavigationHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) -> HRESULT {
        throw std::runtime_error("the page table is gone");
      });
  // An int does not derive from std::exception, so a handler that caught only that type would pass
  // the case above and still let this one out.
  const auto other = make_handler<NavigationHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) -> HRESULT { throw 42; });
  for (const auto& handler : {standard, other}) {
    // Set to success first, so that the E_FAIL expected below can only have come from Invoke.
    HRESULT result = S_OK;
    EXPECT_NO_THROW(result = handler->Invoke(nullptr, nullptr));
    EXPECT_EQ(result, E_FAIL);
  }
}

// The COM rules for QueryInterface: a known interface gives a pointer with its own reference, an
// unknown one gives E_NOINTERFACE and a null pointer, and a missing out pointer is E_POINTER.
TEST(Win32Handler, AnswersForIUnknownAndItsOwnInterfaceOnly) {
  const auto handler = make_handler<NavigationHandler>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; });
  void* object = nullptr;
  ASSERT_EQ(handler->QueryInterface(__uuidof(IUnknown), &object), S_OK);
  EXPECT_EQ(object, static_cast<IUnknown*>(handler.Get()));
  // A successful QueryInterface adds a reference for its caller. Without this release the handler
  // would outlive the test.
  static_cast<IUnknown*>(object)->Release();
  ASSERT_EQ(handler->QueryInterface(__uuidof(NavigationHandler), &object), S_OK);
  EXPECT_EQ(object, handler.Get());
  static_cast<IUnknown*>(object)->Release();
  // Not null beforehand, so the null found after the failed query shows that QueryInterface wrote
  // it.
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(handler->QueryInterface(__uuidof(ICoreWebView2ProcessFailedEventHandler), &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(handler->QueryInterface(__uuidof(IUnknown), nullptr), E_POINTER);
}

// What the function holds goes with the last reference, and not before.
TEST(Win32Handler, TheLastReleaseDestroysIt) {
  auto held = std::make_shared<int>(1);
  // Watches without owning: once `held` has moved into the lambda, the handler has the only strong
  // reference, and the int lives exactly as long as the handler does.
  const std::weak_ptr<int> watch = held;
  auto handler = make_handler<NavigationHandler>(
      [held = std::move(held)](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) {
        return S_OK;
      });
  // Still usable after the ComPtr lets go, because of the reference added next. The count goes
  // from 1 to 2, back to 1 when `handler` is cleared, and to 0 at the explicit Release.
  NavigationHandler* raw = handler.Get();
  raw->AddRef();
  handler = nullptr;
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_TRUE(watch.expired());
}

// --- waiting for a completion on the message loop

using ScriptAdded = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

// The completion a test's asynchronous call will deliver, from a timer on the message loop.
ComPtr<ScriptAdded> pending_completion;
// What deliver_completion passes to Invoke; a test sets it before it starts the wait.
HRESULT pending_result = S_OK;

// Runs from DispatchMessage on the thread that set the timer, so it fires only while that thread
// pumps messages.
void CALLBACK deliver_completion(HWND, UINT, UINT_PTR timer, DWORD) {
  // A timer repeats until it is killed. One without a window is known by the id the system gave
  // it, which arrives here as the third argument.
  KillTimer(nullptr, timer);
  // The tests clear the pointer when they are done, so a timer message dispatched after that
  // delivers nothing.
  if (pending_completion != nullptr) pending_completion->Invoke(pending_result, L"id");
}

// call_and_wait has two sources for its result: a call that fails gives its own code at once,
// otherwise the completion's code counts. In the third case the call gives E_INVALIDARG while
// pending_result is S_OK, so a mix-up of the two would show.
TEST(Win32Wait, TheResultIsTheCallsFailureElseItsCompletions) {
  struct Case {
    HRESULT call;
    HRESULT completion;
    HRESULT expected;
  };
  for (const Case& c : {Case{S_OK, S_OK, S_OK}, Case{S_OK, E_ACCESSDENIED, E_ACCESSDENIED},
                        Case{E_INVALIDARG, S_OK, E_INVALIDARG}}) {
    pending_result = c.completion;
    bool started = false;
    const HRESULT result = call_and_wait<ScriptAdded>([&](ScriptAdded* handler) {
      started = true;
      if (FAILED(c.call)) return c.call;  // nothing will complete: no wait
      // The ComPtr takes a reference of its own, which keeps the handler alive after this lambda
      // returns and until the timer delivers.
      pending_completion = handler;
      // With no window the timer belongs to this thread's queue: the completion cannot arrive
      // before the lambda returns, only while call_and_wait dispatches messages.
      SetTimer(nullptr, 0, 1, deliver_completion);
      return S_OK;
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(result, c.expected) << std::hex << c.call << " " << c.completion;
    pending_completion = nullptr;
  }
}

// A request to quit ends the wait and stays for the main loop; the completion may still come.
TEST(Win32Wait, AQuitEndsTheWaitAndIsPutBack) {
  // The quit is pending before the wait begins, and no timer is set, so nothing but the quit can
  // end the wait.
  PostQuitMessage(7);
  const HRESULT result = call_and_wait<ScriptAdded>([&](ScriptAdded* handler) {
    pending_completion = handler;
    return S_OK;
  });
  EXPECT_EQ(result, E_ABORT);
  MSG message{};
  // PM_REMOVE also takes the quit out of the queue, where it would otherwise end the message loop
  // of a later test in this process.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
  // Late, after the wait was given up: it finds its own state, not the waiter's.
  EXPECT_EQ(pending_completion->Invoke(S_OK, L"id"), S_OK);
  pending_completion = nullptr;
}

// --- environment options: everything handed out is the caller's to free with CoTaskMemFree

// Sees every allocation and release of the COM task allocator while registered.
class TaskMemorySpy final : public ComObject<IMallocSpy> {
 public:
  // The blocks allocated and not yet freed since the spy was registered. free_as_caller looks here
  // to tell task memory from any other.
  std::set<void*> live;

  // The hooks that take a size or a pointer give it back unchanged: the spy only keeps its record,
  // and allocations behave as they would without it.
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
    // Null means the allocation failed, and there is no block to record.
    if (actual != nullptr) live.insert(actual);
    return actual;
  }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    // Taken out before the block is freed, as the allocator may give the same address out again
    // afterwards.
    live.erase(request);
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** new_request,
                                      BOOL) override {
    // Resizing may move the block, so the old address leaves the record here and PostRealloc
    // enters the one that comes back.
    live.erase(request);
    *new_request = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override {
    if (actual != nullptr) live.insert(actual);
    return actual;
  }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

// Each test runs with a fresh spy on the COM task allocator, registered before the test's first
// allocation so that the record covers everything the options hand out.
class Win32Options : public testing::Test {
 protected:
  void SetUp() override {
    spy_ = make_com<IMallocSpy, TaskMemorySpy>();
    ASSERT_EQ(CoRegisterMallocSpy(spy_.Get()), S_OK);
  }
  // Blocks made under the spy should be freed by now: while some are left the system puts the
  // revocation off, and the next test could not register its own spy.
  void TearDown() override { CoRevokeMallocSpy(); }

  // Frees `memory` as the runtime does, once it is known to come from CoTaskMemAlloc; memory
  // from anywhere else is left alone (freeing it would corrupt a heap) and fails the test.
  void free_as_caller(void* memory, const char* what) {
    if (memory == nullptr) return;
    // The cast holds because SetUp creates the object behind `spy_` as a TaskMemorySpy.
    const auto& live = static_cast<TaskMemorySpy*>(spy_.Get())->live;
    if (!live.contains(memory)) {
      ADD_FAILURE() << what << " is not CoTaskMemAlloc memory";
      return;
    }
    CoTaskMemFree(memory);
  }

  ComPtr<IMallocSpy> spy_;
};

TEST_F(Win32Options, ARegistrationHandsOutCopiesTheCallerFrees) {
  const auto registration = make_scheme_registration(L"penrift");
  ASSERT_EQ(registration->put_TreatAsSecure(TRUE), S_OK);
  ASSERT_EQ(registration->put_HasAuthorityComponent(TRUE), S_OK);
  {
    std::wstring first = L"penrift://app", second = L"penrift://other";
    LPCWSTR origins[] = {first.c_str(), second.c_str()};
    ASSERT_EQ(registration->SetAllowedOrigins(2, origins), S_OK);
    // Same length, so the characters are overwritten in place, in the buffer origins[0] points to.
    // A registration that had kept the pointer would hand out thirteen x's below.
    first.assign(first.size(), L'x');  // the registration keeps copies
  }
  wchar_t* name = nullptr;
  ASSERT_EQ(registration->get_SchemeName(&name), S_OK);
  EXPECT_EQ(std::wstring(name), L"penrift");
  free_as_caller(name, "the scheme name");
  BOOL secure = FALSE, authority = FALSE;
  EXPECT_EQ(registration->get_TreatAsSecure(&secure), S_OK);
  EXPECT_EQ(registration->get_HasAuthorityComponent(&authority), S_OK);
  EXPECT_TRUE(secure && authority);

  UINT32 count = 0;
  wchar_t** origins = nullptr;
  ASSERT_EQ(registration->GetAllowedOrigins(&count, &origins), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::wstring(origins[0]), L"penrift://app");
  EXPECT_EQ(std::wstring(origins[1]), L"penrift://other");
  // Two levels to free: each string is a block of its own, and the array goes last because the
  // string pointers are read from it.
  for (UINT32 i = 0; i < count; ++i) free_as_caller(origins[i], "an allowed origin");
  free_as_caller(origins, "the array of allowed origins");

  // Zero origins with a null array empties the list. `count` and `origins` still hold the values
  // of the earlier call, so the checks below also show that the getter writes both.
  ASSERT_EQ(registration->SetAllowedOrigins(0, nullptr), S_OK);
  ASSERT_EQ(registration->GetAllowedOrigins(&count, &origins), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(origins, nullptr);
}

TEST_F(Win32Options, OptionsHandOutTheRegistrationsWithAReferenceEach) {
  const auto options = make_environment_options();
  ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
  ASSERT_EQ(options.As(&schemes), S_OK);
  ComPtr<IUnknown> identity, again;
  ASSERT_EQ(options.As(&identity), S_OK);
  // COM tells objects apart by their IUnknown pointer, so the query must give the same one
  // whichever interface it starts from.
  ASSERT_EQ(schemes.As(&again), S_OK);
  EXPECT_EQ(identity.Get(), again.Get()) << "one object, one IUnknown";
  const auto registration = make_scheme_registration(L"penrift");
  ICoreWebView2CustomSchemeRegistration* given[] = {registration.Get()};
  ASSERT_EQ(schemes->SetCustomSchemeRegistrations(1, given), S_OK);

  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** handed = nullptr;
  ASSERT_EQ(schemes->GetCustomSchemeRegistrations(&count, &handed), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(handed[0], registration.Get());
  // The options' own reference, this test's and the one handed out: releasing that leaves two.
  EXPECT_EQ(handed[0]->Release(), 2u);
  free_as_caller(handed, "the array of registrations");
}

TEST_F(Win32Options, OptionsAskForTheSdksRuntimeAndLeaveTheRestUnset) {
  const auto options = make_environment_options();
  wchar_t* text = nullptr;
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text), PENRIFT_WEBVIEW2_TARGET_VERSION);
  free_as_caller(text, "the target version");
  // `text` still holds the address just freed, so the null below is written by the getter: an
  // unset option succeeds with null, not with an empty string.
  ASSERT_EQ(options->get_Language(&text), S_OK);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(options->put_AdditionalBrowserArguments(L"--lang=de"), S_OK);
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text), L"--lang=de");
  free_as_caller(text, "the browser arguments");
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);
}

// --- geometry

TEST(Win32Geometry, OnlyAResizableWindowKeepsTheFrameBesideAndBelowThePage) {
  // The two widths differ, so that a mix-up of the side frame and the bottom frame would show.
  const Frame frame{8, 7};
  const RECT inner{100, 50, 500, 350};
  struct Case {
    bool resizable;
    RECT expected;
  };
  // Resizable, the sides move out by 8 (100 to 92, 500 to 508) and the bottom by 7 (350 to 357).
  // The top stays at 50, as no frame is kept above the page.
  for (const Case& c : {Case{false, {100, 50, 500, 350}}, Case{true, {92, 50, 508, 357}}}) {
    const RECT outer = outer_rect(inner, c.resizable, frame);
    EXPECT_EQ(rect_of(outer), rect_of(c.expected)) << "resizable " << c.resizable;
  }
  EXPECT_EQ(client_top(50, false, frame), 50);
  EXPECT_EQ(client_top(-7, true, frame), 0);  // maximised: the top inset by the frame too
}

TEST(Win32Geometry, AWindowOpensScaledAndCentredInTheWorkArea) {
  const WindowSizes sizes{{400, 300}, Size{200, 150}, true};
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    UINT dpi;
    bool resizable;
    Frame frame;
    Rect outer;
    POINT minimum;
  };
  // At 192 dpi the 400 x 300 page becomes 800 x 600 and is centred at (1920 - 800) / 2 = 560 and
  // (1040 - 600) / 2 = 220. The resizable window then adds its frame around that page: x 560 - 16
  // = 544, width 800 + 32 = 832, height 600 + 16 = 616. So the page is centred, not the outer
  // rectangle.
  const Case cases[] = {
      {96, false, {8, 8}, {760, 370, 400, 300}, {200, 150}},
      {192, false, {16, 16}, {560, 220, 800, 600}, {400, 300}},
      {192, true, {16, 16}, {544, 220, 832, 616}, {432, 316}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rect_of(initial_rect(sizes, c.resizable, work, c.dpi, c.frame)), c.outer)
        << "at " << c.dpi << " dpi, resizable " << c.resizable;
    const POINT minimum = minimum_track_size(sizes, c.resizable, work, c.dpi, c.frame);
    EXPECT_EQ(minimum.x, c.minimum.x);
    EXPECT_EQ(minimum.y, c.minimum.y);
  }
}

TEST(Win32Geometry, AMinimumTooLargeForTheMonitorGivesWayToItsWorkArea) {
  const WindowSizes sizes{{1200, 900}, Size{1000, 800}, true};
  const Rect small{0, 0, 1280, 680};
  // The work area caps the page before the frame is added: 1000 fits into 1280 and stays, 800 is
  // cut to 680, and then come 2 x 8 at the sides and 8 below. The outer minimum may thus be taller
  // than the work area.
  const POINT minimum = minimum_track_size(sizes, true, small, 96, {8, 8});
  EXPECT_EQ(minimum.x, 1000 + 16);
  EXPECT_EQ(minimum.y, 680 + 8);
  // Without a minimum size the answer is plain 0, with no frame added.
  EXPECT_EQ(minimum_track_size({{400, 300}, std::nullopt, true}, true, small, 96, {8, 8}).x, 0);
}

// A window at 100, 100 whose rectangle is 860 x 700, at 100 % and 200 %.
TEST(Win32Geometry, TheEdgesAndCornersUnderThePointer) {
  // The right and bottom edges are exclusive, as in any RECT: 959 and 799 are the last pixels
  // inside, while 960 and 800 are outside the window.
  const RECT window{100, 100, 960, 800};
  struct Case {
    Frame frame;
    POINT point;
    LRESULT expected;
  };
  // With a frame of 8 the top band is rows 100 to 107, and the bottom band begins at 800 - 8 =
  // 792. A corner reaches twice as far along its edge: x 115 is still the top left corner, 116 the
  // plain top edge. A frame of 16 doubles this, so x 131 is still in the corner.
  const Case cases[] = {
      {{8, 8}, {500, 100}, HTTOP},        {{8, 8}, {500, 107}, HTTOP},
      {{8, 8}, {500, 108}, HTCLIENT},     {{16, 16}, {500, 115}, HTTOP},
      {{16, 16}, {500, 116}, HTCLIENT},   {{8, 8}, {100, 100}, HTTOPLEFT},
      {{8, 8}, {115, 101}, HTTOPLEFT},    {{8, 8}, {116, 101}, HTTOP},
      {{8, 8}, {101, 115}, HTTOPLEFT},    {{8, 8}, {101, 116}, HTLEFT},
      {{16, 16}, {131, 101}, HTTOPLEFT},  {{8, 8}, {959, 100}, HTTOPRIGHT},
      {{8, 8}, {958, 500}, HTRIGHT},      {{8, 8}, {959, 799}, HTBOTTOMRIGHT},
      {{8, 8}, {100, 799}, HTBOTTOMLEFT}, {{8, 8}, {500, 792}, HTBOTTOM},
      {{8, 8}, {500, 791}, HTCLIENT},     {{16, 16}, {500, 784}, HTBOTTOM},
      {{8, 8}, {99, 500}, HTNOWHERE},     {{8, 8}, {960, 500}, HTNOWHERE},
      {{8, 8}, {500, 800}, HTNOWHERE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hit_test(c.point, window, grips_at(c.frame)), c.expected)
        << c.point.x << "," << c.point.y << " with a frame of " << c.frame.x;
}

// A rectangle of the page covers every pixel it touches at the window's scale.
TEST(Win32Geometry, APointIsOverAPageRectangleAtTheWindowsScale) {
  const PageRect control{914, 0, 46, 38};  // 914..960 x 0..38 CSS pixels
  const PageRect fractional{914.5, 0.25, 45.75, 38};
  struct Case {
    const PageRect& area;
    UINT dpi;
    POINT point;
    bool over;
  };
  // At 120 dpi the scale is 1.25: the left edge falls at 914 x 1.25 = 1142.5, so pixel 1142 is
  // touched and 1141 is not. The bottom is at 47.5, which takes in row 47, and the right edge at
  // exactly 1200 leaves pixel 1200 out.
  const Case cases[] = {
      {control, 96, {914, 0}, true},
      {control, 96, {959, 37}, true},
      {control, 96, {913, 10}, false},
      {control, 96, {960, 10}, false},
      {control, 96, {930, 38}, false},
      {control, 192, {1828, 0}, true},
      {control, 192, {1919, 75}, true},
      {control, 192, {1827, 10}, false},
      {control, 192, {1920, 10}, false},
      {control, 192, {1850, 76}, false},
      {control, 120, {1142, 0}, true},
      {control, 120, {1141, 0}, false},
      {control, 120, {1199, 47}, true},
      {control, 120, {1200, 47}, false},
      {control, 144, {1370, 56}, false},
      {control, 144, {1439, 56}, true},
      // Pixels the rectangle only touches are over it: 914..961 x 0..39 at 100 %.
      {fractional, 96, {914, 0}, true},
      {fractional, 96, {960, 38}, true},
      {fractional, 96, {961, 10}, false},
      {fractional, 96, {930, 39}, false},
      {fractional, 192, {1829, 0}, true},
      {fractional, 192, {1828, 10}, false},
      {fractional, 192, {1920, 76}, true},
      {fractional, 192, {1921, 10}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(over(c.point, c.area, c.dpi), c.over)
        << c.point.x << "," << c.point.y << " at " << c.dpi << " over " << c.area.x;
}

// Maximised, the page is the work area of the window's own monitor (which the system gives
// it), less the last pixel of an edge whose task bar hides itself.
TEST(Win32Geometry, MaximisedThePageLeavesAHiddenTaskBarItsEdge) {
  struct Case {
    const char* name;
    Monitor monitor;
    Rect expected;
  };
  // A hidden bar on the left moves that edge in by one: x 1920 becomes 1921 and the width 2560
  // becomes 2559. Where a shown bar already keeps the work area off the monitor's edge, as at 3744
  // of 3840, the hidden one beside it takes nothing more.
  const Case cases[] = {
      {"100 %, task bar below", {{0, 0, 1920, 1080}, {0, 0, 1920, 1032}, 0}, {0, 0, 1920, 1032}},
      {"100 %, hidden task bar below",
       {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, edge_bottom},
       {0, 0, 1920, 1079}},
      {"125 %, hidden task bar on top",
       {{0, 0, 1920, 1200}, {0, 0, 1920, 1200}, edge_top},
       {0, 1, 1920, 1199}},
      {"150 %, right of the primary, hidden task bar on the left",
       {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, edge_left},
       {1921, 0, 2559, 1440}},
      {"200 %, left of the primary, task bar on top",
       {{-3840, 0, 3840, 2160}, {-3840, 96, 3840, 2064}, 0},
       {-3840, 96, 3840, 2064}},
      {"200 %, a hidden task bar on the right beside one shown there",
       {{0, 0, 3840, 2160}, {0, 0, 3744, 2160}, edge_right},
       {0, 0, 3744, 2160}},
      {"two hidden task bars",
       {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, edge_left | edge_bottom},
       {1, 0, 1919, 1079}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rect_of(maximised_page(win32_rect(c.monitor.work), c.monitor)), c.expected) << c.name;
}

}  // namespace
}  // namespace penrift::shell::win32
