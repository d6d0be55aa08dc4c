// The whole analysis of a light frame: the order of its stages, the gates
// that end it early, and the pixel-to-pixel noise.

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/base/Error.h"
#include "engine/read/FitsReader.h"
#include "engine/FrameAnalyzer.h"
#include "engine/measure/PixelNoise.h"
#include "engine/measure/Photometry.h"
#include "engine/PlaneImage.h"
#include "engine/SyntheticStars.h"
#include "support/TestSupport.h"

using namespace Brannic::Engine;
using Corvane::Test::FillBlock;
using Corvane::Test::Fixture;
using Corvane::Test::FlatImage;
using Corvane::Test::PixelAt;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A frame whose pixel (x, y) is f(x, y).
template <typename F>
FitsImage PlaneOf(int width, int height, F f) {
  FitsImage image = FlatImage(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) PixelAt(image, x, y) = static_cast<float>(f(x, y));
  return image;
}

// A sky of 1000 with Gaussian noise of 10 (a fixed seed: the same frame on
// every run).
FitsImage NoisySky(int width, int height) {
  std::mt19937 rng(17);
  std::normal_distribution<double> noise(0, 10);
  return PlaneOf(width, height, [&](int, int) { return std::round(1000 + noise(rng)); });
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every measured figure of a result as (name, bits) entries, so that two
// results compare to the bit and a difference names its field.
class Figures {
 public:
  explicit Figures(const FrameResult& r) {
    Add("NStars", r.NStars);
    Add("UnsaturatedStars", r.UnsaturatedStars);
    Add("MedianFwhm", r.MedianFwhm);
    Add("PsfFwhm", r.PsfFwhm);
    Add("MoffatFwhm", r.MoffatFwhm);
    Add("MoffatEccentricity", r.MoffatEccentricity);
    Add("Measured", r.Measured);
    Add("MedianHfr", r.MedianHfr);
    Add("HfrStDev", r.HfrStDev);
    Add("HfrStars", r.HfrStars);
    Add("CoherentEllip", r.CoherentEllip);
    Add("TrailAngle", r.TrailAngle);
    Add("GhostStrength", r.GhostStrength);
    Add("GhostDx", r.GhostDx);
    Add("GhostDy", r.GhostDy);
    Add("SmearEllip", r.SmearEllip);
    Add("SmearAngle", r.SmearAngle);
    Add("SmearNoise", r.SmearNoise);
    Add("TailShift", r.TailShift);
    Add("TailDx", r.TailDx);
    Add("TailDy", r.TailDy);
    Add("StreakExcess", r.StreakExcess);
    Add("StreakZ", r.StreakZ);
    Add("StreakDx", r.StreakDx);
    Add("StreakDy", r.StreakDy);
    Add("StreakLength", r.StreakLength);
    Add("ShapeSignature", r.ShapeSignature.has_value());
    for (double v : r.ShapeSignature.value_or(std::vector<double>{})) Add("ShapeSignature[]", v);
    Add("ShapeNoise", r.ShapeNoise);
    Add("WingShare", r.WingShare);
    Add("Field", r.Field.has_value());
    if (r.Field) {
      Add("Field.Cols", r.Field->Cols);
      Add("Field.Rows", r.Field->Rows);
      for (double v : r.Field->Fwhm) Add("Field.Fwhm[]", v);
      for (double v : r.Field->E1) Add("Field.E1[]", v);
      for (double v : r.Field->E2) Add("Field.E2[]", v);
      for (int v : r.Field->Count) Add("Field.Count[]", v);
    }
    Add("WEllipMedian", r.WEllipMedian);
    Add("FieldRotation", r.FieldRotation);
    Add("NShapeStars", r.NShapeStars);
    Add("SkyLevel", r.SkyLevel);
    Add("SkyNoise", r.SkyNoise);
    Add("HaloSpread", r.HaloSpread);
    Add("HaloGlow", r.HaloGlow);
    Add("BackgroundNoise", r.BackgroundNoise);
    Add("BackgroundMap", r.BackgroundMap.has_value());
    if (r.BackgroundMap) {
      Add("BackgroundMap.Rows", r.BackgroundMap->Rows);
      Add("BackgroundMap.Cols", r.BackgroundMap->Cols);
      for (float v : r.BackgroundMap->Values) Add("BackgroundMap.Values[]", v);
    }
    for (const Star& s : r.Stars) {
      for (double v : {s.X, s.Y, s.Flux, s.A, s.B, s.Elongation, s.Diameter, s.Background, s.WEllip, s.Angle, s.Fwhm,
                       s.ApFlux})
        Add("Stars[]", v);
      Add("Stars[].Saturated", s.Saturated);
    }
  }

  // The name of the first entry that differs, or empty when all agree.
  std::string FirstDifference(const Figures& other) const {
    if (m_entries.size() != other.m_entries.size()) return "the number of figures";
    for (std::size_t i = 0; i < m_entries.size(); ++i)
      if (m_entries[i] != other.m_entries[i]) return m_entries[i].first + " (entry " + std::to_string(i) + ")";
    return {};
  }

 private:
  template <typename T>
  void Add(const std::string& name, const T& value) {
    std::string bits(sizeof value, '\0');
    std::memcpy(bits.data(), &value, sizeof value);
    m_entries.emplace_back(name, std::move(bits));
  }
  template <typename T>
  void Add(const std::string& name, const std::optional<T>& value) {
    Add(name, value.has_value());
    if (value) Add(name, *value);
  }
  std::vector<std::pair<std::string, std::string>> m_entries;
};

// Round Gaussian stars of sigma 1.5 and peak 5000, or elongated ones (sigma
// 2 along 30 degrees, 1 across), 80 pixels apart on a noisy 600 x 200 sky.
FitsImage FrameWithStars(int count, bool elongated) {
  FitsImage image = NoisySky(600, 200);
  for (int i = 0; i < count; ++i) {
    const double x = 60 + 100.0 * i + 0.3;
    const double y = 100.4;
    if (elongated) {
      Corvane::Test::AddGaussian(image, x, y, 5000, 2, 1, 30);
    } else {
      Corvane::Test::AddGaussian(image, x, y, 5000, 1.5, 1.5);
    }
  }
  return image;
}

}  // namespace

