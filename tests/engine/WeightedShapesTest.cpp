#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/measure/WeightedShapes.h"
#include "engine/PlaneImage.h"
#include "engine/SyntheticStars.h"

using namespace Brannic::Engine;
using namespace Corvane::Test;

namespace {

constexpr double kSky = 100;

Star StarAt(double x, double y, double flux = 1000) {
  Star s;
  s.X = x;
  s.Y = y;
  s.Flux = flux;
  return s;
}

// Weighted ellipticity of a Gaussian of variances a (major) and b seen
// through an isotropic Gaussian weight of variance w: each axis shows
// a w / (a + w).
double WeightedEllipticity(double a, double b, double w) {
  const double aw = a * w / (a + w);
  const double bw = b * w / (b + w);
  return (aw - bw) / (aw + bw);
}

}  // namespace

TEST(WeightedShapesTest, StampHalfSizeFollowsTheMedianDiameter) {
  // Median diameter 1: sigma 1.2, h = 5 (11 x 11); diameter 4: sigma 2.548,
  // h = 11 (23 x 23). A centre rounds half to even, so 4.5 is pixel 4.
  struct Row {
    const char* name;
    double diameter;
    int h;
  } rows[] = {{"diameter 1", 1, 5}, {"diameter 4", 4, 11}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = FlatImage(60, 50, kSky);
    std::vector<Star> stars;
    const double h = row.h;
    for (double x : {h, h + 0.5, h - 0.5, 59 - h, 59 - h + 0.4, 59 - h + 0.6}) {
      AddGaussian(image, x, 25, 1000, 1.2, 1.2);
      stars.push_back(StarAt(x, 25));
    }
    WeightedShapes::Measure(image, stars, 300, row.diameter);
    const bool measured[] = {true, true, false, true, true, false};
    for (std::size_t i = 0; i < stars.size(); ++i) {
      SCOPED_TRACE(stars[i].X);
      EXPECT_EQ(!std::isnan(stars[i].Fwhm), measured[i]);
      EXPECT_EQ(!std::isnan(stars[i].WEllip), measured[i]);
      EXPECT_EQ(!std::isnan(stars[i].Angle), measured[i]);
    }
  }
}

TEST(WeightedShapesTest, AdaptiveFwhmRecoversRoundGaussians) {
  // The weight has sigma 2.548 (median diameter 4). A star of that sigma
  // converges at once; narrower and wider ones after a few re-measurements.
  const double sigma0 = 1.5 * 4 / 2.355;
  for (double sigma : {sigma0, 1.5, 3.2}) {
    SCOPED_TRACE(sigma);
    FitsImage image = FlatImage(80, 80, kSky);
    AddGaussian(image, 40.3, 39.8, 5000, sigma, sigma);
    std::vector<Star> stars = {StarAt(40.3, 39.8)};
    const auto shapes = WeightedShapes::Measure(image, stars, 300, 4);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_NEAR(stars[0].Fwhm, 2.3548 * sigma, 0.005 * 2.3548 * sigma);
    EXPECT_NEAR(stars[0].WEllip, 0, 1e-3);
  }
}

