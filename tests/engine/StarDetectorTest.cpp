#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/detect/ConnectedComponents.h"
#include "engine/detect/Moments.h"
#include "engine/detect/Morphology.h"
#include "engine/detect/StarDetector.h"
#include "engine/PlaneImage.h"

using namespace Brannic::Engine;
using Corvane::Test::FillBlock;
using Corvane::Test::FlatImage;
using Corvane::Test::PixelAt;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The pipeline's detection settings.
std::vector<Star> DetectAsPipeline(const FitsImage& image, double saturation = kInf) {
  const TileBackground bg = StarDetector::ComputeTileBackground(image, 256);
  return StarDetector::Detect(image, bg, 5, 5000, saturation, 5);
}

struct Block {
  int x, y, w, h;
};

}  // namespace

TEST(TileBackgroundTest, TilesAreCutAtTheFrameEdge) {
  // 300 x 200 gives 1 x 2 tiles, the second 44 columns wide. Pixel value =
  // column, so each tile's level and spread tell which columns it took.
  FitsImage image = FlatImage(300, 200, 0);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) PixelAt(image, x, y) = static_cast<float>(x);
  const TileBackground bg = StarDetector::ComputeTileBackground(image, 256);
  EXPECT_EQ(bg.Rows, 1);
  EXPECT_EQ(bg.Cols, 2);
  EXPECT_EQ(bg.TileSize, 256);
  ASSERT_EQ(bg.Level.size(), 2u);
  EXPECT_EQ(bg.Level[0], 127.5f);  // columns 0 .. 255
  EXPECT_EQ(bg.Level[1], 277.5f);  // columns 256 .. 299
  // Distances 0.5 .. 127.5 have median 64; 0.5 .. 21.5 have median 11, which
  // is then raised to the floor: half the median of the two noise values.
  const float left = static_cast<float>(1.4826 * 64);
  const float right = static_cast<float>(1.4826 * 11);
  EXPECT_EQ(bg.Noise[0], left);
  EXPECT_EQ(bg.Noise[1], static_cast<float>((static_cast<double>(left) + right) / 2 / 2));
}

TEST(TileBackgroundTest, FlatTilesGetHalfTheTypicalNoise) {
  // Left tile flat (noise 0); right tile alternates 0 and 10 (level 5, every
  // distance 5).
  FitsImage image = FlatImage(512, 256, 100);
  for (int y = 0; y < 256; ++y)
    for (int x = 256; x < 512; ++x) PixelAt(image, x, y) = (x + y) % 2 == 0 ? 0.0f : 10.0f;
  const TileBackground bg = StarDetector::ComputeTileBackground(image, 256);
  const float right = static_cast<float>(1.4826 * 5);
  EXPECT_EQ(bg.Level[1], 5.0f);
  EXPECT_EQ(bg.Noise[1], right);
  EXPECT_EQ(bg.Noise[0], static_cast<float>(static_cast<double>(right) / 2));
}

TEST(TileBackgroundTest, ConstantFrameHasTheNoiseFloorAndNoStars) {
  const FitsImage image = FlatImage(300, 200, 500);
  const TileBackground bg = StarDetector::ComputeTileBackground(image, 256);
  for (std::size_t t = 0; t < bg.Noise.size(); ++t) {
    EXPECT_EQ(bg.Level[t], 500.0f);
    EXPECT_EQ(bg.Noise[t], 0.000001f);
  }
  EXPECT_TRUE(StarDetector::Detect(image, bg, 5, 5000, kInf, 5).empty());
}

TEST(TileBackgroundTest, NanPixelsSortBelowEveryNumber) {
  // 3 NaN of 5: the median is the third smallest, a NaN.
  FitsImage image = FlatImage(5, 1, 7);
  PixelAt(image, 0, 0) = PixelAt(image, 2, 0) = PixelAt(image, 4, 0) = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(StarDetector::ComputeTileBackground(image, 256).Level[0]));
  // 2 NaN of 5: the third smallest is a number.
  PixelAt(image, 4, 0) = 9;
  EXPECT_EQ(StarDetector::ComputeTileBackground(image, 256).Level[0], 7.0f);
}

