#pragma once
// What a window is made from, and the program's two windows. The shell makes its windows
// from these definitions and knows nothing of the program's own.

#include <optional>
#include <span>
#include <string_view>

namespace penrift::app {

// The labels the program's windows are looked up by.
namespace window_label {
inline constexpr std::string_view splash = "splash";
inline constexpr std::string_view main = "main";
}  // namespace window_label

// Inner sizes in logical pixels (the monitor's scale factor applies).
struct Size {
  int width;
  int height;
};

struct WindowDefinition {
  std::string_view label{};  // identifier used to look the window up
  std::string_view page{};   // asset the window opens, relative to the private origin
  std::optional<std::string_view> title{};  // none: the shell's default title
  Size size{};
  std::optional<Size> min_size{};
  bool visible_at_start = false;
  bool resizable = false;
  bool native_frame = false;
  bool always_on_top = false;
  bool taskbar_button = false;
  bool shadow = false;
  bool centred = false;
  bool focus_on_show = false;
};

// In creation order: the splash, then the main window, which loads its page hidden.
std::span<const WindowDefinition> program_windows();

}  // namespace penrift::app
