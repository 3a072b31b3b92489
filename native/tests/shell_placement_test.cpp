// Where the windows open: sized and centred within the work area, the minimum giving way on
// screens too small for it.

#include <gtest/gtest.h>

#include "shell/placement.hpp"

namespace penrift::shell {
namespace {

// The program's two windows, as far as placing them goes.
const WindowSizes main_window{{760, 640}, Size{680, 560}, true};
const WindowSizes splash{{460, 300}, std::nullopt, true};

struct Case {
  const char* name;
  const WindowSizes& window;
  Rect work_area;
  Rect inner;
  std::optional<Size> min_size;
};

// GTK's work areas are in logical pixels (GDK applies the scale): GDK_SCALE=2 on a 1920 × 1080
// screen leaves 960 × 540.
const Case cases[] = {
    {"main window on a large screen",
     main_window,
     {0, 0, 1280, 1024},
     {260, 192, 760, 640},
     Size{680, 560}},
    {"main window on 1024 x 600",
     main_window,
     {0, 0, 1024, 600},
     {132, 0, 760, 600},
     Size{680, 560}},
    {"main window at scale 2 on 1920 x 1080",
     main_window,
     {0, 0, 960, 540},
     {100, 0, 760, 540},
     Size{680, 540}},
    {"main window narrower than its minimum",
     main_window,
     {0, 0, 640, 480},
     {0, 0, 640, 480},
     Size{640, 480}},
    {"main window below a top panel",
     main_window,
     {0, 32, 1024, 568},
     {132, 32, 760, 568},
     Size{680, 560}},
    {"main window on a monitor left of the primary",
     main_window,
     {-1280, 0, 1280, 1024},
     {-1020, 192, 760, 640},
     Size{680, 560}},
    {"splash at scale 2 on 1920 x 1080",
     splash,
     {0, 0, 960, 540},
     {250, 120, 460, 300},
     std::nullopt},
    {"splash on a tiny screen", splash, {0, 0, 400, 240}, {0, 0, 400, 240}, std::nullopt},
};

TEST(Placement, FitsTheWindowIntoTheWorkArea) {
  for (const Case& c : cases) {
    const Placement placed = place_window(c.window, c.work_area, 1.0);
    EXPECT_EQ(placed.inner, c.inner) << c.name;
    EXPECT_EQ(placed.min_size.has_value(), c.min_size.has_value()) << c.name;
    if (placed.min_size && c.min_size) {
      EXPECT_EQ(placed.min_size->width, c.min_size->width) << c.name;
      EXPECT_EQ(placed.min_size->height, c.min_size->height) << c.name;
    }
  }
}

TEST(Placement, AWindowThatIsNotCentredOpensAtTheTopLeftOfTheWorkArea) {
  const WindowSizes corner{{760, 640}, Size{680, 560}, false};
  EXPECT_EQ(place_window(corner, {10, 40, 1280, 1000}, 1.0).inner, (Rect{10, 40, 760, 640}));
}

}  // namespace
}  // namespace penrift::shell
