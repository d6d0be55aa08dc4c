#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "engine/artefacts/Halo.h"
#include "tests/engine/PlaneImage.h"

using namespace Brannic::Engine;
using Corvane::Test::FillBlock;
using Corvane::Test::FlatImage;
using Corvane::Test::PixelAt;

namespace {

// A flat frame of 100 with a saturated 7 x 7 star core in the middle.
FitsImage StarOnFlat(int width, int height) {
  FitsImage image = FlatImage(width, height, 100);
  FillBlock(image, width / 2 - 3, height / 2 - 3, 7, 7, 60000);
  return image;
}

}  // namespace

TEST(HaloTest, RingsMustFitTheFrame) {
  // The sky level passed is 90 while the frame is 100: every ring then rises
  // 10 above it. The reference ring (1.5 to 2 times the spread ring) lies
  // off these frames, so the sky level stands in for it.
  struct Row {
    const char* name;
    int size;
    std::optional<double> scale;
    double noise;
    std::optional<double> glow, spread;
  };
  const Row rows[] = {
      // Without a scale 0.91 arcseconds a pixel: the spread ring ends at
      // 301.1 pixels, and twice that must fit the shorter side.
      {"no scale, 602 pixels", 602, std::nullopt, 1, std::nullopt, std::nullopt},
      {"no scale, 603 pixels", 603, std::nullopt, 1, 10.0, 1.0},
      {"scale 0 counts as none", 603, 0.0, 1, 10.0, 1.0},
      // 25 arcseconds a pixel: the spread ring would end at 10.96 pixels.
      {"scale 25", 1000, 25.0, 1, std::nullopt, std::nullopt},
      {"no noise", 603, std::nullopt, 0, std::nullopt, std::nullopt},
      // A glow below 5 sigma is reported, its spread is not.
      {"weak glow", 603, std::nullopt, 3, 10.0, std::nullopt},
      // No tile reaches the sky plus 200 sigma.
      {"no bright tile", 603, std::nullopt, 1000, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HaloResult halo = Halo::Measure(StarOnFlat(row.size, row.size), row.scale, 90, row.noise);
    EXPECT_EQ(halo.Glow, row.glow);
    EXPECT_EQ(halo.Spread, row.spread);
  }
}

TEST(HaloTest, GradientIsNoGlow) {
  // A sky rising 0.5 a column and 0.3 a row under a bright star: the plane
  // fit takes the gradient out of every ring, so no glow is left.
  FitsImage image = FlatImage(1300, 1300, 0);
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) PixelAt(image, x, y) = 1000 + 0.5f * x + 0.3f * y;
  FillBlock(image, 647, 647, 7, 7, 60000);
  const HaloResult halo = Halo::Measure(image, std::nullopt, 1000, 1);
  ASSERT_TRUE(halo.Glow);
  EXPECT_EQ(*halo.Glow + 0.0, 0.0);
  EXPECT_FALSE(halo.Spread);
}

TEST(HaloTest, BrightestStarsKeepTheirDistance) {
  FitsImage image = FlatImage(1000, 1000, 100);
  // Two cores, each over four tiles (whose centroids all give the same
  // centre); the brighter one is found first.
  FillBlock(image, 493, 301, 7, 7, 50000);
  FillBlock(image, 301, 301, 7, 7, 60000);
  const auto far = Halo::BrightestStars(image, 100, 1, 100);
  ASSERT_EQ(far.size(), 2u);
  EXPECT_EQ(far[0].Row, 304);
  EXPECT_EQ(far[0].Column, 304);
  EXPECT_EQ(far[1].Row, 304);
  EXPECT_EQ(far[1].Column, 496);
  // Within the separation in both directions only the first stays.
  const auto near = Halo::BrightestStars(image, 100, 1, 201);
  ASSERT_EQ(near.size(), 1u);
  EXPECT_EQ(near[0].Column, 304);
}

TEST(HaloTest, BlankTilesSortLastAndAreReachedOnlyWithoutADimTile) {
  // A blank (NaN) tile sorts after every dim tile, and the walk stops at the
  // first dim one: only the star gives a centre.
  FitsImage image = FlatImage(200, 200, 100);
  FillBlock(image, 37, 37, 7, 7, 60000);
  FillBlock(image, 160, 160, 16, 16, std::nanf(""));
  const auto centres = Halo::BrightestStars(image, 100, 1, 50);
  ASSERT_EQ(centres.size(), 1u);
  EXPECT_EQ(centres[0].Row, 40);
  EXPECT_EQ(centres[0].Column, 40);
  // Without a dim tile the walk goes on into the blank ones.
  const FitsImage blank = FlatImage(64, 64, std::nanf(""));
  EXPECT_EQ(Halo::BrightestStars(blank, 100, 1, 1).size(), 3u);
}

TEST(HaloTest, CoreFillStopsAt4000Pixels) {
  // A window wholly saturated: the fill starts at its first pixel (the first
  // of equal greatest values) and stops long before the window's middle.
  const FitsImage image = FlatImage(200, 200, 60000);
  const HaloCentre c = Halo::Centroid(image, 100, 100);
  EXPECT_GT(c.Row, 75);
  EXPECT_LT(c.Row, 90);
  EXPECT_GT(c.Column, 75);
  EXPECT_LT(c.Column, 90);
  // NaN pixels never join the core.
  FitsImage holed = StarOnFlat(200, 200);
  FillBlock(holed, 104, 97, 20, 7, std::nanf(""));
  const HaloCentre h = Halo::Centroid(holed, 100, 100);
  EXPECT_EQ(h.Row, 100);
  EXPECT_EQ(h.Column, 100);
}

TEST(HaloTest, RingLevelAndSolve) {
  const FitsImage image = StarOnFlat(400, 400);
  EXPECT_DOUBLE_EQ(Halo::RingLevel(image, 200, 200, 20, 40), 100);
  // Centred off the frame: fewer than half of the samples lie on it.
  EXPECT_TRUE(std::isnan(Halo::RingLevel(image, -10, 200, 20, 40)));

  const auto z = Halo::Solve3({{{2, 0, 0}, {0, 4, 0}, {1, 0, 1}}}, {2, 8, 4});
  ASSERT_TRUE(z);
  EXPECT_DOUBLE_EQ((*z)[0], 1);
  EXPECT_DOUBLE_EQ((*z)[1], 2);
  EXPECT_DOUBLE_EQ((*z)[2], 3);
  EXPECT_FALSE(Halo::Solve3({{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}}, {1, 1, 1}));
}

TEST(HaloTest, TilesRightAtTheThresholdAreReached) {
  // Only tiles with a pixel at or above the threshold are summed; a tile
  // whose mean is the threshold itself, or the least float above a threshold
  // that is no float, must still be reached, and one just below it not.
  struct Case {
    const char* name;
    double noise;
    int step;  // floats from the least one not below the threshold
    std::size_t centres;
  };
  const Case cases[] = {
      {"threshold a float, tile at it", 1, 0, 1},
      {"threshold a float, tile just below", 1, -1, 0},
      {"threshold no float, tile at the next float", 1.00000005, 0, 1},
      {"threshold no float, tile at the float below", 1.00000005, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double threshold = 100 + 200 * c.noise;
    float level = static_cast<float>(threshold);
    if (level < threshold) level = std::nextafter(level, 1e9f);
    if (c.step < 0) level = std::nextafter(level, 0.0f);
    FitsImage image = FlatImage(200, 200, 100);
    FillBlock(image, 16, 16, 16, 16, level);
    EXPECT_EQ(Halo::BrightestStars(image, 100, c.noise, 50).size(), c.centres);
  }
}
