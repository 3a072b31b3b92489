// The Win32 backend's window placement: logical sizes scaled by the monitor's DPI and fitted
// into its work area in physical pixels, as on laptops at 125 % and 150 % with a task bar.

#include <gtest/gtest.h>

#include "shell/placement.hpp"

namespace penrift::shell {
namespace {

// The main window's sizes in logical pixels, and each monitor's work area in physical ones.
const WindowSizes main_window{{760, 640}, Size{680, 560}, true};

struct Case {
  const char* name;
  Rect work_area;  // the monitor less its 48-pixel task bar
  double scale;    // the monitor's DPI / 96
  Rect inner;
  int min_width;
  int min_height;
};

const Case cases[] = {
    {"1920 x 1080 at 150 %", {0, 0, 1920, 1032}, 1.5, {390, 36, 1140, 960}, 1020, 840},
    {"1366 x 768 at 125 %", {0, 0, 1366, 720}, 1.25, {208, 0, 950, 720}, 850, 700},
    {"1280 x 720 at 150 %", {0, 0, 1280, 672}, 1.5, {70, 0, 1140, 672}, 1020, 672},
    {"task bar at the top, 125 %", {0, 48, 1920, 1032}, 1.25, {485, 164, 950, 800}, 850, 700},
    {"left of the primary, 150 %", {-1920, 0, 1920, 1032}, 1.5, {-1530, 36, 1140, 960}, 1020, 840},
    {"1280 x 800 at 175 %", {0, 0, 1280, 752}, 1.75, {0, 0, 1280, 752}, 1190, 752},
};

TEST(Placement, ScalesAndFitsTheMainWindowIntoTheWorkArea) {
  for (const Case& c : cases) {
    const Placement placed = place_window(main_window, c.work_area, c.scale);
    EXPECT_EQ(placed.inner, c.inner) << c.name;
    ASSERT_TRUE(placed.min_size.has_value()) << c.name;
    EXPECT_EQ(placed.min_size->width, c.min_width) << c.name;
    EXPECT_EQ(placed.min_size->height, c.min_height) << c.name;
  }
}

TEST(Placement, ScalesTheSplashWithoutAMinimum) {
  const WindowSizes splash{{460, 300}, std::nullopt, true};
  const Placement placed = place_window(splash, {0, 0, 1366, 720}, 1.5);
  EXPECT_EQ(placed.inner, (Rect{338, 135, 690, 450}));
  EXPECT_FALSE(placed.min_size.has_value());
}

}  // namespace
}  // namespace penrift::shell
