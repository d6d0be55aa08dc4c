#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/measure/Hfr.h"
#include "engine/measure/Photometry.h"
#include "engine/PlaneImage.h"

using namespace Brannic::Engine;
using Corvane::Test::FlatImage;
using Corvane::Test::PixelAt;

namespace {

Star StarAt(double x, double y, double diameter = 2) {
  Star s;
  s.X = x;
  s.Y = y;
  s.Diameter = diameter;
  return s;
}

}  // namespace

TEST(HfrTest, WindowRadiusFollowsTheDiameter) {
  // A centre pixel alone has HFR 0.25; with an equal pixel r columns away
  // inside the window, half the light is reached at the end of bin 0: 0.5.
  struct Row {
    const char* name;
    double diameter;
    int radius;  // expected window radius
  } rows[] = {
      {"diameter 1: ceil(3) raised to 4", 1, 4},
      {"diameter 1.4: ceil(4.2)", 1.4, 5},
      {"diameter 2", 2, 6},
      {"diameter 0 counts as 3", 0, 9},
      {"negative diameter counts as 3", -1, 9},
      {"diameter 20: 60 limited to 40", 20, 40},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (int r : {row.radius, row.radius + 1}) {
      FitsImage image = FlatImage(120, 100, 0);
      PixelAt(image, 50, 50) = 100;
      PixelAt(image, 50 + r, 50) = 100;
      EXPECT_EQ(Hfr::MeasureStar(image, StarAt(50, 50, row.diameter), 0), r == row.radius ? 0.5 : 0.25) << r;
    }
  }
}

TEST(HfrTest, InterpolatesInsideTheBinThatReachesHalf) {
  // 1 at the centre (bin 0), 3 at distance 1 (bin 2): half = 2 is reached in
  // bin 2 after 1, a third of the way in: (2 + 1/3) / 2.
  FitsImage image = FlatImage(30, 30, 0);
  PixelAt(image, 15, 15) = 1;
  PixelAt(image, 15, 16) = 3;
  EXPECT_DOUBLE_EQ(Hfr::MeasureStar(image, StarAt(15, 15), 0), (2 + 1.0 / 3) / 2);
}

TEST(HfrTest, BackgroundIsTheStarsOwnWhenPositive) {
  FitsImage image = FlatImage(30, 30, 10);
  PixelAt(image, 15, 15) = 110;
  Star star = StarAt(15, 15);
  star.Background = 10;
  EXPECT_EQ(Hfr::MeasureStar(image, star, 5), 0.25);  // the sky level is not used
  star.Background = 0;
  EXPECT_EQ(Hfr::MeasureStar(image, star, 10), 0.25);  // the sky level stands in
  EXPECT_GT(Hfr::MeasureStar(image, star, 5), 0.25);   // the flat sky now counts as light
  EXPECT_EQ(Hfr::MeasureStar(image, star, 200), 0);    // no positive light at all
}

TEST(HfrTest, StarAtTheCornerIsMeasuredInsideTheFrame) {
  FitsImage image = FlatImage(30, 30, 0);
  PixelAt(image, 0, 0) = 100;
  PixelAt(image, 1, 0) = 100;
  EXPECT_EQ(Hfr::MeasureStar(image, StarAt(0, 0), 0), 0.5);
  PixelAt(image, 29, 29) = 100;
  EXPECT_EQ(Hfr::MeasureStar(image, StarAt(29, 29), 0), 0.25);
}

TEST(HfrTest, FrameFiguresSkipSaturatedAndOddSizedStars) {
  // HFRs 0.25, 0.5 and 7/6 from three kept stars; median diameter 4.
  FitsImage image = FlatImage(220, 100, 0);
  std::vector<Star> stars;
  PixelAt(image, 20, 50) = 100;
  stars.push_back(StarAt(20, 50, 4));  // 0.25
  PixelAt(image, 60, 50) = PixelAt(image, 61, 50) = 100;
  stars.push_back(StarAt(60, 50, 4));  // 0.5
  PixelAt(image, 100, 50) = 1;
  PixelAt(image, 101, 50) = 3;
  stars.push_back(StarAt(100, 50, 2));  // 7/6, at exactly half the median diameter
  PixelAt(image, 140, 50) = 100;
  stars.push_back(StarAt(140, 50, 8.01));  // above twice the median diameter
  PixelAt(image, 180, 50) = 100;
  stars.push_back(StarAt(180, 50, 4));
  stars.back().Saturated = true;

  HfrResult r = Hfr::Measure(image, stars, 0, 4);
  EXPECT_EQ(r.Count, 3);
  EXPECT_EQ(r.Median, 0.5);
  EXPECT_DOUBLE_EQ(r.Spread, 1.4826 * 0.25);  // deviations 0.25, 0, 2/3

  // A median diameter of 0 skips nothing for its size: 0.25, 0.25, 0.5, 7/6.
  r = Hfr::Measure(image, stars, 0, 0);
  EXPECT_EQ(r.Count, 4);
  EXPECT_EQ(r.Median, 0.375);

  // One star: no spread. Only saturated stars: nothing.
  r = Hfr::Measure(image, std::vector<Star>{stars[1]}, 0, 4);
  EXPECT_EQ(r.Count, 1);
  EXPECT_EQ(r.Median, 0.5);
  EXPECT_EQ(r.Spread, 0);
  for (Star& s : stars) s.Saturated = true;
  r = Hfr::Measure(image, stars, 0, 4);
  EXPECT_EQ(r.Count, 0);
  EXPECT_EQ(r.Median, 0);
  EXPECT_EQ(r.Spread, 0);
}

