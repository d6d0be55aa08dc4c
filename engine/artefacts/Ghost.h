#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/image/FitsImage.h"
#include "engine/FrameResult.h"

namespace Brannic::Engine {

// A median stack of normalised star cut-outs: (2 Radius + 1)^2 float32
// values, the value for the offset (dx, dy) from the centre (dx along the
// columns, dy along the rows, each -Radius .. Radius) at index
// (dy + Radius) * Size() + (dx + Radius). Values are fractions of the stars'
// central amplitude above their background, so the centre is 1.
struct StarStack {
  int Radius = 0;
  std::vector<float> Values;

  int Size() const { return 2 * Radius + 1; }
  // Requires |dx| <= Radius and |dy| <= Radius.
  float At(int dx, int dy) const {
    return Values[static_cast<std::size_t>(dy + Radius) * static_cast<std::size_t>(Size()) +
                  static_cast<std::size_t>(dx + Radius)];
  }
};

// A faint copy of every star at one offset from it.
struct GhostCandidate {
  double Strength = 0;  // unsmoothed residual at the offset, 4 decimals
  int Dx = 0;           // column offset from the star, pixels
  int Dy = 0;           // row offset
};

// Elongation of the average star.
struct SmearResult {
  double Ellipticity = 0;  // 3 decimals
  double Angle = 0;        // degrees from +x towards +y, 0 .. 180, 1 decimal
  double Noise = 0;        // noise of the ellipticity, 4 decimals
};

// Offset of the average star's light centre from its peak.
struct TailResult {
  double Shift = 0;  // in star FWHMs, 3 decimals
  double Dx = 0;     // centroid offset from the peak, pixels, not rounded
  double Dy = 0;
};

// A straight ray of light running out from the average star.
struct StreakResult {
  double Excess = 0;  // brightest ray's mean above the median ray, 5 decimals
  double Z = 0;       // that excess in robust sigmas of the ray means, 1 decimal
  double Dx = 0;      // cosine of the ray's direction (x along the columns), 2 decimals
  double Dy = 0;      // sine (y down along the rows), 2 decimals
  int Length = 0;     // how far out the ray stays above the noise, pixels
};

// Sub-pixel peak of a stack, as offsets from its centre.
struct StackPeak {
  double X = 0;
  double Y = 0;
};

// Optical artefacts measured on median stacks of the brightest unsaturated
// stars: a ghost at a fixed offset, smear, tail, wing share, a shape
// signature, and (on a wider stack) a streak. A median over many stars shows
// what single stars are too faint or too noisy to show, while stray features
// of one star do not survive it.
//
// The "upper median" used throughout is Stats::UpperMedian. Unless said
// otherwise a measure takes a stack of radius kRadius and the frame's star
// FWHM in analysis pixels, and gives std::nullopt (not measured) for a stack
// of any other radius. All members are static and pure; any thread. Only
// Stack runs a data-parallel loop, whose result does not depend on
// scheduling.
class Ghost {
 public:
  static constexpr int kRadius = 45;          // the artefact stack: 91 x 91
  static constexpr int kStreakRadius = 128;   // the streak stack: 257 x 257
  static constexpr int kMinCutouts = 15;      // fewer cut-outs make no stack

  // The ring of an offset: sqrt(dx^2 + dy^2) rounded half to even.
  static int Ring(int dx, int dy);

  // The element-wise upper median of the cut-outs of the chosen stars:
  // unsaturated stars with radius < X < Width - radius - 1 and likewise in Y,
  // brightest Flux first (ties in list order), `skip` of them skipped and at
  // most `take` taken. A taken star whose central pixel (at its rounded
  // position) is not above its Background gives no cut-out but uses up its
  // place. std::nullopt when fewer than kMinCutouts cut-outs are made.
  static std::optional<StarStack> Stack(const FitsImage& image, std::span<const Star> stars, int radius, int take,
                                        int skip);

