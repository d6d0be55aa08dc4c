/*
 * Pins down the arithmetic of window placement: whether a position is reachable, which size and
 * position a start uses, how the first size is fitted to the screen and what closing stores.
 * Screens, settings and bounds are passed as plain values, so no window or real display is
 * involved. Most rows sit right at a limit, and changing a tolerance or a rounding rule shows up
 * there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Views/WindowPlacement.h"

namespace Corvane::App::Views {
namespace {

using Brannic::App::AppSettings;

// A position may lie up to 40 left of a screen and 20 above it. At the bottom 80 must remain: on
// the first screen y = 960 passes and 961 fails. At the far right edge, 3360, x = 3240 passes and
// 3260 fails.
TEST(WindowPlacementTest, IsOnScreenAllowsSlackLeftAndTopButKeepsAGripRightAndBottom) {
  // Two screens side by side; the second starts at 1920 and is taller.
  const std::vector<QRect> screens{QRect(0, 0, 1920, 1040), QRect(1920, -200, 1440, 1400)};
  const struct {
    const char* name;
    double x, y;
    bool expected;
  } cases[] = {
      {"inside", 100, 100, true},
      {"40 left and 20 above", -40, -20, true},
      {"-30, -15", -30, -15, true},
      {"41 left", -41, 0, false},
      {"21 above", 0, -21, false},
      {"120 from the right edge", 1920 + 1440 - 120, 0, true},
      {"100 from the right edge of the last screen", 1920 + 1440 - 100, 0, false},
      {"80 from the bottom", 0, 1040 - 80, true},
      {"79 from the bottom of the first, on no other", 100, 1040 - 79, false},
      {"above the first screen but on the second", 2000, -150, true},
      {"not a number", std::nan(""), 0, false},
      {"far away", 1e300, 1e300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsOnScreen(c.x, c.y, screens), c.expected);
  }
  // With no screens at all, no position counts as reachable.
  EXPECT_FALSE(IsOnScreen(0, 0, {}));
}

TEST(WindowPlacementTest, StartRaisesTheSizeAndRestoresOnlyAReachablePosition) {
  AppSettings s;
  s.Width = 300;
  s.Height = std::numeric_limits<double>::infinity();
  // The width of 300 is raised to the minimum of 900; an infinite height gives the minimum of 560
  // too, not a huge window.
  EXPECT_EQ(StartSize(s), QSizeF(900, 560));
  s.Width = 1500.5;
  s.Height = 900;
  EXPECT_EQ(StartSize(s), QSizeF(1500.5, 900));

  const std::vector<QRect> screen{QRect(0, 0, 1440, 900)};
  EXPECT_EQ(StartPosition(s, screen), std::nullopt);  // never placed
  // The same settings are changed step by step from here on, so the order of these checks matters.
  s.X = -30.9;
  EXPECT_EQ(StartPosition(s, screen), std::nullopt);  // only X stored
  s.Y = 10.7;
  EXPECT_EQ(StartPosition(s, screen), QPoint(-30, 10));  // truncated towards zero
  // 1400 leaves just 40 of the 1440 wide screen, too little to grip.
  s.X = 1400;
  EXPECT_EQ(StartPosition(s, screen), std::nullopt);  // off screen
}

// The area is in pixels, the size is not: at scaling 2, 2880 pixels are 1440 units, so 1280 fits,
// and the position is (2880 - 2 * 1280) / 2 = 160 pixels. On 1280 x 720 the cut gives 1216 x 684.
// A scale of 1.5 asks for 1920 x 1200 and gets 1368 x 855, whose top margin of 22.5 becomes 22.
TEST(WindowPlacementTest, FirstRunSizeIsCutTo95PercentAndCentred) {
  AppSettings s;  // 1280 x 800
  const struct {
    const char* name;
    QRect area;
    double renderScaling;
    double scale;
    QSizeF size;
    QPoint position;
  } cases[] = {
      {"1440 x 900 at 1", QRect(0, 0, 1440, 900), 1, 1, QSizeF(1280, 800), QPoint(80, 50)},
      {"1280 x 720 at 1", QRect(0, 0, 1280, 720), 1, 1, QSizeF(1216, 684), QPoint(32, 18)},
      {"offset working area", QRect(1920, 30, 1440, 900), 1, 1, QSizeF(1280, 800), QPoint(2000, 80)},
      {"2880 x 1800 pixels at 2", QRect(0, 0, 2880, 1800), 2, 1, QSizeF(1280, 800), QPoint(160, 100)},
      {"scale 1.5 cut", QRect(0, 0, 1440, 900), 1, 1.5, QSizeF(1368, 855), QPoint(36, 22)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QSizeF size = FirstRunSize(s, c.scale, c.area, c.renderScaling);
    EXPECT_DOUBLE_EQ(size.width(), c.size.width());
    EXPECT_DOUBLE_EQ(size.height(), c.size.height());
    EXPECT_EQ(CentredPosition(c.area, c.renderScaling, size), c.position);
  }
}

// Default bounds, or bounds with a zero width, leave the stored size and position alone, yet the
// maximised flag is written in every row.
TEST(WindowPlacementTest, ClosingStoresRememberedNormalBoundsAndTheMaximisedFlag) {
  AppSettings before;
  before.Width = 1000;
  before.Height = 700;
  before.X = 5;
  before.Y = 6;
  const NormalBounds normal{true, 1100, 650, QPoint(-30, 40)};
  const struct {
    const char* name;
    NormalBounds bounds;
    bool maximized;
    double width, height, x, y;
  } cases[] = {
      {"normal", normal, false, 1100, 650, -30, 40},
      {"maximised keeps the normal bounds", normal, true, 1100, 650, -30, 40},
      {"never normal", NormalBounds{}, true, 1000, 700, 5, 6},
      {"zero width", NormalBounds{true, 0, 650, QPoint(1, 1)}, false, 1000, 700, 5, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so that values kept from `before` cannot be mistaken for those an
    // earlier row stored.
    AppSettings s = before;
    StoreClosingPlacement(s, c.bounds, c.maximized);
    EXPECT_EQ(s.Width, c.width);
    EXPECT_EQ(s.Height, c.height);
    EXPECT_EQ(s.X, c.x);
    EXPECT_EQ(s.Y, c.y);
    EXPECT_EQ(s.Maximized, c.maximized);
  }
}

}  // namespace
}  // namespace Corvane::App::Views
