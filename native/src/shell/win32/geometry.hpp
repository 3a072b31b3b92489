#pragma once
// The geometry of a page window in Win32's terms: pure arithmetic over what the system
// reports (its resize frame at a DPI, a monitor's work area), so that it can be tested
// anywhere.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "shell/backend.hpp"
#include "shell/placement.hpp"

namespace penrift::shell::win32 {

// The system's resize frame, as DefWindowProc lays it out at one DPI.
struct Frame {
  int x;  // left and right
  int y;  // bottom (and top, when maximised)
};

// The frame at `dpi`: the one function here that asks the system.
Frame frame_at(UINT dpi);

inline double scale_of(UINT dpi) {
  return static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
}

inline Rect rect_of(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

inline RECT win32_rect(const Rect& rect) {
  return {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
}

// A resizable window keeps the system's resize frame on its left, right and bottom (drawn
// invisibly outside the visible edge since Windows 10); everything else is page. The window's
// rectangle for the page area `inner`.
RECT outer_rect(RECT inner, bool resizable, Frame frame);

// The top of the page area of a resizable window whose proposed client area starts at `top`
// (the caption taken away): maximised, the window reaches past the monitor by the frame on
// every side, so the top is inset like the others.
LONG client_top(LONG top, bool maximised, Frame frame);

// Where a window of `sizes` opens in `work_area` at `dpi`: its outer rectangle.
RECT initial_rect(const WindowSizes& sizes, bool resizable, const Rect& work_area, UINT dpi,
                  Frame frame);

// The smallest outer size the user may drag the window to, for WM_GETMINMAXINFO; the inner
// minimum of the definition gives way to the work area.
POINT minimum_track_size(const WindowSizes& sizes, bool resizable, const Rect& work_area, UINT dpi,
                         Frame frame);

// The grips of a resizable window that is not maximised, in the window's pixels: the system's
// frame on the left, right and bottom, a band as high as the frame over the top of the page,
// and corners that reach `corner` along each edge.
struct Grips {
  Frame frame;
  int top;
  int corner;
};

Grips grips_at(Frame frame);

// WM_NCHITTEST's answer for `point` (screen pixels) on a window whose rectangle is `window`:
// the edge or corner under it, HTCLIENT on the page, HTNOWHERE outside.
LRESULT hit_test(POINT point, const RECT& window, const Grips& grips);

// The pixels of the window's page area that a rectangle of the page (CSS pixels) touches at
// `dpi`, and whether `point` (page-area pixels) is one of them.
RECT page_pixels(const PageRect& area, UINT dpi);
bool over(POINT point, const PageRect& area, UINT dpi);

// Edges of a monitor, as a set.
enum Edge : unsigned { edge_left = 1, edge_top = 2, edge_right = 4, edge_bottom = 8 };

struct Monitor {
  Rect bounds;
  Rect work;           // the bounds less the task bars that are always shown
  unsigned auto_hide;  // edges that hold a task bar that hides itself
};

// The page of a maximised window, for WM_NCCALCSIZE. The system maximises a window into its
// own monitor's work area with the frame beyond it on every side, so `page`, the window less
// the frame, is that work area. A task bar that hides itself takes no work area, and a window
// that covers its edge would keep it hidden: the page leaves the last pixel of such an edge
// free for the pointer to call the task bar up.
RECT maximised_page(RECT page, const Monitor& monitor);

}  // namespace penrift::shell::win32
