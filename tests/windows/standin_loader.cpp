// A stand-in for Microsoft's WebView2Loader.dll, for what a machine without the WebView2
// runtime cannot show: the program loads it from its folder like the real one.
// PENRIFT_STANDIN_WEBVIEW2 says what it does:
//   too-old             an installed runtime older than the program needs
//   environment-fails   a runtime new enough whose environment cannot start (access denied)
//   web-view-fails      an environment that starts but cannot make a web view
//   browser-exits       web views that load, whose browser process then ends; a new
//                       environment cannot start
//   scripted            web views that a test drives through files in the folder
//                       PENRIFT_STANDIN_CHANNEL (tests/windows/webview_test.py): it plays the
//                       page, the stand-in plays the runtime around it; with
//                       PENRIFT_STANDIN_NON_CLIENT set, the runtime has non-client regions
// Completions arrive through the message loop, as the real loader's do. Before starting an
// environment it reads the options the program passes as the runtime would, freeing what they
// hand out with CoTaskMemFree; options it cannot read make the call fail with E_INVALIDARG.
//
// The scripted web view. Each file the test puts in <channel>\inbox (taken in name order,
// then deleted) holds one JSON request; what the web views do and answer is appended to
// <channel>\events.jsonl, one JSON object a line:
//   {"do": "post", "page": P, "text": T, "source": URL, "frame": false}
//       a message of the page P ("splash.html", "index.html") as the bridge posts it; from a
//       frame (true) it goes only to the frames' handlers, as the runtime's does
//   {"do": "request", "page": P, "url": URL}   a resource request, served by the program's
//       handler when its filter covers the address: {"kind": "response", "served", "status",
//       "reason", "headers", "body"}
//   {"do": "navigate", "page": P, "url": URL, "frame": false}   a navigation about to start:
//       {"kind": "navigation", "allowed"}
//   {"do": "state", "page": P}   the window of the page: {"kind": "state", "exists",
//       "visible", "iconic", "zoomed", "foreground", "topmost", "taskbar", "window", "client"}
//   {"do": "fail", "page": P, "how": "renderer-exited" | "unresponsive" | "browser-exited"}
//   {"do": "restore", "page": P}   the user restores the page's window (from the task bar)
//   {"do": "pointer", "page": P, "x": X, "y": Y, "act": "none" | "move" | "click"}   the
//       pointer at X, Y of the page's window (client pixels): {"kind": "pointer", "hit" (the
//       window's WM_NCHITTEST there), "child" (that of the topmost child window there)}; then,
//       with "move" or "click", the non-client messages the system sends for that answer
//   {"do": "end-session"}   the system's log off: WM_QUERYENDSESSION, WM_ENDSESSION
// Answers carry the request's "id". Besides: {"kind": "loaded", "page", "document", "bridge"}
// once a page is navigated to (the document as served, the document-creation scripts),
// {"kind": "script", "page", "text"} for each script the program runs in a page, "focus",
// "reload" and "closed" with the page. A web view paints a plain colour where the page
// would be.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows_text.hpp"
#include "shell/win32/com.hpp"
#include "webview2_stubs.hpp"

// The ids of the interfaces the stand-in offers that the program never asks for by type.
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2WebResourceRequestedEventArgs)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2WebResourceRequest)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2WebResourceResponse)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2WebMessageReceivedEventArgs)
PENRIFT_WEBVIEW2_UUIDOF(ICoreWebView2NavigationStartingEventArgs)

namespace {

using json = nlohmann::ordered_json;
using penrift::shell::win32::ComObject;
using penrift::shell::win32::ComPtr;
using penrift::shell::win32::make_com;

std::string_view scenario() {
  const char* value = std::getenv("PENRIFT_STANDIN_WEBVIEW2");
  return value == nullptr ? "" : value;
}

bool scripted() {
  return scenario() == "scripted";
}

wchar_t* co_task_copy(const wchar_t* text) {
  const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return copy;
}

std::string utf8(const wchar_t* text) {
  return text == nullptr ? "" : penrift::platform::utf8_from_wide(text);
}

std::wstring wide(const std::string& text) {
  return penrift::platform::wide_lossy(text);
}

// One completion, run from a timer on the calling thread's message loop.
std::vector<std::function<void()>> completions;

void CALLBACK complete(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  auto pending = std::move(completions);
  for (auto& completion : pending) completion();
}

void later(std::function<void()> completion) {
  completions.push_back(std::move(completion));
  SetTimer(nullptr, 0, 10, complete);
}

// Completes `handler` from the loop: with a new `Object` when `succeeds`, else with `failure`.
template <typename Made, typename Object, typename Handler>
HRESULT complete_later(Handler* handler, bool succeeds, HRESULT failure) {
  ComPtr<Handler> held(handler);
  later([held, succeeds, failure] {
    if (succeeds) {
      const auto made = make_com<Made, Object>();
      held->Invoke(S_OK, made.Get());
    } else {
      held->Invoke(failure, nullptr);
    }
  });
  return S_OK;
}

using namespace penrift::standin;

// --- the test's channel

std::filesystem::path channel() {
  const char* folder = std::getenv("PENRIFT_STANDIN_CHANNEL");
  return folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder);
}

