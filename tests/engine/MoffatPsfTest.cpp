#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/read/FitsReader.h"
#include "engine/measure/MoffatPsf.h"
#include "engine/PlaneImage.h"
#include "engine/SyntheticStars.h"

using namespace Brannic::Engine;
using namespace Corvane::Test;

namespace {

constexpr double kSky = 100;
constexpr double kNoSaturation = std::numeric_limits<double>::infinity();
// FWHM per alpha of a Moffat axis of exponent 4.
const double kK = 2 * std::sqrt(std::pow(2.0, 0.25) - 1);

MoffatPsf::Plane PlaneOf(const FitsImage& image) {
  MoffatPsf::Plane plane;
  plane.Data = image.Plane();
  plane.Width = image.Width;
  plane.Height = image.Height;
  return plane;
}

Star StarAt(double x, double y, double diameter, double background = kSky) {
  Star s;
  s.X = x;
  s.Y = y;
  s.Diameter = diameter;
  s.Background = background;
  return s;
}

double Eccentricity(const MoffatPsf::Axes& axes) {
  return std::sqrt(1 - axes.Narrow * axes.Narrow / (axes.Wide * axes.Wide));
}

}  // namespace

TEST(MoffatPsfTest, ModelIsAnExponentFourProfileAlongItsRotatedAxes) {
  // A = 1000 over B = 10, centred at (1, -1), alpha 2 along the first axis
  // and 1 along the second; the first axis points along the rows at 90
  // degrees. q = 1 + (u / 2)^2 + v^2 is a whole number at these offsets.
  const MoffatPsf::Parameters p = {1000, 10, 1, -1, 2, 1, std::numbers::pi / 2};
  struct Row {
    double x, y, q;
  } rows[] = {{1, -1, 1}, {1, 1, 2}, {2, -1, 2}, {1, 3, 5}, {3, -1, 5}, {4, 5, 19}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
    EXPECT_DOUBLE_EQ(MoffatPsf::Model(p, row.x, row.y), 10 + 1000 / std::pow(row.q, 4));
  }
  const std::vector<MoffatPsf::Sample> samples = {{1, 1, 80}, {3, -1, 10}};  // model 72.5 and 11.6
  EXPECT_DOUBLE_EQ(MoffatPsf::Cost(p, samples), 7.5 * 7.5 + 1.6 * 1.6);
}

