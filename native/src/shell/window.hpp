#pragma once
// What a window is made from, and the program's two windows.

#include <optional>
#include <span>
#include <string_view>

namespace penrift::shell {

// Inner sizes in logical pixels (the monitor's scale factor applies).
struct Size {
  int width;
  int height;
};

struct WindowDefinition {
  std::string_view label;                 // identifier used to look the window up
  std::string_view page;                  // asset the window opens, relative to the private origin
  std::optional<std::string_view> title;  // none: the shell's default title
  Size size;
  std::optional<Size> min_size;
  bool visible_at_start;
  bool resizable;
  bool native_frame;
  bool always_on_top;
  bool taskbar_button;
  bool shadow;
  bool centred;
  bool focus_on_show;
};

// In creation order: the splash, then the main window, which loads its page hidden.
std::span<const WindowDefinition> program_windows();

}  // namespace penrift::shell
