// The artefact measures on synthetic frames with a known answer, made by
// tools/make_artefact_field.py (see tools/fixtures/gen_artefact_fields.py for
// the artefacts each frame holds).

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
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

namespace {

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool Same(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || Same(*a, *b));
}

bool Same(const std::optional<std::vector<double>>& a, const std::optional<std::vector<double>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if (!Same((*a)[i], (*b)[i])) return false;
  return true;
}

// The stack with the corners beyond ring Radius set to 0, as a stack built
// only out to that ring holds it.
StarStack WithoutCorners(StarStack stack) {
  const int R = stack.Radius;
  for (int dy = -R; dy <= R; ++dy)
    for (int dx = -R; dx <= R; ++dx)
      if (Ghost::Ring(dx, dy) > R)
        stack.Values[static_cast<std::size_t>(dy + R) * static_cast<std::size_t>(stack.Size()) +
                     static_cast<std::size_t>(dx + R)] = 0;
  return stack;
}

// The figures of the stack's shape measures as the analysis stores them.
struct ShapeFigures {
  std::optional<std::vector<double>> signature;
  std::optional<double> signatureNoise;
  std::optional<double> tailShift, tailDx, tailDy;
};

ShapeFigures Shapes(const StarStack& stack, double fwhm) {
  ShapeFigures f{Ghost::Signature(stack, fwhm), Ghost::SignatureNoise(stack, fwhm), {}, {}, {}};
  if (const auto tail = Ghost::Tail(stack, fwhm)) {
    f.tailShift = tail->Shift;
    f.tailDx = RoundTo(tail->Dx, 2);
    f.tailDy = RoundTo(tail->Dy, 2);
  }
  return f;
}

struct RingCase {
  const char* name;
  double fwhm;
  bool offCentre;  // coma stars: the stack's peak 3 - 6 pixels off its centre
};

}  // namespace

TEST(ArtefactFieldTest, MeasuresOfTheAnalysisEqualThoseOfTheWholeStacks) {
  // The analysis leaves out the corners of the confirmation and streak stacks
  // (beyond their outer ring); every figure must be what the same measures
  // give on whole stacks. The coma rows put the artefact stack's peak pixels
  // off its centre, where the signature (F near 14) and the tail (F near 21)
  // read past the outer ring.
  const RingCase cases[] = {
      {"artefact-ghost.fits", 3, false},
      {"artefact-smear.fits", 3, false},
      {"artefact-streak.fits", 3, false},
      {"artefact-coma-14.fits", 14, true},
      {"artefact-coma-21.fits", 21, true},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame f = Load(c.name, c.fwhm);
    FrameResult fast = f.result;
    Ghost::MeasureArtefacts(f.image, f.stars, fast);
    Ghost::MeasureStreak(f.image, f.stars, fast);

    FrameResult plain = f.result;
    const double F = plain.StarFwhm();
    ASSERT_EQ(F, c.fwhm);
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
    const ShapeFigures shapes = Shapes(*stack, F);
    const auto wing = Ghost::WingShare(*stack, F);
    const std::optional<StarStack> wide = Ghost::Stack(f.image, f.stars, Ghost::kStreakRadius, 40, 0);
    ASSERT_TRUE(wide);
    const auto streak = Ghost::Streak(*wide, Ghost::kStreakRadius, F);

    EXPECT_TRUE(Same(fast.GhostStrength, plain.GhostStrength));
    EXPECT_EQ(fast.GhostDx, plain.GhostDx);
    EXPECT_EQ(fast.GhostDy, plain.GhostDy);
    ASSERT_TRUE(smear && wing && shapes.tailShift && streak);
    ASSERT_TRUE(fast.SmearEllip && fast.SmearNoise && fast.TailShift && fast.StreakExcess && fast.StreakZ);
    EXPECT_TRUE(Same(*fast.SmearEllip, smear->Ellipticity) && Same(fast.SmearAngle, smear->Angle) &&
                Same(*fast.SmearNoise, smear->Noise));
    // The signature is measured up to F = 43 / 3 only.
    EXPECT_EQ(shapes.signature.has_value(), c.fwhm < 14.4);
    EXPECT_TRUE(Same(fast.ShapeSignature, shapes.signature));
    EXPECT_TRUE(Same(fast.ShapeNoise, shapes.signatureNoise));
    EXPECT_TRUE(Same(fast.WingShare, wing));
    EXPECT_TRUE(Same(fast.TailShift, shapes.tailShift) && Same(fast.TailDx, *shapes.tailDx) &&
                Same(fast.TailDy, *shapes.tailDy));
    EXPECT_TRUE(Same(*fast.StreakExcess, streak->Excess) && Same(*fast.StreakZ, streak->Z) &&
                Same(fast.StreakDx, streak->Dx) && Same(fast.StreakDy, streak->Dy));
    EXPECT_EQ(fast.StreakLength, streak->Length);

    const StackPeak peak = Ghost::Peak(*stack);
    const double offset = std::hypot(peak.X, peak.Y);
    if (!c.offCentre) {
      EXPECT_LT(offset, 1);
      continue;
    }
    // The row does what it is for: the peak is well off the centre, and
    // without the corners the shape figures come out otherwise.
    EXPECT_GE(offset, 3);
    EXPECT_LE(offset, 6);
    const ShapeFigures cornerless = Shapes(WithoutCorners(*stack), F);
    EXPECT_FALSE(Same(cornerless.signature, shapes.signature) &&
                 Same(cornerless.signatureNoise, shapes.signatureNoise) &&
                 Same(cornerless.tailShift, shapes.tailShift) && Same(cornerless.tailDx, shapes.tailDx) &&
                 Same(cornerless.tailDy, shapes.tailDy));
  }
}

TEST(ArtefactFieldTest, ComaMovesTheLightCentreTowardsTheTail) {
  // The tails run towards 30 degrees, so the light centre lies that way of
  // the peak.
  const std::pair<const char*, double> frames[] = {{"artefact-coma-14.fits", 14.0}, {"artefact-coma-21.fits", 21.0}};
  for (const auto& [name, fwhm] : frames) {
    SCOPED_TRACE(name);
    const FrameResult r = MeasureAll(Load(name, fwhm));
    ASSERT_TRUE(r.TailShift);
    EXPECT_GT(*r.TailShift, 0.1);
    EXPECT_NEAR(std::atan2(r.TailDy, r.TailDx) * 180 / 3.141592653589793, 30, 10);
  }
}
