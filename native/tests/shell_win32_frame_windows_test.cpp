// The page windows' frame on real windows: made with CreateWindowExW in the program's styles,
// answered by the frame's own message handler, laid out, hit-tested, maximised and rescaled
// by the system. Run at the system's DPI; the Windows layer runs it at 100 % and at 200 %.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <ostream>
#include <string>
#include <vector>

#include "app/windows.hpp"
#include "shell/win32/frame.hpp"
#include "shell/win32/geometry.hpp"

namespace penrift::shell {

void PrintTo(const Rect& r, std::ostream* out) {
  *out << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

namespace win32 {
namespace {

constexpr wchar_t test_class[] = L"PenriftFrameTest";
constexpr wchar_t page_class[] = L"PenriftFrameTestPage";

// A window of the test, as the backend keeps one: a resizable one has a maximise control.
struct TestWindow {
  const WindowDefinition* definition;
  MaximizeButton button;
};

LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(
        hwnd, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  auto* window = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window != nullptr) {
    MaximizeButton* button = window->definition->resizable ? &window->button : nullptr;
    if (const auto answer =
            frame_message(hwnd, *window->definition, button, message, wparam, lparam))
      return *answer;
  }
  if (message == WM_SIZE) {
    // As the backend does: the page covers the client area, the grip lies over its top.
    if (const HWND page = FindWindowExW(hwnd, nullptr, page_class, nullptr)) {
      RECT client{};
      GetClientRect(hwnd, &client);
      MoveWindow(page, 0, 0, client.right, client.bottom, FALSE);
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

const WindowDefinition& definition_of(std::string_view label) {
  for (const WindowDefinition& definition : app::program_windows())
    if (definition.label == label) return definition;
  std::abort();
}

class Frame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::pair<const wchar_t*, WNDPROC> classes[] = {{test_class, procedure},
                                                          {page_class, DefWindowProcW}};
    for (const auto& [name, function] : classes) {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = function;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = name;
      RegisterClassExW(&window_class);
    }
  }
  void TearDown() override {
    for (HWND hwnd : made_) DestroyWindow(hwnd);
  }

  // A window of the program's `label` with the frame's styles, hidden, at 100, 100.
  HWND make(std::string_view label) {
    const WindowDefinition& definition = definition_of(label);
    const WindowStyles styles = window_styles(definition);
    const UINT dpi = GetDpiForSystem();
    const int width = MulDiv(definition.size.width, static_cast<int>(dpi), 96);
    const int height = MulDiv(definition.size.height, static_cast<int>(dpi), 96);
    TestWindow& window = windows_.emplace_back(&definition);
    const HWND hwnd =
        CreateWindowExW(styles.extended, test_class, L"frame test", styles.style, 100, 100, width,
                        height, nullptr, nullptr, GetModuleHandleW(nullptr), &window);
    EXPECT_NE(hwnd, nullptr);
    made_.push_back(hwnd);
    return hwnd;
  }
  MaximizeButton& button_of(HWND hwnd) {
    return reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))->button;
  }

  // The stand-in for the web view: a child window over the whole client area, made after
  // the grip, as the runtime makes its own.
  static HWND cover_with_page(HWND hwnd, HWND grip) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const HWND page =
        CreateWindowExW(0, page_class, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                        client.bottom, hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    place_top_grip(hwnd, grip);
    return page;
  }

  static Rect window_rect(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect_of(rect);
  }
  // The client area in screen pixels.
  static Rect client_rect(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return rect_of(client);
  }
  // The topmost shown child under `point` (screen pixels): what the pointer meets there. Not
  // WindowFromPoint, which other tests' windows at the same place would answer.
  static HWND child_at(HWND hwnd, POINT point) {
    ScreenToClient(hwnd, &point);
    return ChildWindowFromPointEx(hwnd, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
  }
  static LRESULT hit(HWND hwnd, int x, int y) {
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y));
  }

  std::list<TestWindow> windows_;
  std::vector<HWND> made_;
};

// The Windows layer runs this program a second time with the system at 200 %.
TEST_F(Frame, RunsAtTheScaleTheLayerAsksFor) {
  const char* asked = std::getenv("PENRIFT_TEST_DPI");
  const UINT expected = asked == nullptr ? 96 : static_cast<UINT>(std::atoi(asked));
  EXPECT_EQ(GetDpiForSystem(), expected);
  const HWND hwnd = make("main");
  EXPECT_EQ(GetDpiForWindow(hwnd), expected);
}

// No caption from the first layout on: the page is the whole window but for the resize frame
// a resizable window keeps beside and below it.
TEST_F(Frame, ThePageIsTheWholeWindowLessTheKeptFrameAfterCreationAndShowing) {
  for (const std::string_view label : {app::window_label::splash, app::window_label::main}) {
    const HWND hwnd = make(label);
    const bool resizable = definition_of(label).resizable;
    const auto frame = resizable ? frame_at(GetDpiForWindow(hwnd)) : win32::Frame{0, 0};
    for (const char* when : {"after creation", "after showing"}) {
      if (std::string_view(when) == "after showing") ShowWindow(hwnd, SW_SHOWNA);
      const Rect outer = window_rect(hwnd);
      const Rect expected{outer.x + frame.x, outer.y, outer.width - 2 * frame.x,
                          outer.height - frame.y};
      EXPECT_EQ(client_rect(hwnd), expected) << label << " " << when;
    }
  }
}

TEST_F(Frame, TheMainWindowResizesFromEveryEdgeAndCornerAndTheSplashFromNone) {
  const HWND main = make(app::window_label::main);
  const HWND splash = make(app::window_label::splash);
  for (const HWND hwnd : {main, splash}) ShowWindow(hwnd, SW_SHOWNA);
  const Rect w = window_rect(main);
  const auto frame = frame_at(GetDpiForWindow(main));
  const int right = w.x + w.width - 1, bottom = w.y + w.height - 1;
  const int middle_x = w.x + w.width / 2, middle_y = w.y + w.height / 2;
  struct Case {
    const char* where;
    int x, y;
    LRESULT main;
  };
  const Case cases[] = {
      {"top edge", middle_x, w.y + 1, HTTOP},
      {"top edge, last pixel of the band", middle_x, w.y + frame.y - 1, HTTOP},
      {"title bar below the band", middle_x, w.y + frame.y, HTCLIENT},
      {"top left corner", w.x + frame.x + 2, w.y + 1, HTTOPLEFT},
      {"top right corner", right - frame.x - 2, w.y + 1, HTTOPRIGHT},
      {"left edge", w.x + 1, middle_y, HTLEFT},
      {"right edge", right - 1, middle_y, HTRIGHT},
      {"bottom edge", middle_x, bottom - 1, HTBOTTOM},
      {"bottom left corner", w.x + 1, bottom - 1, HTBOTTOMLEFT},
      {"bottom right corner", right - 1, bottom - 1, HTBOTTOMRIGHT},
      {"left edge near the top", w.x + 1, w.y + frame.y + 2, HTTOPLEFT},
      {"the page", middle_x, middle_y, HTCLIENT},
  };
  for (const Case& c : cases) EXPECT_EQ(hit(main, c.x, c.y), c.main) << c.where;
  const Rect s = window_rect(splash);
  for (const POINT point : {POINT{s.x + s.width / 2, s.y + 1}, POINT{s.x + 1, s.y + s.height / 2},
                            POINT{s.x + s.width - 2, s.y + s.height - 2}})
    EXPECT_EQ(hit(splash, point.x, point.y), HTCLIENT) << "splash " << point.x << "," << point.y;
  ShowWindow(main, SW_MAXIMIZE);
  const Rect m = client_rect(main);
  EXPECT_EQ(hit(main, m.x + m.width / 2, m.y), HTCLIENT) << "maximised: no edge to drag";
}

// The web view covers the page: over the top band the pointer meets the grip, which answers
// as the window's top edge; everywhere else it meets the page. Maximised, the page has the top.
TEST_F(Frame, TheGripGivesTheTopBandOverThePageToTheWindowsEdge) {
  const HWND hwnd = make(app::window_label::main);
  const HWND grip = make_top_grip(hwnd);
  ASSERT_NE(grip, nullptr);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  const HWND page = cover_with_page(hwnd, grip);
  const Rect c = client_rect(hwnd);
  const int band = grips_at(frame_at(GetDpiForWindow(hwnd))).top;
  const POINT top{c.x + c.width / 2, c.y + 1}, corner{c.x + 2, c.y + 1},
      below{c.x + c.width / 2, c.y + band + 4};
  EXPECT_EQ(child_at(hwnd, top), grip);
  EXPECT_EQ(hit(grip, top.x, top.y), HTTOP);
  EXPECT_EQ(hit(grip, corner.x, corner.y), HTTOPLEFT);
  EXPECT_EQ(child_at(hwnd, below), page);
  ShowWindow(hwnd, SW_MAXIMIZE);
  place_top_grip(hwnd, grip);
  const Rect m = client_rect(hwnd);
  EXPECT_FALSE(IsWindowVisible(grip));
  EXPECT_EQ(child_at(hwnd, {m.x + m.width / 2, m.y}), page);
}

// The page's maximise control, where the page says it is (the page's top right, as the main
// page draws it), is the system's maximise button: the hit test says so wherever the control
// is but for the top edge's band, the cover over the control lets the pointer through, and a
// press and release there (the system's non-client messages) maximise and restore.
TEST_F(Frame, ThePagesMaximiseControlAnswersAsTheMaximiseButton) {
  const HWND hwnd = make(app::window_label::main);
  MaximizeButton& button = button_of(hwnd);
  std::vector<bool> hovers;
  button.hover = [&](bool hovered) { hovers.push_back(hovered); };
  button.cover = make_button_cover(hwnd);
  const HWND grip = make_top_grip(hwnd);
  ASSERT_NE(button.cover, nullptr);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  cover_with_page(hwnd, grip);
  const UINT dpi = GetDpiForWindow(hwnd);
  const double scale = dpi / 96.0;
  // Its pixels, from the page's CSS pixels at the window's scale.
  const auto pixels = [&](double x, double width) {
    const Rect c = client_rect(hwnd);
    return Rect{c.x + static_cast<int>(x * scale), c.y, static_cast<int>(width * scale),
                static_cast<int>(38 * scale)};
  };
  const auto report = [&] {
    button.area = PageRect{client_rect(hwnd).width / scale - 92, 0, 46, 38};
    place_button_cover(hwnd, button);
    place_top_grip(hwnd, grip);
    return pixels(button.area->x, 46);
  };
  const Rect c = client_rect(hwnd);
  const Rect b = pixels(c.width / scale - 92, 46);
  const POINT centre{b.x + b.width / 2, b.y + b.height / 2};
  EXPECT_EQ(hit(hwnd, centre.x, centre.y), HTCLIENT) << "before the page reports its control";
  report();

  const int band = grips_at(frame_at(dpi)).top;
  struct Case {
    const char* where;
    POINT point;
    LRESULT expected;
  };
  const Case cases[] = {
      {"the control's middle", centre, HTMAXBUTTON},
      {"its first pixel below the band", {b.x, b.y + band}, HTMAXBUTTON},
      {"its last pixel", {b.x + b.width - 1, b.y + b.height - 1}, HTMAXBUTTON},
      {"the top edge's band over it", {centre.x, b.y + band - 1}, HTTOP},
      {"left of it", {b.x - 1, centre.y}, HTCLIENT},
      {"right of it (the close control)", {b.x + b.width, centre.y}, HTCLIENT},
      {"below it", {centre.x, b.y + b.height}, HTCLIENT},
  };
  for (const Case& each : cases)
    EXPECT_EQ(hit(hwnd, each.point.x, each.point.y), each.expected) << each.where << " at " << dpi;
  EXPECT_EQ(child_at(hwnd, centre), button.cover);
  EXPECT_EQ(hit(button.cover, centre.x, centre.y), HTTRANSPARENT);

  const auto send = [&](UINT message, POINT at) {
    SendMessageW(hwnd, message, static_cast<WPARAM>(hit(hwnd, at.x, at.y)), MAKELPARAM(at.x, at.y));
  };
  send(WM_NCMOUSEMOVE, centre);
  send(WM_NCMOUSEMOVE, {b.x - 1, centre.y});
  send(WM_NCMOUSEMOVE, centre);
  SendMessageW(hwnd, WM_NCMOUSELEAVE, 0, 0);
  EXPECT_EQ(hovers, (std::vector<bool>{true, false, true, false}));

  // A release without its press, or a press released elsewhere, does nothing.
  send(WM_NCLBUTTONUP, centre);
  send(WM_NCLBUTTONDOWN, centre);
  send(WM_NCLBUTTONUP, {b.x - 1, centre.y});
  send(WM_NCLBUTTONUP, centre);
  EXPECT_FALSE(IsZoomed(hwnd));
  send(WM_NCLBUTTONDOWN, centre);
  send(WM_NCLBUTTONUP, centre);
  ASSERT_TRUE(IsZoomed(hwnd));
  // Maximised the page reports its control again, now at the right of the larger page.
  const Rect m = report();
  const POINT maximised{m.x + m.width / 2, m.y + 1};
  EXPECT_EQ(hit(hwnd, maximised.x, maximised.y), HTMAXBUTTON) << "maximised, up to the top";
  send(WM_NCLBUTTONDOWN, maximised);
  send(WM_NCLBUTTONUP, maximised);
  EXPECT_FALSE(IsZoomed(hwnd));
}

// Maximised, the page is its monitor's work area exactly (the frame beyond it on every side);
// the minimum inner size holds at the window's scale.
TEST_F(Frame, MaximisedThePageFillsTheWorkAreaAndTheMinimumHolds) {
  const HWND hwnd = make(app::window_label::main);
  ShowWindow(hwnd, SW_MAXIMIZE);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  EXPECT_EQ(client_rect(hwnd), rect_of(info.rcWork));
  ShowWindow(hwnd, SW_RESTORE);

  MINMAXINFO limits{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const UINT dpi = GetDpiForWindow(hwnd);
  const auto frame = frame_at(dpi);
  // A work area smaller than the scaled minimum (Wine's screen at 200 %) caps it.
  const Rect work = rect_of(info.rcWork);
  EXPECT_EQ(limits.ptMinTrackSize.x,
            std::min(MulDiv(680, static_cast<int>(dpi), 96), work.width) + 2 * frame.x);
  EXPECT_EQ(limits.ptMinTrackSize.y,
            std::min(MulDiv(560, static_cast<int>(dpi), 96), work.height) + frame.y);
}

// Moved to a monitor of another scale: the suggested rectangle is taken and the icons are
// loaded again at the sizes of the new DPI.
TEST_F(Frame, ADpiChangeTakesTheSuggestedRectangleAndIconsOfTheNewSize) {
  const HWND hwnd = make(app::window_label::main);
  const UINT dpi = GetDpiForWindow(hwnd);
  load_icons(hwnd, dpi);
  const auto icon_width = [&](WPARAM kind) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return static_cast<int>(bitmap.bmWidth);
  };
  for (const UINT at : {dpi, dpi * 2}) {
    if (at != dpi) {
      RECT suggested{};
      GetWindowRect(hwnd, &suggested);
      OffsetRect(&suggested, 12, 7);
      SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(at, at), reinterpret_cast<LPARAM>(&suggested));
      EXPECT_EQ(window_rect(hwnd), rect_of(suggested));
    }
    EXPECT_EQ(icon_width(ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, at)) << at;
    EXPECT_EQ(icon_width(ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, at)) << at;
  }
  release_icons(hwnd);
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), 0);
}

}  // namespace
}  // namespace win32
}  // namespace penrift::shell
