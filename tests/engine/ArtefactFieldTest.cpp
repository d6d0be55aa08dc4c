// The artefact measures on synthetic frames with a known answer, made by
// tools/make_artefact_field.py (see tools/fixtures/gen_artefact_fields.py for
// the artefacts each frame holds).

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/read/FitsReader.h"
#include "engine/FrameDescription.h"
#include "engine/artefacts/Ghost.h"
#include "engine/artefacts/Halo.h"
#include "engine/base/Numbers.h"
#include "engine/detect/StarDetector.h"
#include "engine/stats/Stats.h"
#include "support/TestSupport.h"

using namespace Brannic::Engine;
using Corvane::Test::Fixture;

namespace {

// A frame measured as the analysis does up to the artefacts: stars detected,
// sky figures, and the star FWHM. That would come from the weighted shapes;
// here it is the FWHM the frame was made with.
struct Frame {
  FitsImage image;
  std::vector<Star> stars;
  FrameResult result;
};

Frame Load(const std::string& name, double fwhm) {
  Frame f{FitsReader::Read(Fixture(name)), {}, {}};
  f.result = FrameDescription::Describe(f.image, name);
  const TileBackground background = StarDetector::ComputeTileBackground(f.image, 256);
  const double saturation = StarDetector::SaturationLevel(f.image, Stats::MaxOrZero(f.image.Plane()));
  f.stars = StarDetector::Detect(f.image, background, 5, 5000, saturation, 5);
  f.result.SkyLevel = RoundTo(Stats::Median(background.Level), 1);
  f.result.BackgroundNoise = Stats::Median(background.Noise);
  f.result.MedianFwhm = fwhm;
  return f;
}

FrameResult MeasureAll(const Frame& f) {
  FrameResult r = f.result;
  const HaloResult halo = Halo::Measure(f.image, r.PixelScale, r.SkyLevel, r.BackgroundNoise);
  r.HaloSpread = halo.Spread;
  r.HaloGlow = halo.Glow;
  Ghost::MeasureArtefacts(f.image, f.stars, r);
  Ghost::MeasureStreak(f.image, f.stars, r);
  return r;
}

}  // namespace

TEST(ArtefactFieldTest, GhostCopiesGiveTheirOffset) {
  // Each star has a defocused copy at (+30, -12) with 2 % of its flux, too
  // faint to be detected. The 60 brightest stars show it; the 60 fainter ones
  // confirm it.
  const Frame f = Load("artefact-ghost.fits", 3);
  ASSERT_GE(f.stars.size(), 120u);
  const FrameResult r = MeasureAll(f);
  ASSERT_TRUE(r.GhostStrength);
  EXPECT_EQ(r.GhostDx, 30);
  EXPECT_EQ(r.GhostDy, -12);
  // The copy's peak is 2 % x (3 / 8)^2 of the star's in a Moffat profile of
  // beta 3: 0.0028; the brightest residual of a noisy stack reads a little
  // high.
  EXPECT_GT(*r.GhostStrength, 0.002);
  EXPECT_LT(*r.GhostStrength, 0.005);

  // Without copies there is nothing to confirm.
  const FrameResult plain = MeasureAll(Load("artefact-smear.fits", 4));
  EXPECT_FALSE(plain.GhostStrength);
  EXPECT_EQ(plain.GhostDx, 0);
  EXPECT_EQ(plain.GhostDy, 0);
}

TEST(ArtefactFieldTest, SmearAlongTheRowsGivesItsAngle) {
  // Stars stretched along the rows: a minor axis 0.7 of the major one.
  const FrameResult r = MeasureAll(Load("artefact-smear.fits", 4));
  ASSERT_TRUE(r.SmearEllip);
  EXPECT_GT(*r.SmearEllip, 0.2);
  EXPECT_NEAR(r.SmearAngle, 90, 2);
  ASSERT_TRUE(r.SmearNoise);
  EXPECT_LT(*r.SmearNoise, 0.1 * *r.SmearEllip);

  // Round stars: little smear, and much less than that.
  const FrameResult round = MeasureAll(Load("artefact-ghost.fits", 3));
  ASSERT_TRUE(round.SmearEllip);
  EXPECT_LT(*round.SmearEllip, 0.05);
  // The stacked stars are symmetric: their light centre is their peak.
  ASSERT_TRUE(round.TailShift);
  EXPECT_LT(*round.TailShift, 0.05);
  ASSERT_TRUE(round.ShapeSignature);
  EXPECT_EQ(round.ShapeSignature->size(), 12u);
  EXPECT_TRUE(round.ShapeNoise);
  EXPECT_TRUE(round.WingShare);
}