TEST(PixelNoiseTest, EdgeCases) {
  const double columnNoise = 2 / std::numbers::sqrt2;
  struct Row {
    const char* name;
    FitsImage image;
    double noise;
  } rows[] = {
      {"constant frame: every difference 0", FlatImage(300, 200, 1000), 0},
      {"pixel = column: every difference 2", PlaneOf(300, 200, [](int x, int) { return x; }), columnNoise},
      {"fractional columns: the same through selection", PlaneOf(300, 200, [](int x, int) { return x + 0.25; }),
       columnNoise},
      {"7 columns", PlaneOf(7, 200, [](int x, int) { return x; }), 0},
      {"8 columns", PlaneOf(8, 200, [](int x, int) { return x; }), columnNoise},
      {"1 row", PlaneOf(300, 1, [](int x, int) { return x; }), 0},
      // 8 columns give 2 pairs a row: 40 rows make 80 pairs, 50 rows 100.
      {"80 pairs", PlaneOf(8, 40, [](int x, int) { return x; }), 0},
      {"100 pairs", PlaneOf(8, 50, [](int x, int) { return x; }), columnNoise},
      {"NaN in every pair but 80", PlaneOf(8, 500, [](int x, int y) { return y < 40 || x % 3 != 0 ? x : kNaN; }),
       0},
      {"all NaN", FlatImage(300, 200, kNaN), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PixelNoise::Measure(row.image), row.noise);
  }
}

TEST(PixelNoiseTest, StopsWhenTheBufferIsFull) {
  // 9 columns hold 3 pairs a row (x = 0, 3, 6) but the buffer is sized for
  // 2: with 200 rows, 400 differences fill it in row 133. Rows from 134 on,
  // whose differences are 4, are never reached; the 2s alone give 2 / sqrt 2.
  const FitsImage image = PlaneOf(9, 200, [](int x, int y) { return y < 134 ? x : 2 * x; });
  EXPECT_EQ(PixelNoise::Measure(image), 2 / std::numbers::sqrt2);
}

