/*
 * Reads synthetic star fields from fixtures, runs them through detection, weighted shapes, the
 * Moffat fit and the field map, and compares the results with the widths, angle and elongation the
 * stars were drawn with. One helper runs the stages in order and collects their output, because
 * the later stages work on the star list and median diameter that the earlier ones produce. The
 * last test repeats the whole chain on one thread and on many and demands identical bits, not just
 * close values.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/measure/FieldMapper.h"
#include "engine/read/FitsReader.h"
#include "engine/measure/WeightedShapes.h"
#include "engine/measure/MoffatPsf.h"
#include "engine/detect/StarDetector.h"
#include "engine/stats/Stats.h"
#include "support/TestSupport.h"

using namespace Brannic::Engine;
using Corvane::Test::Fixture;

namespace {

// The stages up to the Moffat fit as the analysis runs them, on a field of
// tools/fixtures/gen_shape_fields.py.
struct Measured {
  // Sets the width of the shapes' weight, so the expected ellipticity has to be worked out from
  // this same value.
  double medianDiameter = 0;
  std::vector<Star> stars;
  std::vector<WeightedShape> shapes;
  std::optional<MoffatPsf::Result> moffat;
  std::optional<FieldShape> field;

  // Median adaptive FWHM of the stars that kept a shape.
  double MedianFwhm() const {
    std::vector<double> values;
    // Detection leaves both fields NaN, so a star counts here only once the shape stage has filled
    // them in.
    for (const Star& s : stars)
      if (!std::isnan(s.WEllip) && !std::isnan(s.Fwhm)) values.push_back(s.Fwhm);
    return Stats::Median(values);
  }
  // Averages the signed component, not each star's ellipticity, so noise in random directions
  // cancels out. With no shapes this is 0 / 0, a NaN, which fails the comparisons that use it.
  double MeanE1() const {
    double sum = 0;
    for (const WeightedShape& s : shapes) sum += s.E1;
    return sum / static_cast<double>(shapes.size());
  }
  double MeanE2() const {
    double sum = 0;
    for (const WeightedShape& s : shapes) sum += s.E2;
    return sum / static_cast<double>(shapes.size());
  }
};

Measured Measure(const FitsImage& image) {
  Measured m;
  const double saturation = StarDetector::SaturationLevel(image, Stats::MaxOrZero(image.Plane()));
  const TileBackground background = StarDetector::ComputeTileBackground(image, 256);
  // Keeps regions of 5 to 5000 pixels that rise more than 5 times the tile's noise above its
  // level. The background must come from this same frame, or the detector throws.
  m.stars = StarDetector::Detect(image, background, 5, 5000, saturation, 5);
  std::vector<double> diameters;
  for (const Star& s : m.stars) diameters.push_back(s.Diameter);
  m.medianDiameter = Stats::Median(diameters);
  m.shapes = WeightedShapes::Measure(image, m.stars, 300, m.medianDiameter);
  m.moffat = MoffatPsf::Measure(image, m.stars, saturation);
  m.field = FieldMapper::ShapeOf(m.stars, image.Width, image.Height, FieldMapper::kColumns);
  return m;
}

// The weighted ellipticity of a Gaussian of variances a and b through the
// weight the shapes use for this median diameter.
double WeightedEllipticity(double a, double b, double medianDiameter) {
  // A Gaussian times a Gaussian weight has variance a * w / (a + w), which pulls the ellipticity
  // towards zero. A median diameter of 3.14 gives sigma0 = 2 and w = 4; variances 4.51 and 1.13
  // then shrink to 2.12 and 0.88, so the result is 0.41 where the unweighted value is 0.6.
  const double sigma0 = std::max(1.5 * medianDiameter / 2.355, 1.2);
  const double w = sigma0 * sigma0;
  const double aw = a * w / (a + w);
  const double bw = b * w / (b + w);
  return (aw - bw) / (aw + bw);
}

// Stricter than ==: 0.0 and -0.0 differ, while two NaN with the same bits match, which matters for
// stars without a shape.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(ShapeFieldTest, RoundStarsGiveTheirFwhm) {
  // 120 Gaussian stars of FWHM 4 on a 1024 x 768 frame.
  const FitsImage image = FitsReader::Read(Fixture("shape-round.fits"));
  const Measured m = Measure(image);
  ASSERT_EQ(m.stars.size(), 120u);
  EXPECT_GT(m.shapes.size(), 100u);
  EXPECT_NEAR(m.MedianFwhm(), 4, 0.1);
  ASSERT_TRUE(m.moffat.has_value());
  EXPECT_EQ(m.moffat->Count, 120);
  EXPECT_NEAR(m.moffat->Fwhm, 4, 0.2);
  // An eccentricity of 0.3 still means an axis ratio of sqrt(1 - 0.09) = 0.95.
  EXPECT_LT(m.moffat->Eccentricity, 0.3);
  EXPECT_LT(std::hypot(m.MeanE1(), m.MeanE2()), 0.01);
  // 6 x round(4.5) = 6 x 4 cells around the frame's median.
  ASSERT_TRUE(m.field.has_value());
  // 6 x 768 / 1024 is exactly 4.5, and the tie goes to the even number; rounding halves up would
  // give 5 rows.
  EXPECT_EQ(m.field->Rows, 4);
  for (double cell : m.field->Fwhm) {
    // A cell of 0 holds no measurement and is skipped; the others are relative to the median,
    // hence near 1.
    if (cell != 0) {
      EXPECT_NEAR(cell, 1, 0.05);
    }
  }
}

TEST(ShapeFieldTest, ElongatedStarsGiveTheirAngleAndEccentricity) {
  // FWHM 5 along the major axis at 30 degrees, 2.5 across.
  const FitsImage image = FitsReader::Read(Fixture("shape-elongated.fits"));
  const Measured m = Measure(image);
  const double major = 5 / 2.3548;
  const double expected = WeightedEllipticity(major * major, major * major / 4, m.medianDiameter);
  // The components turn at twice the star's angle, so 30 degrees shows up as 60 in atan2 and has
  // to be halved.
  const double angle = std::atan2(m.MeanE2(), m.MeanE1()) * 0.5 * 180 / std::numbers::pi;
  ASSERT_EQ(m.stars.size(), 120u);
  EXPECT_NEAR(angle, 30, 1);
  EXPECT_NEAR(std::hypot(m.MeanE1(), m.MeanE2()), expected, 0.02);
  ASSERT_TRUE(m.moffat.has_value());
  // Unlike the weighted ellipticity, this is compared with the true axes: sqrt(1 - (2.5 / 5)^2) =
  // 0.866.
  EXPECT_NEAR(m.moffat->Eccentricity, std::sqrt(0.75), 0.03);
}

TEST(ShapeFieldTest, BayerFramesAreFittedOnTheMosaic) {
  // FWHM 6 sensor pixels through colour gains: 3 analysis pixels.
  const FitsImage image = FitsReader::Read(Fixture("shape-bayer.fits"));
  ASSERT_TRUE(image.HasMosaic());
  const Measured m = Measure(image);
  ASSERT_EQ(m.stars.size(), 100u);
  // The analysis plane is the 2 x 2 mean, which widens the stars a little.
  EXPECT_NEAR(m.MedianFwhm(), 3, 0.15);
  ASSERT_TRUE(m.moffat.has_value());
  EXPECT_EQ(m.moffat->Count, 100);
  EXPECT_NEAR(m.moffat->Fwhm, 3, 0.15);
  EXPECT_LT(m.moffat->Eccentricity, 0.3);
}

TEST(ShapeFieldTest, OneThreadAndAllThreadsGiveTheSameBits) {
  const FitsImage image = FitsReader::Read(Fixture("shape-round.fits"));
  Measured one;
  // Parallel loops started inside execute stay in this arena, so a single slot makes the run
  // serial. A sum whose order of addition depended on how threads split the work would differ in
  // its last bits from the run below.
  tbb::task_arena(1).execute([&] { one = Measure(image); });
  Measured all;
  tbb::task_arena(tbb::task_arena::automatic).execute([&] { all = Measure(image); });
  ASSERT_EQ(one.shapes.size(), all.shapes.size());
  for (std::size_t i = 0; i < one.shapes.size(); ++i) {
    EXPECT_TRUE(SameBits(one.shapes[i].E1, all.shapes[i].E1));
    EXPECT_TRUE(SameBits(one.shapes[i].E2, all.shapes[i].E2));
  }
  ASSERT_EQ(one.stars.size(), all.stars.size());
  for (std::size_t i = 0; i < one.stars.size(); ++i) {
    EXPECT_TRUE(SameBits(one.stars[i].Fwhm, all.stars[i].Fwhm));
    EXPECT_TRUE(SameBits(one.stars[i].WEllip, all.stars[i].WEllip));
    EXPECT_TRUE(SameBits(one.stars[i].Angle, all.stars[i].Angle));
  }
  ASSERT_TRUE(one.moffat && all.moffat);
  EXPECT_TRUE(SameBits(one.moffat->Fwhm, all.moffat->Fwhm));
  EXPECT_TRUE(SameBits(one.moffat->Eccentricity, all.moffat->Eccentricity));
}
