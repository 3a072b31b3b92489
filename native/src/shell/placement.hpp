#pragma once
// Where a window opens: its definition's sizes scaled to the monitor and fitted into the
// monitor's work area (the screen less task bars and panels). Pure arithmetic, shared by the
// backends; each one reads the work area and the scale its own way.

#include <optional>

#include "shell/backend.hpp"

namespace penrift::shell {

// A rectangle in the monitor's pixels.
struct Rect {
  int x;
  int y;
  int width;
  int height;

  bool operator==(const Rect&) const = default;
};

// What placing a window takes from its definition, in logical pixels.
struct WindowSizes {
  Size size;
  std::optional<Size> min_size;
  bool centred;
};

inline WindowSizes sizes_of(const WindowDefinition& definition) {
  return {definition.size, definition.min_size, definition.centred};
}

struct Placement {
  Rect inner;                    // the window's inner area
  std::optional<Size> min_size;  // the inner minimum, never larger than the work area
};

// The inner size is the definition's, scaled, but no larger than the work area; a centred
// window sits in the middle of the work area, any other at its top left. So the whole window,
// its title bar first, starts on screen. A minimum that does not fit gives way to the work
// area: the pages scroll.
Placement place_window(const WindowSizes& window, const Rect& work_area, double scale);

}  // namespace penrift::shell
