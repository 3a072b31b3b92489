#include "shell/win32/frame.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <utility>

#include "shell/win32/geometry.hpp"

namespace penrift::shell::win32 {
namespace {

constexpr int application_icon = 32512;  // the icon group of the executable's resources
constexpr wchar_t grip_class[] = L"PenriftTopGrip";
constexpr wchar_t cover_class[] = L"PenriftButtonCover";

UINT dpi_of(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

// The edges of `monitor` that hold a task bar which hides itself.
unsigned auto_hide_edges(const RECT& monitor) {
  unsigned edges = 0;
  const std::pair<UINT, Edge> sides[] = {{ABE_LEFT, edge_left},
                                         {ABE_TOP, edge_top},
                                         {ABE_RIGHT, edge_right},
                                         {ABE_BOTTOM, edge_bottom}};
  for (const auto& [side, edge] : sides) {
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    bar.uEdge = side;
    bar.rc = monitor;
    if (SHAppBarMessage(ABM_GETAUTOHIDEBAREX, &bar) != 0) edges |= edge;
  }
  return edges;
}

Monitor monitor_of(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return {rect_of(info.rcMonitor), rect_of(info.rcWork), auto_hide_edges(info.rcMonitor)};
}

// Both forms: the window's proposed rectangle becomes its client area. Without a frame the
// whole window is page. A resizable one keeps the system's frame but not its caption;
// maximised, it reaches past the monitor by the frame on every side, so the top is inset like
// the others. CreateWindowExW asks with wparam FALSE: answered the same way, the window has
// no caption from its first paint.
LRESULT client_area(HWND window, const WindowDefinition& definition, WPARAM wparam, LPARAM lparam) {
  if (!definition.resizable) return 0;
  RECT& proposed = wparam ? reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0]
                          : *reinterpret_cast<RECT*>(lparam);
  const LONG top = proposed.top;
  DefWindowProcW(window, WM_NCCALCSIZE, wparam, lparam);
  const bool maximised = IsZoomed(window);
  proposed.top = client_top(top, maximised, frame_at(dpi_of(window)));
  if (maximised) proposed = maximised_page(proposed, monitor_of(window));
  return 0;
}

// The minimum; where a maximised window goes is the system's (its own monitor's work area).
std::optional<LRESULT> bounds(HWND window, const WindowDefinition& definition, MINMAXINFO& info) {
  if (!definition.min_size) return std::nullopt;
  const UINT dpi = dpi_of(window);
  // On a monitor too small for the minimum, the minimum gives way to its work area.
  info.ptMinTrackSize = minimum_track_size(sizes_of(definition), definition.resizable,
                                           monitor_of(window).work, dpi, frame_at(dpi));
  return 0;
}

HICON icon_at(int width, int height) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                       MAKEINTRESOURCEW(application_icon), IMAGE_ICON, width,
                                       height, LR_DEFAULTCOLOR));
}

void set_icon(HWND window, WPARAM kind, HICON icon) {
  const auto previous = reinterpret_cast<HICON>(
      SendMessageW(window, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon)));
  if (previous != nullptr) DestroyIcon(previous);
}

// The rest of an invisible child's messages: it paints nothing.
LRESULT unpainted(HWND child, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      ValidateRect(child, nullptr);
      return 0;
    default:
      return DefWindowProcW(child, message, wparam, lparam);
  }
}

// The grip answers for the window under it: its edge and corner, and the press there, which
// starts the window's own sizing.
LRESULT CALLBACK grip_procedure(HWND grip, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCHITTEST:
      return SendMessageW(GetParent(grip), WM_NCHITTEST, wparam, lparam);
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      return SendMessageW(GetParent(grip), message, wparam, lparam);
    default:
      return unpainted(grip, message, wparam, lparam);
  }
}

// The hit test lets the pointer through to the window beneath, which answers HTMAXBUTTON.
LRESULT CALLBACK cover_procedure(HWND cover, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCHITTEST) return HTTRANSPARENT;
  return unpainted(cover, message, wparam, lparam);
}

