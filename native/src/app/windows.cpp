/*
 * Holds a constant table of two window descriptions, a small fixed-size splash shown at once and a
 * larger resizable main window that starts hidden, and hands it out as a view.
 */
#include "app/windows.hpp"

#include "app/identity.hpp"

namespace penrift::app {
namespace {

constexpr WindowDefinition windows[] = {
    {
        .label = window_label::splash,
        .page = "splash.html",
        .title = std::nullopt,
        .size = {460, 300},
        .min_size = std::nullopt,
        .visible_at_start = true,
        .resizable = false,
        .native_frame = false,
        .always_on_top = true,
        .taskbar_button = false,
        .shadow = true,
        .centred = true,
        .focus_on_show = true,
    },
    {
        .label = window_label::main,
        .page = "index.html",
        .title = identity::product_name,
        .size = {760, 640},
        .min_size = Size{680, 560},
        .visible_at_start = false,
        .resizable = true,
        .native_frame = false,
        .always_on_top = false,
        .taskbar_button = true,
        .shadow = true,
        .centred = true,
        .focus_on_show = true,
    },
};

}  // namespace

// The span points into an array with static storage, so it stays valid for the whole run and the
// caller owns nothing.
std::span<const WindowDefinition> program_windows() {
  return windows;
}

}  // namespace penrift::app
