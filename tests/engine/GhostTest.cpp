#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/artefacts/Ghost.h"
#include "engine/stats/Stats.h"
#include "engine/image/PixelBuffer.h"
#include "tests/engine/PlaneImage.h"

using namespace Brannic::Engine;
using Corvane::Test::FlatImage;
using Corvane::Test::PixelAt;

namespace {

constexpr float kSky = 100;

StarStack MakeStack(int radius, const std::function<double(int, int)>& value) {
  StarStack s;
  s.Radius = radius;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) s.Values.push_back(static_cast<float>(value(dx, dy)));
  return s;
}

// A Gaussian star of the given FWHM, stretched by `stretch` along the
// direction `angle` degrees (from +x towards +y), peak 1 at the centre.
double Core(double dx, double dy, double fwhm, double stretch = 1, double angle = 0) {
  const double a = angle * M_PI / 180;
  const double u = (dx * std::cos(a) + dy * std::sin(a)) / stretch;
  const double v = -dx * std::sin(a) + dy * std::cos(a);
  const double sigma = fwhm / 2.3548200450309493;
  return std::exp(-(u * u + v * v) / (2 * sigma * sigma));
}

// Deterministic noise in [-amplitude, amplitude), the same for every run.
double Noise(int dx, int dy, double amplitude) {
  std::uint32_t h = static_cast<std::uint32_t>(dx) * 73856093u ^ static_cast<std::uint32_t>(dy) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return amplitude * (2.0 * (h % 100000) / 100000.0 - 1.0);
}

// A frame of sky kSky with a single-pixel "star" of the given amplitude at
// each position; the pixel right of star i holds (i + 1) / 16 of its
// amplitude, so each star's cut-out differs at the offset (1, 0).
struct StarFrame {
  FitsImage image = FlatImage(300, 300, kSky);
  std::vector<Star> stars;

  void Add(int x, int y, float amplitude, double flux) {
    const int i = static_cast<int>(stars.size());
    PixelAt(image, x, y) = kSky + amplitude;
    PixelAt(image, x + 1, y) = kSky + amplitude * static_cast<float>(i + 1) / 16;
    Star s;
    s.X = x + 0.2;
    s.Y = y - 0.3;
    s.Flux = flux;
    s.Background = kSky;
    stars.push_back(s);
  }
};

// 16 stars on a 4 x 4 grid inside the 45-pixel margin, brightest first.
StarFrame SixteenStars() {
  StarFrame f;
  for (int i = 0; i < 16; ++i) f.Add(60 + 50 * (i % 4), 60 + 50 * (i / 4), 1000, 1e5 - i);
  return f;
}

}  // namespace

TEST(GhostStackTest, ElementsAreUpperMediansOfTheCutOuts) {
  const StarFrame f = SixteenStars();
  const std::optional<StarStack> stack = Ghost::Stack(f.image, f.stars, Ghost::kRadius, 60, 0);
  ASSERT_TRUE(stack);
  ASSERT_EQ(stack->Values.size(), 91u * 91u);
  EXPECT_EQ(stack->At(0, 0), 1.0f);
  EXPECT_EQ(stack->At(-5, 7), 0.0f);
  // Sixteen cut-outs hold (i + 1) / 16 at (1, 0): the upper median is the one
  // of star 8, not the mean of stars 7 and 8.
  const float a = 1000;
  const float expected = ((kSky + a * 9.0f / 16) - kSky) / a;
  EXPECT_EQ(stack->At(1, 0), expected);
}