TEST(StarDetectorTest, SaturationLevelFromHeaderOrData) {
  struct Row {
    const char* name;
    const char* saturate;  // header value, or nullptr for none
    double max;
    double level;
  } rows[] = {
      {"SATURATE keyword", "60000", 100, 57000},
      {"SATURATE 0 is ignored", "0", 4095, 0.9 * 4095},
      {"SATURATE not a number", "high", 4095, 0.9 * 4095},
      {"8-bit", nullptr, 255, 0.9 * 255},
      {"12-bit", nullptr, 4095, 3685.5},
      {"just above 12-bit", nullptr, 4096, 0.9 * 16383},
      {"16-bit", nullptr, 65535, 0.9 * 65535},
      {"above 16-bit", nullptr, 70000, 63000},
      {"normalised", nullptr, 1.0, kInf},
      {"normalised with headroom", nullptr, 1.5, kInf},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image;
    if (row.saturate != nullptr) image.Header->Set("SATURATE", row.saturate);
    EXPECT_DOUBLE_EQ(StarDetector::SaturationLevel(image, row.max), row.level);
  }
}

TEST(StarDetectorTest, OpeningAndAreaDecideWhatBecomesAStar) {
  struct Row {
    const char* name;
    std::vector<Block> blocks;
    std::size_t stars;
  } rows[] = {
      {"single pixel", {{10, 10, 1, 1}}, 0},
      {"line one pixel wide", {{5, 10, 20, 1}}, 0},
      {"column one pixel wide", {{10, 2, 1, 20}}, 0},
      {"2 x 2 block: area 4", {{10, 10, 2, 2}}, 0},
      {"2 x 3 block: area 6", {{10, 10, 2, 3}}, 1},
      {"blobs touching at a corner", {{10, 10, 3, 3}, {13, 13, 3, 3}}, 2},
      {"block at the frame corner", {{0, 0, 3, 3}}, 1},
      {"block at the far corner", {{37, 27, 3, 3}}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = FlatImage(40, 30, 100);
    for (const Block& b : row.blocks) FillBlock(image, b.x, b.y, b.w, b.h, 200);
    EXPECT_EQ(DetectAsPipeline(image).size(), row.stars);
  }
}

TEST(StarDetectorTest, ThresholdIsStrictInDoublePrecision) {
  // A flat frame at 100 gets the noise floor (1e-6 as a float), so the
  // threshold is 100 + k x 1e-6. The float just above 100 is 100 + 7.63e-6.
  const float above = std::nextafter(100.0f, 200.0f);
  struct Row {
    const char* name;
    double k;
    float value;
    bool star;
  } rows[] = {
      {"equal to the threshold", 0, 100.0f, false},
      {"next float above it", 0, above, true},
      {"threshold 100 + 7.5e-6 rounds up as a float, the pixel is still above", 7.5, above, true},
      {"threshold 100 + 7.7e-6 is above the pixel", 7.7, above, false},
      {"threshold 1e39, beyond every float: the largest float is not above it", 1e45,
       std::numeric_limits<float>::max(), false},
      {"threshold 1e39: infinity is above it", 1e45, std::numeric_limits<float>::infinity(), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = FlatImage(40, 30, 100);
    FillBlock(image, 10, 10, 2, 3, row.value);
    const TileBackground bg = StarDetector::ComputeTileBackground(image, 256);
    ASSERT_EQ(bg.Noise[0], 0.000001f);
    EXPECT_EQ(StarDetector::Detect(image, bg, 5, 5000, kInf, row.k).size(), row.star ? 1u : 0u);
  }
}

TEST(StarDetectorTest, StarOfA2By3Block) {
  FitsImage image = FlatImage(40, 30, 100);
  FillBlock(image, 10, 20, 2, 3, 200);
  const std::vector<Star> stars = DetectAsPipeline(image, 150);
  ASSERT_EQ(stars.size(), 1u);
  const Star& s = stars[0];
  EXPECT_DOUBLE_EQ(s.X, 10.5);
  EXPECT_DOUBLE_EQ(s.Y, 21);
  EXPECT_DOUBLE_EQ(s.Flux, 600);
  // Moments: Mxx = 0.25, Myy = 2/3, so A = max(1, 0.816) and B = 0.5.
  EXPECT_DOUBLE_EQ(s.A, 1);
  EXPECT_DOUBLE_EQ(s.B, 0.5);
  EXPECT_DOUBLE_EQ(s.Elongation, 0.5);
  EXPECT_DOUBLE_EQ(s.Diameter, 2 * std::sqrt(6 / std::numbers::pi));
  EXPECT_DOUBLE_EQ(s.Background, 100);
  EXPECT_TRUE(s.Saturated);  // 200 > 150
  EXPECT_TRUE(std::isnan(s.WEllip) && std::isnan(s.Angle) && std::isnan(s.Fwhm) && std::isnan(s.ApFlux));
}

TEST(StarDetectorTest, StarsComeInOrderOfTheirFirstPixel) {
  FitsImage image = FlatImage(60, 40, 100);
  FillBlock(image, 30, 20, 3, 3, 300);  // third: starts on row 20
  FillBlock(image, 40, 5, 3, 3, 300);   // second: row 5, column 40
  FillBlock(image, 5, 5, 3, 4, 300);    // first: row 5, column 5
  const std::vector<Star> stars = DetectAsPipeline(image);
  ASSERT_EQ(stars.size(), 3u);
  EXPECT_DOUBLE_EQ(stars[0].X, 6);
  EXPECT_DOUBLE_EQ(stars[1].X, 41);
  EXPECT_DOUBLE_EQ(stars[2].X, 31);
}

TEST(StarDetectorTest, NanPixelsAreNeverDetected) {
  // A 3 x 3 block with a NaN corner keeps the other 8 pixels (each is in a
  // full 2 x 2 block); a NaN elsewhere on the sky changes nothing.
  FitsImage image = FlatImage(40, 30, 100);
  FillBlock(image, 10, 10, 3, 3, 200);
  PixelAt(image, 10, 10) = std::numeric_limits<float>::quiet_NaN();
  PixelAt(image, 30, 5) = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Star> stars = DetectAsPipeline(image);
  ASSERT_EQ(stars.size(), 1u);
  EXPECT_DOUBLE_EQ(stars[0].Flux, 800);
  EXPECT_DOUBLE_EQ(stars[0].Diameter, 2 * std::sqrt(8 / std::numbers::pi));
}

TEST(StarDetectorTest, BrightPixelInTheBoxButOutsideTheRegionSaturates) {
  // Region: rows 0-1 of columns 10-12 and rows 2-3 of columns 10-11. Pixel
  // (12, 3) lies in its box; it is above the threshold but in no full 2 x 2
  // block, so the opening drops it from the region.
  FitsImage image = FlatImage(40, 30, 100);
  FillBlock(image, 10, 0, 3, 2, 120);
  FillBlock(image, 10, 2, 2, 2, 120);
  PixelAt(image, 12, 3) = 1000;
  std::vector<Star> stars = DetectAsPipeline(image, 150);
  ASSERT_EQ(stars.size(), 1u);
  EXPECT_DOUBLE_EQ(stars[0].Flux, 10 * 20);
  EXPECT_TRUE(stars[0].Saturated);
  PixelAt(image, 12, 3) = 140;
  stars = DetectAsPipeline(image, 150);
  ASSERT_EQ(stars.size(), 1u);
  EXPECT_FALSE(stars[0].Saturated);
}

TEST(StarDetectorTest, LocalLevelIsTheTileOfTheBoxCentre) {
  // Two flat tiles, levels 100 and 300; a 12 x 3 region across the tile
  // border has its centre column 250 + 12 / 2 = 256 in the right tile.
  FitsImage image = FlatImage(512, 256, 100);
  FillBlock(image, 256, 0, 256, 256, 300);
  FillBlock(image, 250, 10, 12, 3, 1000);
  const std::vector<Star> stars = DetectAsPipeline(image);
  ASSERT_EQ(stars.size(), 1u);
  EXPECT_DOUBLE_EQ(stars[0].Background, 300);
  EXPECT_DOUBLE_EQ(stars[0].Flux, 36 * 700);
}

TEST(StarDetectorTest, RegionsOutsideTheAreaLimitsAreDropped) {
  // A 3 x 2 block (area 6) is dropped below the smallest area 7 and above the
  // largest area 5; both limits are inclusive.
  FitsImage image = FlatImage(40, 30, 100);
  FillBlock(image, 10, 10, 3, 2, 200);
  const TileBackground bg = StarDetector::ComputeTileBackground(image, 256);
  EXPECT_TRUE(StarDetector::Detect(image, bg, 7, 5000, kInf, 5).empty());
  EXPECT_TRUE(StarDetector::Detect(image, bg, 5, 5, kInf, 5).empty());
  EXPECT_EQ(StarDetector::Detect(image, bg, 6, 6, kInf, 5).size(), 1u);
}

TEST(StarDetectorTest, RejectsABackgroundOfAnotherFrame) {
  const FitsImage small = FlatImage(40, 30, 100);
  const FitsImage large = FlatImage(600, 30, 100);
  const TileBackground bg = StarDetector::ComputeTileBackground(small, 256);
  EXPECT_THROW(StarDetector::Detect(large, bg, 5, 5000, kInf, 5), std::invalid_argument);
  EXPECT_THROW(StarDetector::ComputeTileBackground(small, 0), std::invalid_argument);
}

TEST(MorphologyTest, OpeningKeepsExactlyThePixelsOfFull2By2Blocks) {
  std::mt19937 rng(3);
  // 100 rows span several of the bands the opening works in; 33 rows end in
  // a band of one row, 64 in two full bands; 1 and 2 rows are one short band.
  for (const auto& [density, h] :
       {std::pair{30, 23}, {60, 23}, {85, 23}, {60, 100}, {85, 100}, {85, 33}, {85, 64}, {100, 1}, {100, 2}}) {
    SCOPED_TRACE(testing::Message() << density << " % of " << h << " rows");
    const int w = 37;
    std::vector<std::uint8_t> mask(w * h);
    for (auto& m : mask) m = static_cast<int>(rng() % 100) < density ? 1 : 0;
    auto set = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && mask[y * w + x] != 0; };
    std::vector<std::uint8_t> expected(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int dy = -1; dy <= 0; ++dy)
          for (int dx = -1; dx <= 0; ++dx)
            if (set(x + dx, y + dy) && set(x + dx + 1, y + dy) && set(x + dx, y + dy + 1) && set(x + dx + 1, y + dy + 1))
              expected[y * w + x] = 1;
    Morphology::OpenInPlace(mask, w, h);
    EXPECT_EQ(mask, expected);
  }
}

TEST(ConnectedComponentsTest, GrowsDepthFirstLeftRightUpDown) {
  // 3 x 2, all set: from pixel 0 the stack visits 0, 3, 4, 5, 2, 1.
  std::vector<std::uint8_t> mask(6, 1);
  const std::vector<Region> regions = ConnectedComponents::Regions(mask, 3, 2, 10);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(*regions[0].Pixels, (std::vector<std::int64_t>{0, 3, 4, 5, 2, 1}));
  EXPECT_EQ(regions[0].Area, 6);
  EXPECT_EQ(regions[0].EndX, 3);
  EXPECT_EQ(regions[0].EndY, 2);
  EXPECT_EQ(mask, std::vector<std::uint8_t>(6, 0));
}

TEST(ConnectedComponentsTest, RegionAboveTheLargestAreaHasNoPixelList) {
  // 2 x 2500 plus one pixel: 5001 pixels.
  const int w = 2600, h = 3;
  std::vector<std::uint8_t> mask(w * h, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2500; ++x) mask[y * w + x] = 1;
  mask[2500] = 1;
  std::vector<std::uint8_t> copy = mask;
  std::vector<Region> regions = ConnectedComponents::Regions(mask, w, h, 5000);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].Area, 5001);
  EXPECT_FALSE(regions[0].Pixels.has_value());
  EXPECT_EQ(regions[0].EndX, 2501);
  regions = ConnectedComponents::Regions(copy, w, h, 5001);
  ASSERT_TRUE(regions[0].Pixels.has_value());
  EXPECT_EQ(regions[0].Pixels->size(), 5001u);
}

