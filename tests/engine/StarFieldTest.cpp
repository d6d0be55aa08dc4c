#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/read/FitsReader.h"
#include "engine/measure/Hfr.h"
#include "engine/base/Numbers.h"
#include "engine/measure/Photometry.h"
#include "engine/detect/StarDetector.h"
#include "engine/stats/Stats.h"
#include "support/TestSupport.h"

using namespace Brannic::Engine;
using Corvane::Test::Fixture;

namespace {

struct TrueStar {
  double x, y, flux;
  bool saturated;
};

struct Truth {
  double sky = 0;
  double noise = 0;
  std::vector<TrueStar> stars;
};

Truth ReadTruth() {
  Truth truth;
  std::ifstream in(Fixture("star-field.truth.txt"));
  in >> truth.sky >> truth.noise;
  TrueStar s;
  int saturated;
  while (in >> s.x >> s.y >> s.flux >> saturated) {
    s.saturated = saturated != 0;
    truth.stars.push_back(s);
  }
  return truth;
}

// The detection stages as the analysis runs them, and the two star measures
// with the arguments it gives them (no PSF FWHM yet: the star FWHM is the
// median diameter to 2 decimals).
struct Measured {
  TileBackground background;
  double saturation = 0;
  std::vector<Star> stars;
  HfrResult hfr;
  double fwhm = 0;  // given to the photometry
};

Measured Measure(const FitsImage& image) {
  Measured m;
  const double maxValue = Stats::MaxOrZero(image.Plane());
  m.background = StarDetector::ComputeTileBackground(image, 256);
  m.saturation = StarDetector::SaturationLevel(image, maxValue);
  m.stars = StarDetector::Detect(image, m.background, 5, 5000, m.saturation, 5);
  std::vector<double> diameters;
  for (const Star& s : m.stars) diameters.push_back(s.Diameter);
  const double medianDiameter = Stats::Median(diameters);
  m.hfr = Hfr::Measure(image, m.stars, Stats::Median(m.background.Level), medianDiameter);
  m.fwhm = RoundTo(medianDiameter, 2);
  Photometry::Measure(image, m.stars, m.fwhm);
  return m;
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

class StarFieldTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_image = new FitsImage(FitsReader::Read(Fixture("star-field.fits")));
    s_truth = new Truth(ReadTruth());
  }
  static void TearDownTestSuite() {
    delete s_image;
    delete s_truth;
  }
  static const FitsImage* s_image;
  static const Truth* s_truth;
};

const FitsImage* StarFieldTest::s_image = nullptr;
const Truth* StarFieldTest::s_truth = nullptr;

}  // namespace

TEST_F(StarFieldTest, FindsEveryStarWithItsSkyAndNoise) {
  ASSERT_EQ(s_truth->stars.size(), 83u);
  const Measured m = Measure(*s_image);
  // 16-bit data without "SATURATE": 90 % of full scale.
  EXPECT_DOUBLE_EQ(m.saturation, 0.9 * 65535);
  // The median tile level and noise are the pipeline's sky figures. The few
  // star pixels in a tile pull its median up by far less than a count.
  EXPECT_NEAR(Stats::Median(m.background.Level), s_truth->sky, 1.0);
  // The frame holds whole counts, so the median absolute deviation is a whole
  // count too: 7 (true 6.74) for a noise of 10, that is 10.38.
  EXPECT_NEAR(Stats::Median(m.background.Noise), s_truth->noise, 0.05 * s_truth->noise);

  // The stars are at least 40 pixels apart, so each is one region.
  ASSERT_EQ(m.stars.size(), s_truth->stars.size());
  // Photometry: the aperture (2.5 star FWHM) holds the whole star; the sky
  // subtracted is a median of whole counts, good to about a count a pixel,
  // plus the noise of the aperture's pixels.
  const double half = std::ceil(6 * m.fwhm);
  const double aperturePixels = 3.14159 * 2.5 * m.fwhm * 2.5 * m.fwhm;
  const double fluxTolerance = aperturePixels + 5 * s_truth->noise * std::sqrt(aperturePixels);
  int unsaturated = 0;
  int photometered = 0;
  for (const TrueStar& t : s_truth->stars) {
    SCOPED_TRACE(testing::Message() << "star at " << t.x << ", " << t.y);
    const Star* found = nullptr;
    for (const Star& s : m.stars)
      if (std::hypot(s.X - t.x, s.Y - t.y) < 0.5) found = &s;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Saturated, t.saturated);
    const double cx = std::nearbyint(found->X);
    const double cy = std::nearbyint(found->Y);
    const bool boxInside = cx - half >= 0 && cy - half >= 0 && cx + half < s_image->Width && cy + half < s_image->Height;
    if (t.saturated || !boxInside) {
      EXPECT_TRUE(std::isnan(found->ApFlux));
    } else {
      EXPECT_NEAR(found->ApFlux, t.flux, fluxTolerance);
      ++photometered;
    }
    if (!t.saturated) ++unsaturated;
  }
  // Every unsaturated star gives an HFR. Positive noise within the window
  // (up to 3 diameters) counts as light, which raises the half-flux radius of
  // these stars from the profile's 1.89 pixels to about 2 (bright) to 3
  // (faint).
  EXPECT_GT(photometered, unsaturated / 2);
  EXPECT_EQ(m.hfr.Count, unsaturated);
  EXPECT_GT(m.hfr.Median, 1.9);
  EXPECT_LT(m.hfr.Median, 3.0);
  EXPECT_GT(m.hfr.Spread, 0.0);
}

TEST_F(StarFieldTest, OneThreadAndAllThreadsGiveTheSameBits) {
  // The field has 12 tiles; its star list repeated four times gives the
  // photometry two ranges of stars to share out.
  auto run = [](Measured& m) {
    m = Measure(*s_image);
    std::vector<Star> many;
    for (int copy = 0; copy < 4; ++copy) many.insert(many.end(), m.stars.begin(), m.stars.end());
    for (Star& s : many) s.ApFlux = 0;
    Photometry::Measure(*s_image, many, m.fwhm);
    m.stars = std::move(many);
  };
  Measured one;
  tbb::task_arena(1).execute([&] { run(one); });
  Measured all;
  tbb::task_arena(tbb::task_arena::automatic).execute([&] { run(all); });
  ASSERT_GT(one.stars.size(), 256u);
  EXPECT_TRUE(SameBytes(one.background.Level, all.background.Level));
  EXPECT_TRUE(SameBytes(one.background.Noise, all.background.Noise));
  ASSERT_EQ(one.stars.size(), all.stars.size());
  for (std::size_t i = 0; i < one.stars.size(); ++i) {
    SCOPED_TRACE(i);
    const Star& a = one.stars[i];
    const Star& b = all.stars[i];
    for (auto field : {&Star::X, &Star::Y, &Star::Flux, &Star::A, &Star::B, &Star::Elongation, &Star::Diameter,
                       &Star::Background, &Star::ApFlux})
      EXPECT_EQ(std::memcmp(&(a.*field), &(b.*field), sizeof(double)), 0);
    EXPECT_EQ(a.Saturated, b.Saturated);
  }
  EXPECT_EQ(std::memcmp(&one.hfr.Median, &all.hfr.Median, sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&one.hfr.Spread, &all.hfr.Spread, sizeof(double)), 0);
}
