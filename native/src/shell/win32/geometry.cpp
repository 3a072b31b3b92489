/*
 * Works out, in physical pixels, where a window, its page and its resize edges lie. The frame
 * thickness read at one DPI feeds the window sizes, the client top and the hit test, so these
 * agree with each other. No state is kept and no window is touched: callers pass in the
 * rectangles, DPI and monitor.
 */
#include "shell/win32/geometry.hpp"

#include <cmath>

namespace penrift::shell::win32 {

Frame frame_at(UINT dpi) {
  // The system has one padding metric, for both axes.
  const int padding = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  return {GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + padding,
          GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + padding};
}

// The top stays put because the page reaches the window's top edge. With an 8 pixel frame, a 400
// by 300 page needs a 416 by 308 window.
RECT outer_rect(RECT inner, bool resizable, Frame frame) {
  if (resizable) {
    inner.left -= frame.x;
    inner.right += frame.x;
    inner.bottom += frame.y;
  }
  return inner;
}

LONG client_top(LONG top, bool maximised, Frame frame) {
  return maximised ? top + frame.y : top;
}

RECT initial_rect(const WindowSizes& sizes, bool resizable, const Rect& work_area, UINT dpi,
                  Frame frame) {
  const Rect inner = place_window(sizes, work_area, scale_of(dpi)).inner;
  return outer_rect(win32_rect(inner), resizable, frame);
}

POINT minimum_track_size(const WindowSizes& sizes, bool resizable, const Rect& work_area, UINT dpi,
                         Frame frame) {
  const auto minimum = place_window(sizes, work_area, scale_of(dpi)).min_size;
  // Zero sets no lower bound of its own.
  if (!minimum) return {0, 0};
  const RECT outer = outer_rect({0, 0, minimum->width, minimum->height}, resizable, frame);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

Grips grips_at(Frame frame) {
  return {frame, frame.y, frame.x + frame.y};
}

// Right and bottom are exclusive, as in any RECT.
LRESULT hit_test(POINT point, const RECT& window, const Grips& grips) {
  if (point.x < window.left || point.x >= window.right || point.y < window.top ||
      point.y >= window.bottom)
    return HTNOWHERE;
  const bool top = point.y < window.top + grips.top;
  const bool bottom = point.y >= window.bottom - grips.frame.y;
  const bool left = point.x < window.left + grips.frame.x;
  const bool right = point.x >= window.right - grips.frame.x;
  // Along an edge, the last `corner` pixels before a corner size two edges at once.
  const bool near_left = point.x < window.left + grips.corner;
  const bool near_right = point.x >= window.right - grips.corner;
  const bool near_top = point.y < window.top + grips.corner;
  const bool near_bottom = point.y >= window.bottom - grips.corner;
  // Corners go before plain edges, which would otherwise claim these points. With 8 pixel frames
  // the corner is 16, so a point 10 right of and 3 below the top left gives HTTOPLEFT.
  if ((top && near_left) || (left && near_top)) return HTTOPLEFT;
  if ((top && near_right) || (right && near_top)) return HTTOPRIGHT;
  if ((bottom && near_left) || (left && near_bottom)) return HTBOTTOMLEFT;
  if ((bottom && near_right) || (right && near_bottom)) return HTBOTTOMRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  return HTCLIENT;
}

// Rounds outwards so that partly covered pixels count: at scale 1.5, x 10.5 and width 20 span 15
// to 46.
RECT page_pixels(const PageRect& area, UINT dpi) {
  const double scale = scale_of(dpi);
  return {static_cast<LONG>(std::floor(area.x * scale)),
          static_cast<LONG>(std::floor(area.y * scale)),
          static_cast<LONG>(std::ceil((area.x + area.width) * scale)),
          static_cast<LONG>(std::ceil((area.y + area.height) * scale))};
}

bool over(POINT point, const PageRect& area, UINT dpi) {
  const RECT pixels = page_pixels(area, dpi);
  return point.x >= pixels.left && point.x < pixels.right && point.y >= pixels.top &&
         point.y < pixels.bottom;
}

// Only a side that reaches the monitor's edge moves, leaving one pixel there for the hidden task
// bar.
RECT maximised_page(RECT page, const Monitor& monitor) {
  const RECT bounds = win32_rect(monitor.bounds);
  if ((monitor.auto_hide & edge_left) && page.left <= bounds.left) page.left = bounds.left + 1;
  if ((monitor.auto_hide & edge_top) && page.top <= bounds.top) page.top = bounds.top + 1;
  if ((monitor.auto_hide & edge_right) && page.right >= bounds.right) page.right = bounds.right - 1;
  if ((monitor.auto_hide & edge_bottom) && page.bottom >= bounds.bottom)
    page.bottom = bounds.bottom - 1;
  return page;
}

}  // namespace penrift::shell::win32