// An invisible child of `window` in `window_class`, registered on first use.
HWND make_invisible_child(HWND window, const wchar_t* window_class, WNDPROC procedure) {
  WNDCLASSEXW registration{};
  registration.cbSize = sizeof registration;
  registration.lpfnWndProc = procedure;
  registration.hInstance = GetModuleHandleW(nullptr);
  registration.lpszClassName = window_class;
  if (RegisterClassExW(&registration) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return nullptr;
  // Layered and all but transparent: nothing of it is seen over the page.
  const HWND child = CreateWindowExW(WS_EX_LAYERED | WS_EX_NOACTIVATE, window_class, L"",
                                     WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, window, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (child != nullptr) SetLayeredWindowAttributes(child, 0, 1, LWA_ALPHA);
  return child;
}

bool over_button(HWND window, const MaximizeButton& button, POINT point) {
  if (!button.area) return false;
  ScreenToClient(window, &point);
  RECT client{};
  GetClientRect(window, &client);
  return PtInRect(&client, point) && over(point, *button.area, dpi_of(window));
}

void set_hovered(HWND window, MaximizeButton& button, bool hovered) {
  if (button.hovered == hovered) return;
  button.hovered = hovered;
  if (hovered) {
    // WM_NCMOUSELEAVE when the pointer leaves the window's non-client parts.
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE | TME_NONCLIENT, window, 0};
    TrackMouseEvent(&track);
  }
  if (button.hover) button.hover(hovered);
}

std::optional<LRESULT> button_message(HWND window, MaximizeButton& button, UINT message,
                                      WPARAM wparam) {
  const bool on_button = wparam == HTMAXBUTTON;
  switch (message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (!on_button) return std::nullopt;
      button.pressed = true;
      return 0;
    case WM_NCLBUTTONUP:
      if (!std::exchange(button.pressed, false) || !on_button) return std::nullopt;
      ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
      return 0;
    case WM_NCMOUSEMOVE:
      set_hovered(window, button, on_button);
      if (!on_button) return std::nullopt;
      return 0;
    case WM_NCMOUSELEAVE:
      button.pressed = false;
      set_hovered(window, button, false);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

WindowStyles window_styles(const WindowDefinition& definition) {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  if (definition.resizable) style |= WS_THICKFRAME;
  DWORD extended = 0;
  if (definition.always_on_top) extended |= WS_EX_TOPMOST;
  if (!definition.taskbar_button) extended |= WS_EX_TOOLWINDOW;
  return {style, extended};
}

std::optional<LRESULT> frame_message(HWND window, const WindowDefinition& definition,
                                     MaximizeButton* button, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
  if (button != nullptr)
    if (const auto answer = button_message(window, *button, message, wparam)) return answer;
  switch (message) {
    case WM_NCCALCSIZE:
      return client_area(window, definition, wparam, lparam);
    case WM_NCHITTEST: {
      const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // Maximised or fixed, the default answers: the page everywhere.
      std::optional<LRESULT> answer;
      if (definition.resizable && !IsZoomed(window)) {
        RECT rect{};
        GetWindowRect(window, &rect);
        answer = hit_test(point, rect, grips_at(frame_at(dpi_of(window))));
      }
      // The edges keep their grips over the control; the page under them is the control.
      if ((!answer || *answer == HTCLIENT) && button != nullptr &&
          over_button(window, *button, point))
        return HTMAXBUTTON;
      return answer;
    }
    case WM_GETMINMAXINFO:
      return bounds(window, definition, *reinterpret_cast<MINMAXINFO*>(lparam));
    case WM_DPICHANGED: {
      const auto& suggested = *reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
      load_icons(window, LOWORD(wparam));
      return 0;
    }
    default:
      return std::nullopt;
  }
}

void load_icons(HWND window, UINT dpi) {
  set_icon(window, ICON_BIG,
           icon_at(GetSystemMetricsForDpi(SM_CXICON, dpi), GetSystemMetricsForDpi(SM_CYICON, dpi)));
  set_icon(
      window, ICON_SMALL,
      icon_at(GetSystemMetricsForDpi(SM_CXSMICON, dpi), GetSystemMetricsForDpi(SM_CYSMICON, dpi)));
}

void release_icons(HWND window) {
  set_icon(window, ICON_BIG, nullptr);
  set_icon(window, ICON_SMALL, nullptr);
}

HWND make_top_grip(HWND window) {
  return make_invisible_child(window, grip_class, grip_procedure);
}

void place_top_grip(HWND window, HWND grip) {
  if (grip == nullptr) return;
  if (IsZoomed(window) || IsIconic(window)) {
    ShowWindow(grip, SW_HIDE);
    return;
  }
  RECT client{};
  GetClientRect(window, &client);
  const int band = grips_at(frame_at(dpi_of(window))).top;
  SetWindowPos(grip, HWND_TOP, 0, 0, client.right, band, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

HWND make_button_cover(HWND window) {
  return make_invisible_child(window, cover_class, cover_procedure);
}

void place_button_cover(HWND window, const MaximizeButton& button) {
  if (button.cover == nullptr) return;
  if (!button.area || IsIconic(window)) {
    ShowWindow(button.cover, SW_HIDE);
    return;
  }
  const RECT pixels = page_pixels(*button.area, dpi_of(window));
  SetWindowPos(button.cover, HWND_TOP, pixels.left, pixels.top, pixels.right - pixels.left,
               pixels.bottom - pixels.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

}  // namespace penrift::shell::win32
