/*
 * Converts between the page area of a window and its outer rectangle, with placement itself left
 * to place_window. Opening and minimum sizes both go through outer_rect, so they agree on the
 * frame.
 */
#include "shell/win32/geometry.hpp"

namespace penrift::shell::win32 {

Frame frame_at(UINT dpi) {
  const int padding = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  return {GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + padding,
          GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + padding};
}

RECT outer_rect(RECT inner, bool resizable, Frame frame) {
  if (resizable) {
    // The top edge stays put: with a frame of 8 by 8, a page of 800 by 600 gets an outer size of
    // 816 by 608.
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
  // No minimum gives a zero size, which sets no lower limit.
  if (!minimum) return {0, 0};
  const RECT outer = outer_rect({0, 0, minimum->width, minimum->height}, resizable, frame);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

}  // namespace penrift::shell::win32