TEST(ArtefactFieldTest, RaysGiveTheStreakDirection) {
  // Each star has a ray towards 60 degrees (x right, y down), 100 pixels long.
  const FrameResult r = MeasureAll(Load("artefact-streak.fits", 3));
  ASSERT_TRUE(r.StreakExcess && r.StreakZ);
  EXPECT_EQ(r.StreakDx, 0.5);
  EXPECT_EQ(r.StreakDy, 0.87);
  EXPECT_GT(*r.StreakZ, 10);
  // The ray fades out over a star's width past its end.
  EXPECT_GE(r.StreakLength, 98);
  EXPECT_LE(r.StreakLength, 108);
}

TEST(ArtefactFieldTest, GlowAroundASaturatedStar) {
  // A Gaussian glow of 300 counts and sigma 60 pixels: about 130 counts in
  // the glow ring (57 to 94 pixels at 0.969 arcseconds a pixel).
  const FrameResult glow = MeasureAll(Load("artefact-halo.fits", 3));
  ASSERT_TRUE(glow.HaloGlow);
  EXPECT_GT(*glow.HaloGlow, 100);
  EXPECT_LT(*glow.HaloGlow, 160);
  ASSERT_TRUE(glow.HaloSpread);
  EXPECT_GT(*glow.HaloSpread, 0);
  EXPECT_LT(*glow.HaloSpread, 0.1);

  // The same frame without the glow: the star's own wings add under a count.
  const FrameResult none = MeasureAll(Load("artefact-no-halo.fits", 3));
  ASSERT_TRUE(none.HaloGlow);
  EXPECT_LT(std::abs(*none.HaloGlow), 2);
  EXPECT_FALSE(none.HaloSpread);

  // A field without saturated stars has no tile bright enough.
  const FrameResult faint = MeasureAll(Load("artefact-ghost.fits", 3));
  EXPECT_FALSE(faint.HaloGlow);
  EXPECT_FALSE(faint.HaloSpread);
}