TEST(MoffatPsfTest, FitRecoversTheWidthAndEccentricityOfTheProfile) {
  // Samples are interpolated between pixel centres, which widens a narrow
  // profile by a few per cent (most across the pixel diagonals).
  struct Row {
    const char* name;
    double fwhm1;  // of the first axis
    double fwhm2;
    double angle;
    double eccentricity;
  } rows[] = {
      {"round", 5, 5, 0, 0},
      {"round, small", 3, 3, 0, 0},
      {"narrow axis half the wide one", 6, 3, 0, std::sqrt(0.75)},
      {"elongated at 30 degrees", 6, 3, 30, std::sqrt(0.75)},
      {"elongated at 120 degrees", 3, 6, 30, std::sqrt(0.75)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = FlatImage(80, 70, kSky);
    AddMoffat4(image, 40.3, 35.6, 3000, row.fwhm1 / kK, row.fwhm2 / kK, row.angle);
    const auto axes = MoffatPsf::Fit(PlaneOf(image), 40, 36, 8, kSky, kNoSaturation);
    ASSERT_TRUE(axes.has_value());
    EXPECT_NEAR(axes->Wide, std::max(row.fwhm1, row.fwhm2), 0.05 * std::max(row.fwhm1, row.fwhm2));
    EXPECT_NEAR(axes->Narrow, std::min(row.fwhm1, row.fwhm2), 0.05 * std::min(row.fwhm1, row.fwhm2));
    EXPECT_NEAR(Eccentricity(*axes), row.eccentricity, row.eccentricity > 0 ? 0.015 : 0.1);
  }
}

TEST(MoffatPsfTest, BoxMustLieInsideThePlane) {
  // The box side is 1.5 x the size, a size below 3 counting as 3: a star of
  // diameter 2 gets 4.5 pixels, so its start must be 2.25 pixels from the
  // first column and from the last (39 here).
  struct Row {
    const char* name;
    double size;
    double x;
    bool fits;
  } rows[] = {
      {"size 2 at 2.25", 2, 2.25, true},        {"size 2 at 2.2499", 2, 2.2499, false},
      {"size 1 at 2.2499", 1, 2.2499, false},   {"size 2 at 36.75", 2, 36.75, true},
      {"size 2 at 36.7501", 2, 36.7501, false}, {"size 4 at 3", 4, 3, true},
      {"size 4 at 2.99", 4, 2.99, false},       {"size NaN", std::nan(""), 20, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = FlatImage(40, 40, kSky);
    AddMoffat4(image, row.x, 20, 3000, 2.5 / kK, 2.5 / kK);
    EXPECT_EQ(MoffatPsf::Fit(PlaneOf(image), row.x, 20, row.size, kSky, kNoSaturation).has_value(), row.fits);
  }
}

TEST(MoffatPsfTest, SaturatedSamplesAndFlatBoxesGiveNoFit) {
  FitsImage image = FlatImage(40, 40, kSky);
  EXPECT_FALSE(MoffatPsf::Fit(PlaneOf(image), 20, 20, 4, kSky, kNoSaturation).has_value());  // no variance
  AddMoffat4(image, 20, 20, 3000, 3 / kK, 3 / kK);
  EXPECT_TRUE(MoffatPsf::Fit(PlaneOf(image), 20, 20, 4, kSky, kNoSaturation).has_value());
  // Every sample at or above the level: none left to fit.
  EXPECT_FALSE(MoffatPsf::Fit(PlaneOf(image), 20, 20, 4, kSky, kSky).has_value());
  PixelAt(image, 20, 20) = std::nanf("");
  EXPECT_FALSE(MoffatPsf::Fit(PlaneOf(image), 20, 20, 4, kSky, kNoSaturation).has_value());
}

TEST(MoffatPsfTest, GreenParityFollowsThePatternAndRowOrder) {
  struct Row {
    const char* name;
    const char* pattern;   // nullptr: no BAYERPAT
    const char* rowOrder;  // nullptr: no ROWORDER
    int height;
    int parity;
  } rows[] = {
      {"no pattern reads as RGGB", nullptr, nullptr, 100, 1},
      {"RGGB", "RGGB", nullptr, 100, 1},
      {"GRBG", "GRBG", nullptr, 100, 0},
      {"GRBG in quotes", "'GRBG'", nullptr, 100, 0},
      {"gbrg with spaces", " ' gbrg ' ", nullptr, 100, 0},
      {"BGGR", "BGGR", nullptr, 100, 1},
      {"bottom-up, even height", "RGGB", "BOTTOM-UP", 100, 0},
      {"bottom-up, odd height", "RGGB", "BOTTOM-UP", 101, 1},
      {"bottom-up in lower case", "GRBG", "bottom-up", 100, 1},
      {"top-down", "RGGB", "TOP-DOWN", 100, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HeaderMap header;
    if (row.pattern) header.Set("BAYERPAT", row.pattern);
    if (row.rowOrder) header.Set("ROWORDER", row.rowOrder);
    EXPECT_EQ(MoffatPsf::GreenParity(header, row.height), row.parity);
  }
}

TEST(MoffatPsfTest, MosaicPixelsReadAsLuminanceWithFloatNeighbourSums) {
  // 2^24 + 1 is not a float: added to 2^24 in float32 each 1 is lost.
  constexpr float kBig = 16777216.0f;
  std::vector<float> data(16, 1.0f);
  data[0 * 4 + 1] = kBig;  // above pixel (1, 1); left of pixel (0, 2)
  MoffatPsf::Plane plane;
  plane.Data = data;
  plane.Width = 4;
  plane.Height = 4;
  plane.GreenParity = 1;  // RGGB: (0, 0) red, (1, 1) blue, (0, 1) and (1, 0) green
  plane.Mosaic = true;
  // Blue (1, 1): c = 1, m = 2^24 (+1+1+1 lost), d = 4.
  EXPECT_EQ(MoffatPsf::Value(plane, 1, 1), (1 + 16777216.0 * 0.25 + 4 * 0.25) / 3);
  // Green (1, 2): c = 1, d = 2^24 (the diagonal up-left) + 3 lost, m = 4.
  EXPECT_EQ(MoffatPsf::Value(plane, 1, 2), ((1 + 16777216.0) / 5 + 4 * 0.5) / 3);
  // Red corner (0, 0): neighbours beyond the edge are the pixel's own row
  // and column again: m = 1 + 1 + 1 + 2^24 = 2^24 + 4 in float (2^24 + 3 is
  // a tie, to even), d = 1 + 2^24 + 1 + 1 = 2^24.
  EXPECT_EQ(MoffatPsf::Value(plane, 0, 0), (1 + 16777220.0 * 0.25 + 16777216.0 * 0.25) / 3);
  // Without the mosaic flag the pixel itself.
  plane.Mosaic = false;
  EXPECT_EQ(MoffatPsf::Value(plane, 0, 1), kBig);
  // Bilinear between the pixel centres.
  EXPECT_EQ(MoffatPsf::Bilinear(plane, 1.25, 0), 0.75 * kBig + 0.25);
  EXPECT_EQ(MoffatPsf::Bilinear(plane, 1, 0.5), 0.5 * kBig + 0.5);
}

TEST(MoffatPsfTest, DampedSolveRaisesTheDiagonal) {
  std::array<double, 49> matrix{};
  for (int i = 0; i < 7; ++i) matrix[static_cast<std::size_t>(i * 8)] = 2;
  matrix[1] = matrix[7] = 1;  // a coupling between the first two parameters
  const std::array<double, 7> gradient = {3, 3, 6, 6, 6, 6, 6};
  const auto step = MoffatPsf::SolveDamped(matrix, gradient, 0.5);  // diagonal 3
  ASSERT_TRUE(step.has_value());
  EXPECT_DOUBLE_EQ((*step)[0], 0.75);  // 3a + b = 3, a + 3b = 3
  EXPECT_DOUBLE_EQ((*step)[1], 0.75);
  EXPECT_DOUBLE_EQ((*step)[6], 2);
  EXPECT_FALSE(MoffatPsf::SolveDamped(std::array<double, 49>{}, gradient, 0).has_value());
}

TEST(MoffatPsfTest, FitsEveryStepThStarAndNeedsFiveGoodFits) {
  // One star on the frame, listed many times: every listed fit is good
  // unless its entry points elsewhere.
  FitsImage image = FlatImage(60, 60, kSky);
  AddMoffat4(image, 30.2, 29.7, 3000, 4 / kK, 4 / kK);
  const Star good = StarAt(30.2, 29.7, 6);
  const Star outside = StarAt(1, 1, 6);
  struct Row {
    const char* name;
    int stars;
    int goodStars;  // the first ones are good, the rest outside
    int fits;       // 0: no result
  } rows[] = {
      {"2500 stars: step 3", 2500, 2500, 834},
      {"1000 stars: every one", 1000, 1000, 1000},
      {"1001 stars: step 2", 1001, 1001, 501},
      {"5 good fits", 7, 5, 5},
      {"4 good fits", 7, 4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Star> stars(static_cast<std::size_t>(row.stars), outside);
    for (int i = 0; i < row.goodStars; ++i) stars[static_cast<std::size_t>(i)] = good;
    stars[0].Saturated = true;  // saturated stars are fitted too
    const auto result = MoffatPsf::Measure(image, stars, kNoSaturation);
    ASSERT_EQ(result.has_value(), row.fits > 0);
    if (!result) continue;
    EXPECT_EQ(result->Count, row.fits);
    const auto one = MoffatPsf::Fit(PlaneOf(image), good.X, good.Y, good.Diameter, kSky, kNoSaturation);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(result->Fwhm, std::sqrt(one->Wide * one->Narrow));
    EXPECT_EQ(result->Eccentricity, Eccentricity(*one));
  }
}

TEST(MoffatPsfTest, MosaicFramesAreFittedOnTheMosaicAtTwiceTheScale) {
  // A 64 x 96 mosaic with a star at mosaic (20.5, 40.5); the analysis plane
  // is its 2 x 2 mean, where the star sits at (10, 20).
  FitsImage mosaic = FlatImage(64, 96, kSky);
  AddMoffat4(mosaic, 20.5, 40.5, 3000, 6 / kK, 6 / kK);
  FitsImage image;
  FitsImage::BinnedPlane binned = FitsImage::Bin2x2(mosaic.Pixels.data(), 64, 96);
  image.Pixels = std::move(binned.Pixels);
  image.Width = binned.Width;
  image.Height = binned.Height;
  image.Mosaic = mosaic.Pixels;
  image.MosaicWidth = 64;
  image.Header->Set("BAYERPAT", "GRBG");

  const std::vector<Star> stars(5, StarAt(10, 20, 4));
  const auto result = MoffatPsf::Measure(image, stars, kNoSaturation);
  ASSERT_TRUE(result.has_value());

  MoffatPsf::Plane plane = PlaneOf(mosaic);
  plane.Mosaic = true;
  plane.GreenParity = 0;
  const auto axes = MoffatPsf::Fit(plane, 20.5, 40.5, 8, kSky, kNoSaturation);
  ASSERT_TRUE(axes.has_value());
  EXPECT_EQ(result->Fwhm, std::sqrt(axes->Wide * axes->Narrow) / 2);
  // The luminance estimate is a 3 x 3 mean of sorts: it widens the star a
  // little (here by 8 %, interpolation included).
  EXPECT_NEAR(result->Fwhm, 3, 0.3);
}