TEST(GhostStackTest, MediansHaveTheBitsOfTheSelection) {
  // Cut-outs full of ties: +0 beside -0, NaNs of two payloads, a few whole
  // numbers. Every stack element must carry the very bits Stats::UpperMedian
  // picks from the cut-outs in brightness order, for a few stars and for
  // many.
  const float nanA = std::bit_cast<float>(0x7fc00001u);
  const float nanB = std::bit_cast<float>(0x7fc00002u);
  const float choices[] = {0.0f, -0.0f, 1.0f, 2.0f, -1.0f, nanA, nanB};
  for (const int count : {20, 70}) {
    SCOPED_TRACE(testing::Message() << count << " stars");
    FitsImage image = FlatImage(300, 300, 0);
    std::uint32_t h = 12345;
    for (float& v : image.Pixels) {
      h = h * 1664525u + 1013904223u;
      v = choices[(h >> 16) % 7];
    }
    const int radius = 6;
    std::vector<Star> stars;
    for (int i = 0; i < count; ++i) {
      Star s;
      s.X = 10 + 20 * (i % 14);
      s.Y = 10 + 20 * (i / 14);
      s.Flux = 1000 - i;  // list order is brightness order
      s.Background = 0;
      PixelAt(image, static_cast<int>(s.X), static_cast<int>(s.Y)) = 4;  // the amplitude
      stars.push_back(s);
    }
    const std::optional<StarStack> stack = Ghost::Stack(image, stars, radius, count, 0);
    ASSERT_TRUE(stack);
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        std::vector<double> column;
        for (const Star& s : stars)
          column.push_back((PixelAt(image, static_cast<int>(s.X) + dx, static_cast<int>(s.Y) + dy) - 0.0f) / 4.0f);
        const auto expected = static_cast<float>(Stats::UpperMedian(column.data(), column.size()));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(stack->At(dx, dy)), std::bit_cast<std::uint32_t>(expected))
            << dx << ", " << dy;
      }
    }
  }
}

TEST(GhostStackTest, RadialProfileKeepsTheBitsOfThePlainSelection) {
  // Each level must be the very value Stats::UpperMedian picks from its
  // ring's values in row order, rings by Ghost::Ring: on smooth values, on
  // values full of ties (+0 beside -0, NaNs of two payloads, whole numbers),
  // and on a ring of +0 ties only, out to the streak stack's radius.
  const float nanA = std::bit_cast<float>(0x7fc00001u);
  const float nanB = std::bit_cast<float>(0x7fc00002u);
  const float choices[] = {0.0f, -0.0f, 1.0f, 2.0f, -1.0f, nanA, nanB};
  for (const int radius : {6, 45, Ghost::kStreakRadius}) {
    for (const int kind : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "radius " << radius << ", kind " << kind);
      std::uint32_t h = 777;
      const StarStack stack = MakeStack(radius, [&](int dx, int dy) -> double {
        h = h * 1664525u + 1013904223u;
        if (kind == 0) return Core(dx, dy, 4) + Noise(dx, dy, 0.01);
        if (kind == 1) return choices[(h >> 16) % 7];
        return (h >> 16) % 3 == 0 ? 0.0 : ((h >> 16) % 3 == 1 ? 1.0 : -1.0);
      });
      const std::vector<float> profile = Ghost::Radial(stack);
      ASSERT_EQ(profile.size(), static_cast<std::size_t>(radius) + 1);
      for (int k = 0; k <= radius; ++k) {
        std::vector<double> ring;
        for (int dy = -radius; dy <= radius; ++dy)
          for (int dx = -radius; dx <= radius; ++dx)
            if (Ghost::Ring(dx, dy) == k) ring.push_back(stack.At(dx, dy));
        const auto expected = static_cast<float>(Stats::UpperMedian(ring.data(), ring.size()));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(profile[static_cast<std::size_t>(k)]),
                  std::bit_cast<std::uint32_t>(expected))
            << "ring " << k;
      }
    }
  }
}