void say(const json& event) {
  std::ofstream out(channel() / "events.jsonl", std::ios::app | std::ios::binary);
  out << event.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
}

// Environments started so far: only the first one starts in browser-exits.
int environments_started = 0;

class ProcessFailedArgs final : public StubICoreWebView2ProcessFailedEventArgs {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class Response final : public StubICoreWebView2WebResourceResponse {
 public:
  Response(IStream* body, int status, LPCWSTR reason, LPCWSTR headers)
      : status(status), reason(utf8(reason)), headers(utf8(headers)) {
    char chunk[4096];
    ULONG read = 0;
    while (body != nullptr && SUCCEEDED(body->Read(chunk, sizeof chunk, &read)) && read > 0)
      this->body.append(chunk, read);
  }
  int status;
  std::string reason, headers, body;
};

class Request final : public StubICoreWebView2WebResourceRequest {
 public:
  explicit Request(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(wide(uri_).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = co_task_copy(L"GET");
    return S_OK;
  }

 private:
  std::string uri_;
};

class ResourceArgs final : public StubICoreWebView2WebResourceRequestedEventArgs {
 public:
  explicit ResourceArgs(std::string uri)
      : request_(make_com<ICoreWebView2WebResourceRequest, Request>(std::move(uri))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    return request_.CopyTo(request);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  // Every response is the stand-in's own, made by its environment.
  const Response* response() const { return static_cast<const Response*>(response_.Get()); }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

class MessageArgs final : public StubICoreWebView2WebMessageReceivedEventArgs {
 public:
  MessageArgs(std::string source, std::string text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_task_copy(wide(source_).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_task_copy(wide(text_).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* text) override {
    *text = co_task_copy(wide(json(text_).dump()).c_str());
    return S_OK;
  }

 private:
  std::string source_, text_;
};

class NavigationArgs final : public StubICoreWebView2NavigationStartingEventArgs {
 public:
  explicit NavigationArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(wide(uri_).c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled ? TRUE : FALSE;
    return S_OK;
  }
  bool cancelled = false;

 private:
  std::string uri_;
};

// An event handler the program adds, kept for the events the stand-in raises.
template <typename Handler>
HRESULT keep(ComPtr<Handler>& slot, Handler* handler) {
  slot = handler;
  return S_OK;
}

// Settings in every version up to the one with non-client regions, which a runtime has only
// when PENRIFT_STANDIN_NON_CLIENT is set.
class Settings final : public StubICoreWebView2Settings9 {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const bool non_client = std::getenv("PENRIFT_STANDIN_NON_CLIENT") != nullptr;
    const IID* versions[] = {&IID_IUnknown,
                             &IID_ICoreWebView2Settings,
                             &IID_ICoreWebView2Settings2,
                             &IID_ICoreWebView2Settings3,
                             &IID_ICoreWebView2Settings4,
                             &IID_ICoreWebView2Settings5,
                             &IID_ICoreWebView2Settings6,
                             &IID_ICoreWebView2Settings7,
                             &IID_ICoreWebView2Settings8,
                             non_client ? &IID_ICoreWebView2Settings9 : &IID_IUnknown};
    if (std::none_of(std::begin(versions), std::end(versions),
                     [&](const IID* version) { return *version == id; }))
      return E_NOINTERFACE;
    *object = static_cast<ICoreWebView2Settings9*>(this);
    AddRef();
    return S_OK;
  }
};

class WebView;
std::vector<WebView*> views;          // the scripted web views not yet closed
std::map<std::string, HWND> windows;  // each page's window, also once it is gone

std::string page_of(const std::string& url) {
  return url.substr(url.find_last_of('/') + 1);
}

// Takes the settings, the handlers and the bridge script as the runtime would. In
// browser-exits its browser process ends once the page is navigated to; scripted, it serves
// the page through the program's handler and carries the test's messages.
class WebView final : public StubICoreWebView2 {
 public:
  explicit WebView(HWND parent) : parent_(parent) {
    if (scripted()) views.push_back(this);
  }
  ~WebView() override { std::erase(views, this); }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    return make_com<ICoreWebView2Settings, Settings>().CopyTo(settings);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR filter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    filters_.push_back(utf8(filter));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken*) override {
    return keep(resources_, handler);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken*) override {
    return keep(messages_, handler);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken*) override {
    return keep(navigations_, handler);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken*) override {
    return keep(frame_navigations_, handler);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    process_failed_ = handler;
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    scripts_.push_back(utf8(script));
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(handler);
    later([held] { held->Invoke(S_OK, L"1"); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    ComPtr<ICoreWebView2> self(this);
    if (scripted()) {
      url_ = utf8(uri);
      page = page_of(url_);
      windows[page] = parent_;
      later([self, this] { load(); });
      return S_OK;
    }
    auto failed = process_failed_;
    later([self, failed] {
      if (failed == nullptr) return;
      const auto args = make_com<ICoreWebView2ProcessFailedEventArgs, ProcessFailedArgs>(
          COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      failed->Invoke(self.Get(), args.Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    say({{"kind", "reload"}, {"page", page}});
    ComPtr<ICoreWebView2> self(this);
    later([self, this] { load(); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (scripted()) say({{"kind", "script"}, {"page", page}, {"text", utf8(script)}});
    if (handler != nullptr) {
      ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> held(handler);
      later([held] { held->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }

  // The test's requests.
  json request(const std::string& url) {
    const bool covered = std::any_of(filters_.begin(), filters_.end(), [&](const auto& filter) {
      const std::string head = filter.substr(0, filter.find('*'));
      return url.compare(0, head.size(), head) == 0;
    });
    if (!covered || resources_ == nullptr) return {{"served", false}};
    const auto args = make_com<ICoreWebView2WebResourceRequestedEventArgs, ResourceArgs>(url);
    const HRESULT result = resources_->Invoke(this, args.Get());
    const Response* response = static_cast<ResourceArgs*>(args.Get())->response();
    if (FAILED(result) || response == nullptr) return {{"served", false}, {"result", result}};
    return {{"served", true},
            {"status", response->status},
            {"reason", response->reason},
            {"headers", response->headers},
            {"body", response->body}};
  }
  bool navigation_allowed(const std::string& url, bool frame) {
    auto& handler = frame ? frame_navigations_ : navigations_;
    if (handler == nullptr) return true;
    const auto args = make_com<ICoreWebView2NavigationStartingEventArgs, NavigationArgs>(url);
    handler->Invoke(this, args.Get());
    return !static_cast<NavigationArgs*>(args.Get())->cancelled;
  }
  // A frame's messages go to the frames' own handlers, which the program does not add.
  void post(const std::string& source, const std::string& text, bool frame) {
    if (frame || messages_ == nullptr) return;
    const auto args = make_com<ICoreWebView2WebMessageReceivedEventArgs, MessageArgs>(source, text);
    messages_->Invoke(this, args.Get());
  }
  void fail(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (process_failed_ == nullptr) return;
    const auto args = make_com<ICoreWebView2ProcessFailedEventArgs, ProcessFailedArgs>(kind);
    process_failed_->Invoke(this, args.Get());
  }
  HWND parent() const { return parent_; }

  std::string page;

 private:
  // As the runtime loads a page: the navigation asked about, the document requested.
  void load() {
    if (!navigation_allowed(url_, false)) {
      say({{"kind", "loaded"}, {"page", page}, {"cancelled", true}});
      return;
    }
    json bridge = json::array();
    for (const auto& script : scripts_) bridge.push_back(script);
    say({{"kind", "loaded"}, {"page", page}, {"document", request(url_)}, {"bridge", bridge}});
  }

  HWND parent_;
  std::string url_;
  std::vector<std::string> filters_, scripts_;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resources_;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> messages_;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigations_, frame_navigations_;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed_;
};

// Where the page would be, a plain colour.
constexpr wchar_t paint_class[] = L"PenriftStandinPage";

HWND make_paint(HWND parent) {
  static const bool registered = [] {
    WNDCLASSEXW paint{};
    paint.cbSize = sizeof paint;
    paint.lpfnWndProc = DefWindowProcW;
    paint.hInstance = GetModuleHandleW(nullptr);
    paint.hbrBackground = CreateSolidBrush(RGB(0x3a, 0x7b, 0xd5));
    paint.lpszClassName = paint_class;
    return RegisterClassExW(&paint) != 0;
  }();
  if (!registered) return nullptr;
  return CreateWindowExW(0, paint_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                         parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class Controller final : public StubICoreWebView2Controller {
 public:
  explicit Controller(HWND parent)
      : view_(make_com<ICoreWebView2, WebView>(parent)),
        paint_(scripted() ? make_paint(parent) : nullptr) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    return view_.CopyTo(view);
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (paint_ != nullptr)
      MoveWindow(paint_, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    if (scripted()) say({{"kind", "focus"}, {"page", web_view().page}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (scripted()) say({{"kind", "closed"}, {"page", web_view().page}});
    std::erase(views, &web_view());
    return S_OK;
  }

 private:
  WebView& web_view() { return *static_cast<WebView*>(view_.Get()); }
  ComPtr<ICoreWebView2> view_;
  HWND paint_;
};

// --- the test's requests, taken from the inbox on the main thread's loop

WebView* view_of(const std::string& page) {
  const auto found =
      std::find_if(views.begin(), views.end(), [&](WebView* view) { return view->page == page; });
  return found == views.end() ? nullptr : *found;
}

json rect_json(const RECT& rect) {
  return json::array({rect.left, rect.top, rect.right, rect.bottom});
}

json window_state(const std::string& page) {
  const auto found = windows.find(page);
  const HWND hwnd = found == windows.end() ? nullptr : found->second;
  if (hwnd == nullptr || !IsWindow(hwnd)) return {{"exists", false}};
  RECT window{}, client{};
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  const LONG_PTR extended = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  return {{"exists", true},
          {"visible", IsWindowVisible(hwnd) != FALSE},
          {"iconic", IsIconic(hwnd) != FALSE},
          {"zoomed", IsZoomed(hwnd) != FALSE},
          {"foreground", GetForegroundWindow() == hwnd},
          {"topmost", (extended & WS_EX_TOPMOST) != 0},
          {"taskbar", (extended & WS_EX_TOOLWINDOW) == 0},
          {"dpi", GetDpiForWindow(hwnd)},
          {"window", rect_json(window)},
          {"client", rect_json(client)}};
}

json pointer(HWND hwnd, const json& request) {
  POINT at{request.value("x", 0), request.value("y", 0)};
  const HWND child = ChildWindowFromPointEx(hwnd, at, CWP_SKIPINVISIBLE);
  ClientToScreen(hwnd, &at);
  const LPARAM where = MAKELPARAM(at.x, at.y);
  const LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, where);
  json answer = {{"hit", hit}};
  if (child != nullptr && child != hwnd)
    answer["child"] = SendMessageW(child, WM_NCHITTEST, 0, where);
  const std::string act = request.value("act", "none");
  if (act == "move") SendMessageW(hwnd, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), where);
  if (act == "click") {
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), where);
    SendMessageW(hwnd, WM_NCLBUTTONUP, static_cast<WPARAM>(hit), where);
  }
  return answer;
}

COREWEBVIEW2_PROCESS_FAILED_KIND failure_kind(const std::string& how) {
  if (how == "renderer-exited") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  if (how == "unresponsive") return COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  return COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
}

void handle(const json& request) {
  const std::string what = request.value("do", ""), page = request.value("page", "");
  json answer = {{"kind", what}, {"id", request.value("id", 0)}, {"page", page}};
  WebView* view = view_of(page);
  if (what == "state") {
    answer.update(window_state(page));
  } else if (what == "restore") {
    // As the user does from the task bar.
    if (windows.contains(page)) ShowWindow(windows[page], SW_RESTORE);
  } else if (what == "pointer") {
    if (windows.contains(page)) answer.update(pointer(windows[page], request));
  } else if (what == "end-session") {
    std::vector<HWND> open;
    for (WebView* each : views) open.push_back(each->parent());
    for (HWND hwnd : open) answer["query"].push_back(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0));
    for (HWND hwnd : open) SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
  } else if (view == nullptr) {
    answer["error"] = "no web view shows " + page;
  } else if (what == "post") {
    view->post(request.value("source", ""), request.value("text", ""),
               request.value("frame", false));
  } else if (what == "request") {
    answer.update(view->request(request.value("url", "")));
  } else if (what == "navigate") {
    answer["allowed"] =
        view->navigation_allowed(request.value("url", ""), request.value("frame", false));
  } else if (what == "fail") {
    view->fail(failure_kind(request.value("how", "")));
  }
  say(answer);
}

void CALLBACK poll_inbox(HWND, UINT, UINT_PTR, DWORD) {
  const auto inbox = channel() / "inbox";
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(inbox, error))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::filesystem::remove(file, error);
    const json request = json::parse(text.str(), nullptr, false);
    if (request.is_object()) handle(request);
  }
}

class Environment final : public ComObject<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    const bool makes = scenario() == "browser-exits" || scripted();
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
    later([held, makes, parent] {
      if (!makes) {
        held->Invoke(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), nullptr);
        return;
      }
      const auto made = make_com<ICoreWebView2Controller, Controller>(parent);
      held->Invoke(S_OK, made.Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* body, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    return make_com<ICoreWebView2WebResourceResponse, Response>(body, status, reason, headers)
        .CopyTo(response);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = co_task_copy(L"130.0.2849.68");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

// What the runtime reads of the options: the one secure scheme with a host and its origin.
bool options_readable(ICoreWebView2EnvironmentOptions* options) {
  if (options == nullptr) return false;
  wchar_t* target = nullptr;
  if (FAILED(options->get_TargetCompatibleBrowserVersion(&target)) || target == nullptr)
    return false;
  CoTaskMemFree(target);
  ComPtr<ICoreWebView2EnvironmentOptions4> schemes;
  if (FAILED(options->QueryInterface(IID_PPV_ARGS(&schemes)))) return false;
  UINT32 count = 0;
  ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
  if (FAILED(schemes->GetCustomSchemeRegistrations(&count, &registrations)) || count != 1)
    return false;
  const auto registration = penrift::shell::win32::adopt(registrations[0]);
  CoTaskMemFree(registrations);
  wchar_t* name = nullptr;
  BOOL secure = FALSE, authority = FALSE;
  UINT32 origin_count = 0;
  wchar_t** origins = nullptr;
  if (FAILED(registration->get_SchemeName(&name)) ||
      FAILED(registration->get_TreatAsSecure(&secure)) ||
      FAILED(registration->get_HasAuthorityComponent(&authority)) ||
      FAILED(registration->GetAllowedOrigins(&origin_count, &origins)))
    return false;
  const bool expected = name != nullptr && std::wstring_view(name) == L"penrift" && secure &&
                        authority && origin_count == 1 &&
                        std::wstring_view(origins[0]) == L"penrift://app";
  CoTaskMemFree(name);
  for (UINT32 i = 0; i < origin_count; ++i) CoTaskMemFree(origins[i]);
  CoTaskMemFree(origins);
  return expected;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = co_task_copy(scenario() == "too-old" ? L"100.0.1185.44" : L"130.0.2849.68");
  return *version == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Dotted numbers, part by part.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CompareBrowserVersions(PCWSTR first, PCWSTR second, int* order) {
  *order = 0;
  while (*order == 0 && (*first != 0 || *second != 0)) {
    wchar_t* end = nullptr;
    const unsigned long a = std::wcstoul(first, &end, 10);
    first = *end == L'.' ? end + 1 : end;
    const unsigned long b = std::wcstoul(second, &end, 10);
    second = *end == L'.' ? end + 1 : end;
    *order = a < b ? -1 : a > b ? 1 : 0;
  }
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!options_readable(options)) return E_INVALIDARG;
  const bool starts = scenario() == "web-view-fails" || scripted() ||
                      (scenario() == "browser-exits" && environments_started == 0);
  if (starts) ++environments_started;
  // The test's requests are taken from the loop the program runs.
  if (scripted() && environments_started == 1) SetTimer(nullptr, 0, 25, poll_inbox);
  return complete_later<ICoreWebView2Environment, Environment>(
      handler, starts, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
}

}  // extern "C"