TEST(MomentsTest, DegenerateAndKnownStamps) {
  // Zero or negative sum: the stamp centre, A = B = 1.
  const std::vector<double> flat(6, 0.0);
  StampMoments m = Moments::Measure(flat, 3, 2);
  EXPECT_EQ(m.CentroidX, 1.5);
  EXPECT_EQ(m.CentroidY, 1.0);
  EXPECT_EQ(m.A, 1);
  EXPECT_EQ(m.B, 1);
  // A single bright pixel: both axes at their floors.
  m = Moments::Measure(std::vector<double>{0, 0, 0, 0, 5, 0, 0, 0, 0}, 3, 3);
  EXPECT_EQ(m.CentroidX, 1);
  EXPECT_EQ(m.CentroidY, 1);
  EXPECT_EQ(m.A, 1);
  EXPECT_EQ(m.B, 0.1);
  // Two pixels on a diagonal: Mxx = Myy = Mxy = 1, eigenvalues 2 and 0.
  m = Moments::Measure(std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0, 1}, 3, 3);
  EXPECT_DOUBLE_EQ(m.A, std::sqrt(2.0));
  EXPECT_EQ(m.B, 0.1);
  // Two pixels four columns apart: Mxx = 4, so A = 2.
  m = Moments::Measure(std::vector<double>{1, 0, 0, 0, 1}, 5, 1);
  EXPECT_DOUBLE_EQ(m.A, 2);
}