TEST(GhostStackTest, WhichStarsMakeCutOuts) {
  struct Row {
    const char* name;
    std::function<void(StarFrame&)> change;
    int take, skip;
    bool stack;
  };
  const Row rows[] = {
      {"sixteen", [](StarFrame&) {}, 60, 0, true},
      {"fifteen taken", [](StarFrame&) {}, 15, 0, true},
      {"fourteen taken", [](StarFrame&) {}, 14, 0, false},
      {"two skipped", [](StarFrame&) {}, 60, 2, false},
      {"one saturated", [](StarFrame& f) { f.stars[3].Saturated = true; }, 60, 0, true},
      {"two saturated", [](StarFrame& f) { f.stars[3].Saturated = f.stars[9].Saturated = true; }, 60, 0, false},
      // A centre not above its background makes no cut-out but still takes
      // one of the places: the 15 brightest then give 14.
      {"flat centre", [](StarFrame& f) { f.stars[0].Background = kSky + 1000; }, 15, 0, false},
      {"flat centre, all taken", [](StarFrame& f) { f.stars[0].Background = kSky + 1000; }, 60, 0, true},
      // The margin test is strict: X must be above 45 and below 300 - 46.
      {"on the margin", [](StarFrame& f) { f.stars[0].X = 45; f.stars[1].Y = 254; }, 60, 0, false},
      {"NaN position", [](StarFrame& f) { f.stars[0].X = std::nan(""); f.stars[1].X = std::nan(""); }, 60, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StarFrame f = SixteenStars();
    row.change(f);
    EXPECT_EQ(Ghost::Stack(f.image, f.stars, Ghost::kRadius, row.take, row.skip).has_value(), row.stack);
  }
}

TEST(GhostStackTest, EqualFluxesKeepTheListOrderAndNaNFluxesGoLast) {
  // Fifteen of sixteen places: which star is left out shows at (1, 0),
  // where star i holds (i + 1) / 16.
  struct Row {
    const char* name;
    std::function<void(StarFrame&)> change;
    float eighth;  // the (1, 0) value in sixteenths
  };
  const Row rows[] = {
      {"all equal: the last is left out", [](StarFrame& f) { for (Star& s : f.stars) s.Flux = 5; }, 8},
      {"first NaN: it is left out",
       [](StarFrame& f) {
         for (Star& s : f.stars) s.Flux = 5;
         f.stars[0].Flux = std::nan("");
       },
       9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StarFrame f = SixteenStars();
    row.change(f);
    const std::optional<StarStack> stack = Ghost::Stack(f.image, f.stars, Ghost::kRadius, 15, 0);
    ASSERT_TRUE(stack);
    const float a = 1000;
    EXPECT_EQ(stack->At(1, 0), ((kSky + a * row.eighth / 16) - kSky) / a);
  }
}

TEST(GhostStackTest, SaturatedStarsNeverEnterHoweverBright) {
  // A far brighter star whose neighbour pixel would move the median at (1, 0).
  StarFrame f = SixteenStars();
  f.Add(135, 135, 60000, 1e9);
  PixelAt(f.image, 136, 135) = kSky;
  f.stars.back().Saturated = true;
  const std::vector<Star> without(f.stars.begin(), f.stars.end() - 1);
  const std::optional<StarStack> plain = Ghost::Stack(f.image, without, Ghost::kRadius, 60, 0);
  const std::optional<StarStack> with = Ghost::Stack(f.image, f.stars, Ghost::kRadius, 60, 0);
  ASSERT_TRUE(plain && with);
  EXPECT_EQ(plain->Values, with->Values);
  f.stars.back().Saturated = false;
  EXPECT_NE(Ghost::Stack(f.image, f.stars, Ghost::kRadius, 60, 0)->Values, plain->Values);
}

TEST(GhostStackTest, FewerThanFifteenStarsLeaveEveryFigureAtItsDefault) {
  // Gaussian stars of FWHM 4, so every measure would have something to say.
  auto frame = [](int count) {
    StarFrame f;
    for (int i = 0; i < count; ++i) {
      const int x = 60 + 50 * (i % 4), y = 60 + 50 * (i / 4);
      for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) PixelAt(f.image, x + dx, y + dy) += 1000 * static_cast<float>(Core(dx, dy, 4));
      Star s;
      s.X = x;
      s.Y = y;
      s.Flux = 1e5;
      s.Background = kSky;
      f.stars.push_back(s);
    }
    return f;
  };
  for (const int count : {14, 15}) {
    SCOPED_TRACE(count);
    const StarFrame f = frame(count);
    FrameResult r;
    r.MedianFwhm = 4;
    Ghost::MeasureArtefacts(f.image, f.stars, r);
    Ghost::MeasureStreak(f.image, f.stars, r);
    const FrameResult blank;
    EXPECT_EQ(r.SmearEllip.has_value(), count == 15);
    EXPECT_EQ(r.TailShift.has_value(), count == 15);
    EXPECT_EQ(r.WingShare.has_value(), count == 15);
    EXPECT_EQ(r.ShapeSignature.has_value(), count == 15);
    EXPECT_EQ(r.ShapeNoise.has_value(), count == 15);
    if (count == 14) {
      EXPECT_FALSE(r.GhostStrength);
      EXPECT_EQ(r.GhostDx, blank.GhostDx);
      EXPECT_EQ(r.SmearAngle, blank.SmearAngle);
      EXPECT_EQ(r.TailDx, blank.TailDx);
      EXPECT_EQ(r.TailDy, blank.TailDy);
    }
    // A 300-pixel frame is too small for the 257 x 257 stack.
    EXPECT_FALSE(r.StreakExcess);
    EXPECT_FALSE(r.StreakZ);
    EXPECT_EQ(r.StreakDx, 0);
    EXPECT_EQ(r.StreakDy, 0);
    EXPECT_EQ(r.StreakLength, 0);
  }
}

TEST(GhostMeasureTest, FindsAGhostBesideTheStar) {
  // The stack of a frame whose stars each have a faint copy at (30, -12).
  const double fwhm = 4;
  const StarStack stack = MakeStack(Ghost::kRadius, [&](int dx, int dy) {
    return Core(dx, dy, fwhm) + 0.01 * Core(dx - 30, dy + 12, fwhm);
  });
  // Nearly every box mean is 0, so the spread is 0 and any positive box
  // passes the 5 sigma test.
  const std::optional<GhostCandidate> ghost = Ghost::Measure(stack, fwhm);
  ASSERT_TRUE(ghost);
  EXPECT_EQ(ghost->Dx, 30);
  EXPECT_EQ(ghost->Dy, -12);
  EXPECT_DOUBLE_EQ(ghost->Strength, 0.01);
  // Under 15 fainter stars make no confirming stack: the ghost stands.
  const StarFrame f = SixteenStars();
  EXPECT_TRUE(Ghost::Confirmed(f.image, f.stars, stack, *ghost));
}

TEST(GhostMeasureTest, FainterStarsMustShowTheGhostToo) {
  // The bright stars' stack shows a 3 x 3 copy at (30, -12), 1 % of the star.
  const StarStack bright = MakeStack(Ghost::kRadius, [](int dx, int dy) {
    return (dx == 0 && dy == 0 ? 1.0 : 0.0) + (std::abs(dx - 30) <= 1 && std::abs(dy + 12) <= 1 ? 0.01 : 0.0);
  });
  const GhostCandidate candidate{0.01, 30, -12};
  // 81 single-pixel stars: the 21 after the brightest 60 make the fainter
  // stack; with copies of their own they confirm the ghost, without they
  // (noise-free, so unable to hide it) refute it.
  for (const bool copies : {true, false}) {
    SCOPED_TRACE(copies ? "fainter stars with copies" : "fainter stars without");
    FitsImage image = FlatImage(1000, 1000, kSky);
    std::vector<Star> stars;
    for (int i = 0; i < 81; ++i) {
      const int x = 60 + 100 * (i % 9), y = 60 + 100 * (i / 9);
      PixelAt(image, x, y) = kSky + 1000;
      if (copies || i < 60) Corvane::Test::FillBlock(image, x + 29, y - 13, 3, 3, kSky + 10);
      Star s;
      s.X = x;
      s.Y = y;
      s.Flux = 1e6 - i;
      s.Background = kSky;
      stars.push_back(s);
    }
    EXPECT_EQ(Ghost::Confirmed(image, stars, bright, candidate), copies);
  }
}

TEST(GhostMeasureTest, RejectsWhatIsNoSeparateGhost) {
  const double fwhm = 4;
  struct Row {
    const char* name;
    std::function<double(int, int)> extra;
  };
  const Row rows[] = {
      // Values that depend on the ring alone leave no residual at all.
      {"residuals all zero", [](int, int) { return 0.0; }},
      // A bright wing from the star out to (30, -12): no dip between them.
      {"a wing running out from the star",
       [](int dx, int dy) {
         const double along = (dx * 30.0 - dy * 12.0) / std::hypot(30.0, 12.0);
         const double across = (dx * 12.0 + dy * 30.0) / std::hypot(30.0, 12.0);
         return along >= 0 && along <= 33 && std::abs(across) <= 2.0 ? 0.01 : 0.0;
       }},
      // A dark spot is no ghost: the largest box mean is not above 0.
      {"a dark spot", [](int dx, int dy) { return dx == 20 && dy == 20 ? -0.05 : 0.0; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const StarStack stack = MakeStack(Ghost::kRadius, [&](int dx, int dy) {
      return Core(Ghost::Ring(dx, dy), 0, fwhm) + row.extra(dx, dy);
    });
    EXPECT_FALSE(Ghost::Measure(stack, fwhm));
  }
}

TEST(GhostMeasureTest, SmearAngleFollowsTheStretch) {
  struct Row {
    const char* name;
    double stretch, angle;
    double ellipticity, expectedAngle;  // ellipticity < 0: only "above 0.05"
  };
  const Row rows[] = {
      {"round", 1, 0, 0, 0},
      {"along x", 1.5, 0, -1, 0},
      {"along y", 1.5, 90, -1, 90},
      {"towards +x +y", 1.5, 45, -1, 45},
      {"towards +x -y", 1.5, 135, -1, 135},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const StarStack stack = MakeStack(Ghost::kRadius, [&](int dx, int dy) { return Core(dx, dy, 4, row.stretch, row.angle); });
    const std::optional<SmearResult> smear = Ghost::Smear(stack, 4);
    ASSERT_TRUE(smear);
    if (row.ellipticity >= 0) {
      EXPECT_EQ(smear->Ellipticity, row.ellipticity);
    } else {
      EXPECT_GT(smear->Ellipticity, 0.05);
      EXPECT_EQ(smear->Angle, row.expectedAngle);
    }
  }
}

TEST(GhostMeasureTest, FwhmGatesOfTheShapeMeasures) {
  const StarStack stack = MakeStack(Ghost::kRadius, [](int dx, int dy) {
    return Core(dx, dy, 5) + 0.01 * Core(dx - 30, dy + 12, 5) + 0.001 + Noise(dx, dy, 0.0005);
  });
  struct Row {
    double fwhm;
    bool shapes, signature;
  };
  for (const Row& row : {Row{2.4, false, false}, Row{2.5, true, true}, Row{14.33, true, true}, Row{14.4, true, false}}) {
    SCOPED_TRACE(row.fwhm);
    EXPECT_EQ(Ghost::Smear(stack, row.fwhm).has_value(), row.shapes);
    EXPECT_EQ(Ghost::Tail(stack, row.fwhm).has_value(), row.shapes);
    EXPECT_EQ(Ghost::WingShare(stack, row.fwhm).has_value(), row.shapes);
    EXPECT_EQ(Ghost::Signature(stack, row.fwhm).has_value(), row.signature);
    EXPECT_EQ(Ghost::SignatureNoise(stack, row.fwhm).has_value(), row.signature);
  }
  // The ghost search has no such gate.
  const std::optional<GhostCandidate> ghost = Ghost::Measure(stack, 2.4);
  ASSERT_TRUE(ghost);
  EXPECT_EQ(ghost->Dx, 30);
  EXPECT_EQ(ghost->Dy, -12);
}

TEST(GhostMeasureTest, TailPointsToTheLightCentre) {
  const StarStack round = MakeStack(Ghost::kRadius, [](int dx, int dy) { return Core(dx, dy, 4); });
  const std::optional<TailResult> none = Ghost::Tail(round, 4);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Shift, 0);
  // A faint tail towards -x moves the light centre that way, not the peak.
  const StarStack tailed = MakeStack(Ghost::kRadius, [](int dx, int dy) {
    return Core(dx, dy, 4) + (dx <= -3 && dx >= -8 && std::abs(dy) <= 1 ? 0.1 : 0.0);
  });
  const std::optional<TailResult> tail = Ghost::Tail(tailed, 4);
  ASSERT_TRUE(tail);
  EXPECT_GT(tail->Shift, 0.05);
  EXPECT_LT(tail->Dx, -0.2);
  EXPECT_NEAR(tail->Dy, 0, 1e-9);
}

TEST(GhostMeasureTest, WingShareIsNeverNegative) {
  // Wings that fall below the far (ring 40 - 45) level give a share of 0.
  const StarStack stack = MakeStack(Ghost::kRadius, [](int dx, int dy) {
    return Core(dx, dy, 4) + (Ghost::Ring(dx, dy) >= 40 ? 0.001 : 0.0);
  });
  EXPECT_EQ(Ghost::WingShare(stack, 4), 0.0);
  // Light beyond 2 FWHM gives a positive share.
  const StarStack winged = MakeStack(Ghost::kRadius, [](int dx, int dy) {
    const double r = std::hypot(dx, dy);
    return Core(dx, dy, 4) + (r > 9 && r < 20 ? 0.004 : 0.0);
  });
  EXPECT_GT(*Ghost::WingShare(winged, 4), 0.1);
}

TEST(GhostMeasureTest, SignatureOfARoundStarIsZero) {
  const StarStack stack = MakeStack(Ghost::kRadius, [](int dx, int dy) { return Core(dx, dy, 6) + 0.001; });
  const std::optional<std::vector<double>> signature = Ghost::Signature(stack, 6);
  ASSERT_TRUE(signature);
  ASSERT_EQ(signature->size(), 12u);
  for (double v : *signature) EXPECT_EQ(v + 0.0, 0.0);
  // Extra light on the +x side of the inner ring shows in its first cosine
  // moment, and in no moment of the outer ring.
  const StarStack lopsided = MakeStack(Ghost::kRadius, [](int dx, int dy) {
    const double r = std::hypot(dx, dy);
    return Core(dx, dy, 6) + 0.001 + (dx > 0 && r > 7.2 && r < 9 ? 0.05 : 0.0);
  });
  const std::optional<std::vector<double>> shifted = Ghost::Signature(lopsided, 6);
  ASSERT_TRUE(shifted);
  EXPECT_GT((*shifted)[0], 0.01);
  EXPECT_EQ((*shifted)[6] + 0.0, 0.0);
  // The stack without noise has no signature noise.
  EXPECT_EQ(Ghost::SignatureNoise(stack, 6), 0.0);
}

TEST(StreakTest, FwhmLimitsTheRays) {
  const StarStack stack = MakeStack(Ghost::kStreakRadius, [](int dx, int dy) { return Core(dx, dy, 3) + Noise(dx, dy, 0.001); });
  // F = 34: rays from 102 to 126.5 (24.5 pixels); F = 36: 108 to 126.5.
  EXPECT_TRUE(Ghost::Streak(stack, Ghost::kStreakRadius, 34));
  EXPECT_FALSE(Ghost::Streak(stack, Ghost::kStreakRadius, 36));
  EXPECT_FALSE(Ghost::Streak(stack, Ghost::kStreakRadius + 1, 3));
}

TEST(StreakTest, RoundStackHasNoExcess) {
  // A core that ends well inside the rays' inner radius (9): every ray mean
  // is exactly 0.
  const StarStack stack = MakeStack(Ghost::kStreakRadius, [](int dx, int dy) {
    return std::hypot(dx, dy) <= 6 ? Core(dx, dy, 3) : 0.0;
  });
  const std::optional<StreakResult> streak = Ghost::Streak(stack, Ghost::kStreakRadius, 3);
  ASSERT_TRUE(streak);
  EXPECT_EQ(streak->Excess, 0.0);
  EXPECT_EQ(streak->Z, 0.0);
  EXPECT_EQ(streak->Dx, 1.0);
  EXPECT_EQ(streak->Dy, 0.0);
  // Without noise every stretch passes: the last one, 121 to 126, ends at 126.
  EXPECT_EQ(streak->Length, 126);
}

TEST(StreakTest, RayUpTheImage) {
  // A ray towards smaller row numbers, 0.01 bright, out to 90 pixels, over
  // noise of about 0.0006 (robust sigma).
  const StarStack stack = MakeStack(Ghost::kStreakRadius, [](int dx, int dy) {
    const double ray = (dy <= 0 && dy >= -90 && std::abs(dx) <= 1) ? 0.01 : 0.0;
    return Core(dx, dy, 3) + ray + Noise(dx, dy, 0.001);
  });
  const std::optional<StreakResult> streak = Ghost::Streak(stack, Ghost::kStreakRadius, 3);
  ASSERT_TRUE(streak);
  EXPECT_EQ(streak->Dx + 0.0, 0.0);
  EXPECT_EQ(streak->Dy, -1.0);
  EXPECT_GT(streak->Z, 10);
  // The ray ends at 90; the last stretch that passes the noise test starts
  // there, since one pixel of 0.01 lifts a five-pixel mean above 3 standard
  // errors (0.001).
  EXPECT_EQ(streak->Length, 95);
}