TEST(PixelNoiseTest, ClipsOutliersTwice) {
  // Differences of 2 (90 % of the pairs), 10 (1 %) and 1000 (9 %): the first
  // clip at 4 x 1.4826 x 2 drops the 1000s but keeps the 10s, which lift the
  // rms to 2.25; the second clip at 4 x 2.25 drops them too. Scaled by 1.25
  // the differences are no whole numbers, and take the other way to the
  // same answer.
  for (const double scale : {1.0, 1.25}) {
    SCOPED_TRACE(scale);
    const FitsImage image = PlaneOf(302, 400, [scale](int x, int y) {
      const int pair = x / 3 + y * 100;
      const double step = pair % 100 == 0 ? 10 : pair % 100 < 10 ? 1000 : 2;
      return x % 3 == 2 ? 5000 + scale * step : 5000;
    });
    EXPECT_DOUBLE_EQ(PixelNoise::Measure(image), scale * 2 / std::numbers::sqrt2);
  }
}

TEST(FrameAnalyzerTest, TrailAngleAndCoherentEllipticityFromTheMeanShape) {
  struct Row {
    const char* name;
    std::vector<WeightedShape> shapes;
    double coherent;
    double angle;
    double median;
  } rows[] = {
      {"e2 only", {{0, 0.1}}, 0.1, 45.0, 0.1},
      {"negative e1", {{-0.1, 0}}, 0.1, 90.0, 0.1},
      {"negative e2: brought into 0 .. 180", {{0, -0.1}}, 0.1, 135.0, 0.1},
      {"3-4-5", {{0.03, 0.04}}, 0.05, 26.6, 0.05},
      {"mean of opposite shapes is round", {{0.2, 0}, {-0.2, 0}, {0, 0.05}}, 0.017, 45.0, 0.2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FrameAnalyzer::ShapeFigures f = FrameAnalyzer::CoherentShape(row.shapes);
    EXPECT_EQ(f.CoherentEllip, row.coherent);
    EXPECT_EQ(f.TrailAngle, row.angle);
    EXPECT_EQ(f.WEllipMedian, row.median);
  }
}

TEST(FrameAnalyzerTest, ConstantFrameHasOnlyItsBackground) {
  const FitsImage image = FlatImage(300, 200, 1000);
  const FrameResult r = FrameAnalyzer::Analyze(image, "flat.fits");
  EXPECT_TRUE(r.Measured);
  EXPECT_EQ(r.Path, "flat.fits");
  EXPECT_EQ(r.NStars, 0);
  EXPECT_EQ(r.UnsaturatedStars, 0);
  EXPECT_TRUE(r.Stars.empty());
  ASSERT_TRUE(r.BackgroundMap.has_value());
  EXPECT_EQ(r.BackgroundMap->Rows, 1);
  EXPECT_EQ(r.BackgroundMap->Cols, 2);
  EXPECT_EQ(r.BackgroundMap->Values, (std::vector<float>{1000, 1000}));
  EXPECT_EQ(r.SkyLevel, 1000);
  EXPECT_EQ(r.SkyNoise, 0);
  EXPECT_EQ(r.BackgroundNoise, static_cast<double>(0.000001f));  // the tiles' noise floor, as float32
  EXPECT_EQ(r.StarFwhm(), 0);
  EXPECT_FALSE(r.FwhmArcsec().has_value());
  EXPECT_FALSE(r.Field.has_value());
  EXPECT_FALSE(r.HaloGlow.has_value());  // 200 rows are too few for the rings
}

TEST(FrameAnalyzerTest, FramesTooSmallForTheNoiseAreStillMeasured) {
  struct Row {
    const char* name;
    int width;
    int height;
  } rows[] = {{"7 columns", 7, 200}, {"1 row", 300, 1}, {"1 pixel", 1, 1}, {"empty", 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FitsImage image = PlaneOf(row.width, row.height, [](int x, int) { return 100 * x; });
    const FrameResult r = FrameAnalyzer::Analyze(image, "small.fits");
    EXPECT_TRUE(r.Measured);
    EXPECT_EQ(r.SkyNoise, 0);
    EXPECT_EQ(r.NStars, 0);
  }
}

TEST(FrameAnalyzerTest, ColumnNumberFrameHasSkyNoise141) {
  const FitsImage image = PlaneOf(300, 200, [](int x, int) { return x; });
  EXPECT_EQ(FrameAnalyzer::Analyze(image, "ramp.fits").SkyNoise, 1.41);
}

TEST(FrameAnalyzerTest, HaloIsMeasuredOnAFrameWithoutStars) {
  // A bright core (too large to be a star: the whole glow around it is one
  // region of 45,000 pixels) on a plateau of 500 above a sky of 1000, inside
  // one background tile: the glow ring lies on the plateau, the spread ring
  // on the sky.
  FitsImage image = PlaneOf(700, 700, [](int x, int y) {
    const double r = std::hypot(x - 384, y - 384);
    return r == 0 ? 65000 : r <= 45 ? 60000 : r <= 120 ? 1500 : 1000;
  });
  const FrameResult r = FrameAnalyzer::Analyze(image, "glow.fits");
  EXPECT_EQ(r.NStars, 0);
  EXPECT_TRUE(r.Measured);
  EXPECT_EQ(r.HaloGlow, 500.0);
  EXPECT_EQ(r.HaloSpread, 0.0);
  EXPECT_FALSE(r.Field.has_value());
  EXPECT_EQ(r.CoherentEllip, 0);
  EXPECT_EQ(r.TrailAngle, 0);
  EXPECT_EQ(r.MedianFwhm, 0);
}

TEST(FrameAnalyzerTest, FourAdaptiveFwhmsLeaveTheStarFwhmToTheDiameters) {
  struct Row {
    int stars;
    bool psf;
  } rows[] = {{4, false}, {5, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.stars << " stars");
    const FitsImage image = FrameWithStars(row.stars, false);
    const FrameResult r = FrameAnalyzer::Analyze(image, "stars.fits");
    ASSERT_EQ(r.NStars, row.stars);
    ASSERT_EQ(r.NShapeStars, row.stars);
    ASSERT_EQ(r.PsfFwhm.has_value(), row.psf);
    const double fwhm = row.psf ? *r.PsfFwhm : r.MedianFwhm;
    EXPECT_EQ(r.StarFwhm(), fwhm);
    if (row.psf) {
      EXPECT_NEAR(*r.PsfFwhm, 2.3548 * 1.5, 0.1);
    }
    // The photometry ran with that FWHM: measuring again with it gives the
    // very same fluxes, with the other one different ones.
    std::vector<Star> again = r.Stars;
    Photometry::Measure(image, again, fwhm);
    std::vector<Star> other = r.Stars;
    Photometry::Measure(image, other, row.psf ? r.MedianFwhm : 3.5);
    for (std::size_t i = 0; i < r.Stars.size(); ++i) {
      EXPECT_TRUE(SameBits(r.Stars[i].ApFlux, again[i].ApFlux)) << i;
      EXPECT_FALSE(SameBits(r.Stars[i].ApFlux, other[i].ApFlux)) << i;
    }
  }
}

TEST(FrameAnalyzerTest, StagesAfterAMoffatFitThatFailsStillRun) {
  // Four stars cannot make the 5 good fits a Moffat figure needs; the shape
  // figures after it are still measured.
  const FitsImage image = FrameWithStars(4, true);
  const FrameResult r = FrameAnalyzer::Analyze(image, "trail.fits");
  ASSERT_EQ(r.NStars, 4);
  EXPECT_FALSE(r.MoffatFwhm.has_value());
  EXPECT_FALSE(r.MoffatEccentricity.has_value());
  EXPECT_EQ(r.NShapeStars, 4);
  EXPECT_NEAR(r.TrailAngle, 30, 1);
  EXPECT_GT(r.CoherentEllip, 0.3);
  EXPECT_NEAR(r.WEllipMedian, r.CoherentEllip, 0.01);  // four alike shapes
  EXPECT_FALSE(r.FieldRotation.has_value());   // fewer than 20 stars
}

TEST(FrameAnalyzerTest, StarsWithoutWeightedShapesStopBeforeTheShapeFigures) {
  // Every star saturated: detected, but none is measured for its shape.
  FitsImage image = FrameWithStars(5, true);
  image.Header->Set("SATURATE", "1000");
  const FrameResult r = FrameAnalyzer::Analyze(image, "saturated.fits");
  ASSERT_EQ(r.NStars, 5);
  EXPECT_EQ(r.UnsaturatedStars, 0);
  EXPECT_GT(r.MedianFwhm, 0);
  EXPECT_EQ(r.NShapeStars, 0);
  EXPECT_FALSE(r.PsfFwhm.has_value());
  EXPECT_EQ(r.CoherentEllip, 0);
  EXPECT_EQ(r.TrailAngle, 0);
  EXPECT_EQ(r.WEllipMedian, 0);
  EXPECT_FALSE(r.FieldRotation.has_value());
}

TEST(FrameAnalyzerTest, ErrorOfAStageEndsTheAnalysis) {
  FitsImage image = FlatImage(300, 200, 1000);
  image.Pixels.resize(100);  // a plane that does not fit the image size
  try {
    FrameAnalyzer::Analyze(image, "broken.fits");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), "InvalidDataException");
  }
}

