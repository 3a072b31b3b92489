/*
 * Turns logical sizes into pixels and caps each side at the work area before placing the window,
 * so the centring offset is never negative.
 */
#include "shell/placement.hpp"

#include <algorithm>
#include <cmath>

namespace penrift::shell {
namespace {

Size scaled_within(Size logical, double scale, const Rect& area) {
  const auto scaled = [scale](int pixels) { return static_cast<int>(std::lround(pixels * scale)); };
  return {std::min(scaled(logical.width), area.width),
          std::min(scaled(logical.height), area.height)};
}

}  // namespace

Placement place_window(const WindowSizes& window, const Rect& work_area, double scale) {
  const Size size = scaled_within(window.size, scale, work_area);
  Rect inner{work_area.x, work_area.y, size.width, size.height};
  if (window.centred) {
    // 800x600 at scale 1.5 becomes 1200x900; in a 1920x1040 area at 0,0 it opens at 360,70.
    inner.x += (work_area.width - size.width) / 2;
    inner.y += (work_area.height - size.height) / 2;
  }
  std::optional<Size> min_size;
  if (window.min_size) min_size = scaled_within(*window.min_size, scale, work_area);
  return {inner, min_size};
}

}  // namespace penrift::shell