TEST(PhotometryTest, RadiiAndBoxScaleWithTheFwhm) {
  // Sky 10 and a star pixel of 1000: the flux is 990, plus 500 for an extra
  // pixel when it lies within the aperture (not in the gap before the
  // annulus). The star must sit at least R = ceil(rO) from every edge.
  struct Row {
    const char* name;
    double fwhm;
    double x;      // star column (row 20)
    int extraDx;   // column offset of a +500 pixel
    double flux;   // expected ApFlux, NaN when skipped
  } rows[] = {
      {"F 1: rA 3 includes distance 3", 1, 8, 3, 1490},
      {"F 1: distance 4 is in the gap", 1, 8, 4, 990},
      {"F 1: R 8, box 17 x 17 touches the left edge", 1, 8, 0, 1490},
      {"F 1: one column further left is skipped", 1, 7, 1, std::nan("")},
      {"F 2: rA 5 includes distance 5", 2, 12, 5, 1490},
      {"F 2: distance 7 is in the gap", 2, 12, 7, 990},
      {"F 2: R 12", 2, 11, 1, std::nan("")},
      {"F 0.5: rA at least 3", 0.5, 8, 3, 1490},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FitsImage image = FlatImage(60, 40, 10);
    const int x = static_cast<int>(row.x);
    PixelAt(image, x, 20) = 1000;
    PixelAt(image, x + row.extraDx, 20) += 500;
    std::vector<Star> stars = {StarAt(row.x, 20)};
    Photometry::Measure(image, stars, row.fwhm);
    if (std::isnan(row.flux)) {
      EXPECT_TRUE(std::isnan(stars[0].ApFlux)) << stars[0].ApFlux;
    } else {
      EXPECT_DOUBLE_EQ(stars[0].ApFlux, row.flux);
    }
  }
}

TEST(PhotometryTest, CentreRoundsHalfToEven) {
  // F 1 needs a 17 x 17 box: in a 17 x 17 frame only centre (8, 8) fits.
  // X = 8.5 rounds to 8 (half to even), not 9.
  FitsImage image = FlatImage(17, 17, 10);
  PixelAt(image, 8, 8) = 1000;
  std::vector<Star> stars = {StarAt(8.5, 8), StarAt(7.5, 8)};
  Photometry::Measure(image, stars, 1);
  EXPECT_DOUBLE_EQ(stars[0].ApFlux, 990);
  EXPECT_DOUBLE_EQ(stars[1].ApFlux, 990);
}

TEST(PhotometryTest, SkippedStarsAreNaNAndNoFwhmTouchesNothing) {
  FitsImage image = FlatImage(60, 60, 10);
  PixelAt(image, 30, 30) = 1000;
  std::vector<Star> stars = {StarAt(30, 30), StarAt(30, 30), StarAt(45, 45), StarAt(1, 1)};
  stars[1].Saturated = true;
  for (Star& s : stars) s.ApFlux = 5;
  for (double fwhm : {0.0, -1.0, std::nan("")}) {
    Photometry::Measure(image, stars, fwhm);
    for (const Star& s : stars) EXPECT_EQ(s.ApFlux, 5) << fwhm;
  }
  Photometry::Measure(image, stars, 1);
  EXPECT_DOUBLE_EQ(stars[0].ApFlux, 990);
  EXPECT_TRUE(std::isnan(stars[1].ApFlux));  // saturated
  EXPECT_TRUE(std::isnan(stars[2].ApFlux));  // only sky: flux 0 is not above 0
  EXPECT_TRUE(std::isnan(stars[3].ApFlux));  // box beyond the corner
}

TEST(PhotometryTest, EveryRangeOfStarsIsMeasured) {
  // 600 stars span three ranges of 256; each must get its own flux.
  FitsImage image = FlatImage(700, 100, 10);
  std::vector<Star> stars;
  for (int i = 0; i < 600; ++i) {
    const int x = 20 + i;
    const int y = 20 + (i % 3) * 30;
    PixelAt(image, x, y) = 10 + static_cast<float>(i + 1);
    stars.push_back(StarAt(x, y));
  }
  // F 0.4: rA 3, rI 5, rO 8; neighbours one column apart share apertures, so
  // compute each star alone as the reference.
  Photometry::Measure(image, stars, 0.4);
  for (int i = 0; i < 600; i += 37) {
    std::vector<Star> alone = {stars[static_cast<std::size_t>(i)]};
    Photometry::Measure(image, alone, 0.4);
    EXPECT_FALSE(std::isnan(alone[0].ApFlux)) << i;
    EXPECT_EQ(stars[static_cast<std::size_t>(i)].ApFlux, alone[0].ApFlux) << i;
  }
  EXPECT_FALSE(std::isnan(stars[599].ApFlux));
}