TEST(WeightedShapesTest, AdaptiveFwhmGivesUpOnStarsTooWideForTheWeight) {
  FitsImage image = FlatImage(23, 23, kSky);
  AddGaussian(image, 11, 11, 1000, 2, 2);
  const std::vector<double> stamp(image.Pixels.begin(), image.Pixels.end());
  const double sigma0 = 2.548;
  struct Row {
    const char* name;
    double variance;
    bool measured;
  } rows[] = {
      {"0.9 sigma0^2", 0.9 * (sigma0 * sigma0), false},
      {"above 0.9 sigma0^2", sigma0 * sigma0, false},
      {"zero", 0, false},
      {"negative", -1, false},
      {"NaN", std::nan(""), false},
      {"the star's own weighted variance", 4 * 6.492 / (4 + 6.492), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const double fwhm = WeightedShapes::AdaptiveFwhm(stamp, 23, 11, 0, 0, kSky, row.variance, sigma0);
    EXPECT_EQ(!std::isnan(fwhm), row.measured);
    if (row.measured) {
      EXPECT_NEAR(fwhm, 2.3548 * 2, 0.01);
    }
  }
}

TEST(WeightedShapesTest, ElongatedStarsGiveTheirAngleAndWeightedEllipticity) {
  // Sigmas 2.4 and 1.2 through a weight of sigma 2.548 (median diameter 4).
  const double w = std::pow(1.5 * 4 / 2.355, 2);
  const double expected = WeightedEllipticity(2.4 * 2.4, 1.2 * 1.2, w);
  for (double angle : {0.0, 30.0, 90.0, 135.0}) {
    SCOPED_TRACE(angle);
    FitsImage image = FlatImage(200, 120, kSky);
    std::vector<Star> stars;
    for (int i = 0; i < 4; ++i) {
      const double x = 30 + 45 * i + 0.25 * i;
      const double y = 60 - 0.3 * i;
      AddGaussian(image, x, y, 3000, 2.4, 1.2, angle);
      stars.push_back(StarAt(x, y, 1000 + i));
    }
    const auto shapes = WeightedShapes::Measure(image, stars, 300, 4);
    ASSERT_EQ(shapes.size(), 4u);
    double e1 = 0;
    double e2 = 0;
    for (const WeightedShape& s : shapes) {
      e1 += s.E1 / 4;
      e2 += s.E2 / 4;
    }
    const double a = angle * std::numbers::pi / 180;
    EXPECT_NEAR(e1, expected * std::cos(2 * a), 0.003);
    EXPECT_NEAR(e2, expected * std::sin(2 * a), 0.003);
    for (const Star& s : stars) {
      EXPECT_NEAR(s.WEllip, expected, 0.003);
      // 0 and 180 are the same axis; the angle is kept in [0, 180).
      EXPECT_GE(s.Angle, 0);
      EXPECT_LT(s.Angle, 180);
      EXPECT_NEAR(std::remainder(s.Angle - angle, 180), 0, 0.1);
    }
  }
}

TEST(WeightedShapesTest, ShapesComeBrightestFirstAndSkipSaturatedStars) {
  FitsImage image = FlatImage(200, 60, kSky);
  std::vector<Star> stars;
  const double angles[] = {0, 45, 90, 135};
  const double fluxes[] = {500, 2000, 1000, 2000};
  for (int i = 0; i < 4; ++i) {
    AddGaussian(image, 30 + 45 * i, 30, 3000, 2.4, 1.2, angles[i]);
    stars.push_back(StarAt(30 + 45 * i, 30, fluxes[i]));
  }
  stars.push_back(StarAt(190, 30, 9000));  // saturated: never a candidate
  stars.back().Saturated = true;

  // Two candidates: flux 2000 twice, equal fluxes in list order.
  const auto shapes = WeightedShapes::Measure(image, stars, 2, 4);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_GT(shapes[0].E2, 0.3);   // 45 degrees
  EXPECT_LT(shapes[1].E2, -0.3);  // 135 degrees
  EXPECT_TRUE(std::isnan(stars[0].Fwhm));
  EXPECT_TRUE(std::isnan(stars[2].Fwhm));
  EXPECT_TRUE(std::isnan(stars[4].Fwhm));
}

TEST(WeightedShapesTest, BlendsAreDroppedUnlessTheyMakeUpThirtyPercent) {
  // Ten stars, some of them two peaks 6 pixels apart along the rows (the
  // minor variance is that of a single star, so only the blend rule acts).
  struct Row {
    int blends;
    bool kept;
  } rows[] = {{1, false}, {2, false}, {3, true}, {4, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.blends);
    FitsImage image = FlatImage(500, 60, kSky);
    std::vector<Star> stars;
    for (int i = 0; i < 10; ++i) {
      const double x = 25 + 50 * i;
      if (i < row.blends) {
        AddGaussian(image, x - 3, 30, 2000, 1, 1);
        AddGaussian(image, x + 3, 30, 1200, 1, 1);
      } else {
        AddGaussian(image, x, 30, 2000, 1, 1);
      }
      stars.push_back(StarAt(x, 30, 1000 + i));
    }
    const auto shapes = WeightedShapes::Measure(image, stars, 300, 4);
    EXPECT_EQ(shapes.size(), row.kept ? 10u : 10u - row.blends);
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      const bool dropped = i < row.blends && !row.kept;
      EXPECT_EQ(std::isnan(stars[i].Fwhm), dropped);
      EXPECT_EQ(std::isnan(stars[i].WEllip), dropped);
    }
  }
}