  // Radial profile: Radius + 1 levels, level k the upper median of the stack
  // values whose ring is k.
  static std::vector<float> Radial(const StarStack& stack);

  // Mean residual (stack minus profile at the ring) over the 3 x 3 block
  // around (dx, dy), counting only offsets inside the stack whose ring is at
  // most Radius; 0 when none counts. `profile` is Radial(stack).
  static double LeftoverAt(const StarStack& stack, int dx, int dy, std::span<const float> profile);

  // 1.4826 x the upper median of |LeftoverAt| on every second offset with
  // 4 <= r <= Radius - 1; 0 when there is none. Any radius.
  static double SmoothedNoise(const StarStack& stack);

  // 1.4826 x the upper median of |stack - profile| over the offsets with
  // min(3 F, 35) <= r <= Radius; 0 when there is none. Any radius.
  static double StackNoise(const StarStack& stack, double fwhm);

  // The strongest 3 x 3 residual peak of the annulus max(2.5 F, 4) <= r <= 44,
  // when it stands 5 robust sigmas above the others and the stack dips
  // between it and the star.
  static std::optional<GhostCandidate> Measure(const StarStack& stack, double fwhm);

  // Whether a candidate scales with the stars: the stack of the next fainter
  // stars (take 300, skip 60) shows at least half its leftover, is too noisy
  // to refute it, or cannot be built.
  static bool Confirmed(const FitsImage& image, std::span<const Star> stars, const StarStack& stack,
                        const GhostCandidate& candidate);

  // Second moments within min(2.5 F, 45) of the centre; none for F < 2.5.
  static std::optional<SmearResult> Smear(const StarStack& stack, double fwhm);

  // Parabolic sub-pixel peak around the greatest value within 3 pixels of the
  // centre. Needs a radius of at least 4.
  static StackPeak Peak(const StarStack& stack);

  // Light centroid within min(2.5 F, 41) of the peak; none for F < 2.5.
  static std::optional<TailResult> Tail(const StarStack& stack, double fwhm);

  // Share of the light above the ring 40 - 45 level that lies beyond 2 F (out
  // to min(6 F, 39)), 4 decimals; none for F < 2.5.
  static std::optional<double> WingShare(const StarStack& stack, double fwhm);

  // Twelve angular moments (m = 1, 2, 3, cosine then sine) of the rings
  // 1.0 - 1.75 F and 1.75 - 3.0 F around the peak, each 4 decimals; none for
  // F < 2.5 or 3 F > 43.
  static std::optional<std::vector<double>> Signature(const StarStack& stack, double fwhm);

  // Noise of the signature from StackNoise and the rings' sample counts, 4
  // decimals; none where Signature is none.
  static std::optional<double> SignatureNoise(const StarStack& stack, double fwhm);

  // The brightest of 180 rays (every 2 degrees) of the profile-subtracted
  // stack between max(3 F, 4) and radius - 1.5. `radius` must be the stack's
  // radius (any other gives none); none when F leaves less than 20 pixels of
  // ray or is not finite.
  static std::optional<StreakResult> Streak(const StarStack& stack, int radius, double fwhm);

  // The measures of the 91 x 91 stack of a frame, in the analysis order, with
  // result.StarFwhm() as F: the stack of the 60 brightest qualifying stars,
  // then the ghost (stored only when confirmed), smear, signature, signature
  // noise, wing share and tail (its offset to 2 decimals). Without a stack
  // nothing is stored; fields of a measure that gives nothing keep their
  // values.
  static void MeasureArtefacts(const FitsImage& image, std::span<const Star> stars, FrameResult& result);

  // The streak of a frame, with result.StarFwhm() as F: the 257 x 257 stack
  // of the 40 brightest qualifying stars and Streak on it. Without a stack or
  // a streak the fields keep their values.
  static void MeasureStreak(const FitsImage& image, std::span<const Star> stars, FrameResult& result);
};

}  // namespace Brannic::Engine