TEST(FrameAnalyzerTest, OneThreadAndAllThreadsGiveTheSameResult) {
  const FitsImage image = FitsReader::Read(Fixture("pipeline-field.fits"));
  FrameResult one;
  FrameResult all;
  tbb::task_arena(1).execute([&] { one = FrameAnalyzer::Analyze(image, "field.fits"); });
  tbb::task_arena(tbb::task_arena::automatic).execute([&] { all = FrameAnalyzer::Analyze(image, "field.fits"); });
  // Every stage had something to measure.
  EXPECT_GT(one.NStars, 1000);  // the Moffat fit takes every second star
  EXPECT_TRUE(one.MoffatFwhm && one.SmearEllip && one.StreakExcess && one.ShapeSignature && one.Field &&
              one.FieldRotation && one.HaloGlow);
  EXPECT_EQ(Figures(one).FirstDifference(Figures(all)), "");
}

TEST(FrameAnalyzerTest, RealRiceFrame) {
  // The NGC 1316 frame astropy ships, read through the tile decoder.
  const FitsImage image = FitsReader::Read(Fixture("astropy-comp.fits"));
  const FrameResult r = FrameAnalyzer::Analyze(image, "comp.fits");
  EXPECT_EQ(r.Object, "NGC 1316");
  EXPECT_EQ(r.Width, 440);
  EXPECT_EQ(r.Height, 300);
  // The background map is numpy's median of each tile of astropy's pixels.
  std::ifstream tiles(Fixture("astropy-comp.tiles.txt"));
  int rows = 0;
  int cols = 0;
  tiles >> rows >> cols;
  std::vector<float> levels;
  for (double v; tiles >> v;) levels.push_back(static_cast<float>(v));
  ASSERT_TRUE(r.BackgroundMap.has_value());
  EXPECT_EQ(r.BackgroundMap->Rows, rows);
  EXPECT_EQ(r.BackgroundMap->Cols, cols);
  EXPECT_EQ(r.BackgroundMap->Values, levels);
  // The galaxy's field stars: a handful, measured in full.
  EXPECT_GE(r.NStars, 15);
  EXPECT_LE(r.NStars, 60);
  EXPECT_GT(r.MedianHfr, 0);
  EXPECT_TRUE(r.PsfFwhm.has_value());
  EXPECT_GT(r.SkyNoise, 0);
}