TEST(WeightedShapesTest, BlendTestNeedsTwoPeaksWithADipBetween) {
  struct Row {
    const char* name;
    double second;      // amplitude of the second star (0: none)
    double separation;  // pixels along the columns
    bool blend;
  } rows[] = {
      {"single star", 0, 0, false},
      {"two stars with a dip", 1200, 6, true},
      {"second peak under a quarter of the first", 400, 6, false},
      {"two peaks with a dip under a tenth of the lesser", 2000, 3.5, false},
      {"touching stars: one peak", 2000, 2, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = FlatImage(23, 23, kSky);
    AddGaussian(image, 11 - row.separation / 2, 11, 2000, 1, 1);
    if (row.second > 0) AddGaussian(image, 11 + row.separation / 2, 11, row.second, 1, 1);
    const std::vector<double> stamp(image.Pixels.begin(), image.Pixels.end());
    std::vector<double> border;
    for (int i = 0; i < 23; ++i)
      for (int j = 0; j < 23; ++j)
        if (i == 0 || j == 0 || i == 22 || j == 22) border.push_back(stamp[static_cast<std::size_t>(i * 23 + j)]);
    EXPECT_EQ(WeightedShapes::IsBlend(stamp, 23, border, kSky), row.blend);
  }
}

TEST(WeightedShapesTest, StarWideInTheMinorAxisKeepsItsFwhmButNoShape) {
  // Minor variance through the weight: 0.87 for sigma 1, 2.77 for sigma 2.2,
  // above twice the median.
  FitsImage image = FlatImage(400, 60, kSky);
  std::vector<Star> stars;
  for (int i = 0; i < 6; ++i) {
    const double sigma = i == 2 ? 2.2 : 1;
    AddGaussian(image, 30 + 60 * i, 30, 2000, sigma, sigma);
    stars.push_back(StarAt(30 + 60 * i, 30, 1000 + i));
  }
  const auto shapes = WeightedShapes::Measure(image, stars, 300, 4);
  EXPECT_EQ(shapes.size(), 5u);
  EXPECT_NEAR(stars[2].Fwhm, 2.3548 * 2.2, 0.02 * 2.3548 * 2.2);
  EXPECT_TRUE(std::isnan(stars[2].WEllip));
  EXPECT_TRUE(std::isnan(stars[2].Angle));
  EXPECT_FALSE(std::isnan(stars[1].WEllip));
}

TEST(WeightedShapesTest, NoStarsGiveNoShapes) {
  FitsImage image = FlatImage(60, 60, kSky);
  std::vector<Star> stars;
  EXPECT_TRUE(WeightedShapes::Measure(image, stars, 300, 4).empty());
  stars.push_back(StarAt(30, 30));  // a flat sky: no positive weighted sum
  EXPECT_TRUE(WeightedShapes::Measure(image, stars, 300, 4).empty());
  EXPECT_TRUE(std::isnan(stars[0].Fwhm));
  // A median diameter whose stamp is larger than the frame.
  AddGaussian(image, 30, 30, 1000, 1.5, 1.5);
  EXPECT_TRUE(WeightedShapes::Measure(image, stars, 300, 40).empty());
  EXPECT_EQ(WeightedShapes::Measure(image, stars, 300, std::nan("")).size(), 1u);
}

TEST(FieldRotationTest, NeedsTwentyOuterStarsAndMeasuresTangentialStretch) {
  // A 1001 x 801 frame: centre (500, 400), half-diagonal 640.3; outer stars
  // at 500 pixels (0.78 of it), inner ones at 300 (ignored, as are outer
  // stars without a shape).
  struct Row {
    const char* name;
    int outer;
    double turn;  // angle of the stretch relative to the radius, degrees
    std::optional<double> expected;
  } rows[] = {
      {"19 stars", 19, 90, std::nullopt},
      {"20 tangential", 20, 90, 0.05},
      {"20 radial", 20, 0, -0.05},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Star> stars;
    auto add = [&](double radius, double theta, double turn, double ellip) {
      Star s = StarAt(500 + radius * std::cos(theta), 400 + radius * std::sin(theta));
      s.WEllip = ellip;
      s.Angle = std::fmod(theta * 180 / std::numbers::pi + turn + 360, 180.0);
      stars.push_back(s);
    };
    for (int i = 0; i < row.outer; ++i) add(500, 2 * std::numbers::pi * i / row.outer, row.turn, 0.05);
    for (int i = 0; i < 10; ++i) add(300, 0.3 + i, 0, 0.2);
    add(500, 1, 0, std::nan(""));
    EXPECT_EQ(WeightedShapes::FieldRotation(stars, 1001, 801, 0, 0), row.expected);
  }
}