TEST(ArtefactFieldTest, OneThreadAndAllThreadsGiveTheSameBits) {
  const Frame f = Load("artefact-halo.fits", 3);
  auto run = [&](std::vector<float>& narrow, std::vector<float>& wide, HaloResult& halo) {
    narrow = Ghost::Stack(f.image, f.stars, Ghost::kRadius, 60, 0)->Values;
    wide = Ghost::Stack(f.image, f.stars, Ghost::kStreakRadius, 40, 0)->Values;
    halo = Halo::Measure(f.image, f.result.PixelScale, f.result.SkyLevel, f.result.BackgroundNoise);
  };
  std::vector<float> narrow1, wide1, narrowN, wideN;
  HaloResult halo1, haloN;
  tbb::task_arena(1).execute([&] { run(narrow1, wide1, halo1); });
  tbb::task_arena(tbb::task_arena::automatic).execute([&] { run(narrowN, wideN, haloN); });
  ASSERT_EQ(narrow1.size(), narrowN.size());
  ASSERT_EQ(wide1.size(), wideN.size());
  EXPECT_EQ(std::memcmp(narrow1.data(), narrowN.data(), narrow1.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(wide1.data(), wideN.data(), wide1.size() * sizeof(float)), 0);
  ASSERT_TRUE(halo1.Glow && haloN.Glow && halo1.Spread && haloN.Spread);
  EXPECT_EQ(*halo1.Glow, *haloN.Glow);
  EXPECT_EQ(*halo1.Spread, *haloN.Spread);
}

TEST(ArtefactFieldTest, MeasuresOfTheRingStacksEqualThoseOfTheWholeStacks) {
  // The analysis stacks only the elements the measures read; every figure
  // must be what the same measures give on the whole stacks.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const char* name : {"artefact-ghost.fits", "artefact-smear.fits", "artefact-streak.fits"}) {
    SCOPED_TRACE(name);
    const Frame f = Load(name, 3);
    FrameResult fast = f.result;
    Ghost::MeasureArtefacts(f.image, f.stars, fast);
    Ghost::MeasureStreak(f.image, f.stars, fast);

    FrameResult plain = f.result;
    const double F = plain.StarFwhm();
    const std::optional<StarStack> stack = Ghost::Stack(f.image, f.stars, Ghost::kRadius, 60, 0);
    ASSERT_TRUE(stack);
    if (const auto ghost = Ghost::Measure(*stack, F)) {
      const double first = Ghost::LeftoverAt(*stack, ghost->Dx, ghost->Dy, Ghost::Radial(*stack));
      const std::optional<StarStack> fainter = Ghost::Stack(f.image, f.stars, Ghost::kRadius, 300, 60);
      bool confirmed = first > 0 && !fainter;
      if (first > 0 && fainter) {
        const double second = Ghost::LeftoverAt(*fainter, ghost->Dx, ghost->Dy, Ghost::Radial(*fainter));
        confirmed = second >= 0.5 * first || 3 * Ghost::SmoothedNoise(*fainter) > 0.5 * first;
      }
      if (confirmed) {
        plain.GhostStrength = ghost->Strength;
        plain.GhostDx = ghost->Dx;
        plain.GhostDy = ghost->Dy;
      }
    }
    const auto smear = Ghost::Smear(*stack, F);
    const auto signature = Ghost::Signature(*stack, F);
    const auto signatureNoise = Ghost::SignatureNoise(*stack, F);
    const auto wing = Ghost::WingShare(*stack, F);
    const auto tail = Ghost::Tail(*stack, F);
    const std::optional<StarStack> wide = Ghost::Stack(f.image, f.stars, Ghost::kStreakRadius, 40, 0);
    ASSERT_TRUE(wide);
    const auto streak = Ghost::Streak(*wide, Ghost::kStreakRadius, F);

    ASSERT_EQ(fast.GhostStrength.has_value(), plain.GhostStrength.has_value());
    if (plain.GhostStrength) {
      EXPECT_TRUE(same(*fast.GhostStrength, *plain.GhostStrength));
    }
    EXPECT_EQ(fast.GhostDx, plain.GhostDx);
    EXPECT_EQ(fast.GhostDy, plain.GhostDy);
    ASSERT_TRUE(smear && tail && wing && signature && signatureNoise && streak);
    ASSERT_TRUE(fast.SmearEllip && fast.SmearNoise && fast.TailShift && fast.StreakExcess && fast.StreakZ);
    EXPECT_TRUE(same(*fast.SmearEllip, smear->Ellipticity) && same(fast.SmearAngle, smear->Angle) &&
                same(*fast.SmearNoise, smear->Noise));
    ASSERT_TRUE(fast.ShapeSignature && fast.ShapeNoise && fast.WingShare);
    ASSERT_EQ(fast.ShapeSignature->size(), signature->size());
    for (std::size_t i = 0; i < signature->size(); ++i) EXPECT_TRUE(same((*fast.ShapeSignature)[i], (*signature)[i]));
    EXPECT_TRUE(same(*fast.ShapeNoise, *signatureNoise));
    EXPECT_TRUE(same(*fast.WingShare, *wing));
    EXPECT_TRUE(same(*fast.TailShift, tail->Shift) && same(fast.TailDx, RoundTo(tail->Dx, 2)) &&
                same(fast.TailDy, RoundTo(tail->Dy, 2)));
    EXPECT_TRUE(same(*fast.StreakExcess, streak->Excess) && same(*fast.StreakZ, streak->Z) &&
                same(fast.StreakDx, streak->Dx) && same(fast.StreakDy, streak->Dy));
    EXPECT_EQ(fast.StreakLength, streak->Length);
  }
}
