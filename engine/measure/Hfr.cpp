#include "engine/measure/Hfr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <vector>

#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

// Window radius limits in pixels: small stars still get a ring of sky, and
// bloated ones cannot make the window (and the profile) grow without bound.
constexpr int kMinRadius = 4;
constexpr int kMaxRadius = 40;
// Diameter assumed for a star without one.
constexpr double kDefaultDiameter = 3;
// Profile bins are half a pixel wide, so 2R + 1 bins cover radius 0 .. R.
constexpr int kMaxBins = 2 * kMaxRadius + 1;
// Columns of one row of the window.
constexpr std::size_t kMaxWindow = 2 * kMaxRadius + 8;

// Bins and the radius test from the squared distance, without a square root
// per pixel. A pixel's bin is floor(2 sqrt(d2)) with the correctly rounded
// root, which is floor(sqrt(q)) for q = 4 d2 (exact: scaling by four commutes
// with rounding). Rounding the root is monotone, so sqrt(q) >= j exactly when
// q is at least the least double whose root reaches j (j^2 or the double just
// below it). With m = floor(q), below 2^14 in a window, and s = floor(sqrt(m))
// from a table of whole numbers: s^2 <= q < (s + 1)^2, so the bin is s, or
// s + 1 when q reaches the threshold of s + 1. Likewise a pixel lies within
// the radius R exactly when q is at most the largest double whose root does
// not exceed 2R.
struct RootTables {
  static constexpr std::int32_t kLargestWhole = 16383;
  // The indices of pixels left out: their "roots" are spare bins, eight of
  // them taken in turn (adding to one bin would make each addition wait for
  // the one before), and their threshold test (against a q of 0) fails.
  static constexpr std::int32_t kLeftOut = kLargestWhole + 1;
  static constexpr std::int32_t kSpares = 8;
  std::array<std::uint8_t, kLeftOut + kSpares> root{};
  std::array<double, 130> threshold{};  // the least q with sqrt(q) >= j

  RootTables() {
    for (std::int32_t m = 0; m <= kLargestWhole; ++m) {
      std::int32_t r = static_cast<std::int32_t>(std::sqrt(static_cast<double>(m)));
      while (r * r > m) --r;
      while ((r + 1) * (r + 1) <= m) ++r;
      root[static_cast<std::size_t>(m)] = static_cast<std::uint8_t>(r);
    }
    for (std::int32_t k = 0; k < kSpares; ++k)
      root[static_cast<std::size_t>(kLeftOut + k)] = static_cast<std::uint8_t>(kMaxBins + k);
    for (std::size_t j = 0; j < threshold.size(); ++j) {
      double q = static_cast<double>(j) * static_cast<double>(j);
      while (q > 0 && std::sqrt(std::nextafter(q, 0.0)) >= static_cast<double>(j)) q = std::nextafter(q, 0.0);
      threshold[j] = q;
    }
  }
};

const RootTables& Roots() {
  static const RootTables tables;
  return tables;
}

// The largest q whose root does not exceed 2R.
double WithinLimit(int radius) {
  double q = 4.0 * radius * radius;
  while (std::sqrt(std::nextafter(q, INFINITY)) <= 2 * radius) q = std::nextafter(q, INFINITY);
  return q;
}

// 2^23: a float of at least this has no fraction bits left.
constexpr float kWholeShift = 8388608.0f;

// Whether the background is a multiple of 1/256 below 2^24 in magnitude.
// Then a whole-number pixel below 2^23 less the background is a multiple of
// 1/256 below 2^25, and any sum of a window's worth of such values (fewer than
// 2^13) is exact in double: the same bits in any order of summation.
bool FixedPointBackground(double background) {
  const double scaled = std::fabs(background) * 256;
  constexpr double kShift = 4503599627370496.0;  // 2^52
  return scaled < 4294967296.0 && (scaled + kShift) - kShift == scaled;
}

// The window of a star: rows y0 .. y1 and columns x0 .. x1, empty when
// x0 > x1 or y0 > y1.
struct Window {
  int radius = 0;
  double x0 = 1, x1 = 0, y0 = 1, y1 = 0;
};

Window WindowOf(const FitsImage& image, const Star& star) {
  Window w;
  const double diameter = star.Diameter > 0 ? star.Diameter : kDefaultDiameter;
  w.radius = static_cast<int>(std::clamp(std::ceil(3 * diameter), double{kMinRadius}, double{kMaxRadius}));
  // Bounds in double first, so a centre far outside the frame cannot
  // overflow the conversion to int.
  const double tx = std::trunc(star.X);
  const double ty = std::trunc(star.Y);
  w.x0 = std::max(0.0, tx - w.radius);
  w.x1 = std::min(image.Width - 1.0, tx + w.radius);
  w.y0 = std::max(0.0, ty - w.radius);
  w.y1 = std::min(image.Height - 1.0, ty + w.radius);
  return w;
}

// One star's HFR; built twice below (any x86-64, and AVX2 where the vectorised
// pass runs twice as wide). IEEE operations only, no fused ones, so
// both builds give the same bits. `next`, when given, is the star measured
// after this one: its window is asked of the memory while this one is walked.
__attribute__((always_inline)) inline double MeasureStarIn(const FitsImage& image, const Star& star,
                                                           double skyLevel, const Star* next) {
  const std::span<const float> plane = image.Plane();
  if (!std::isfinite(star.X) || !std::isfinite(star.Y) || image.Width == 0 || image.Height == 0) return 0;
  const double background = star.Background > 0 ? star.Background : skyLevel;
  const Window window = WindowOf(image, star);
  const int radius = window.radius;
  const double x0 = window.x0;
  const double x1 = window.x1;
  const double y0 = window.y0;
  const double y1 = window.y1;
  if (x0 > x1 || y0 > y1) return 0;

  // The next window's rows, spread over this window's rows: each row here
  // asks for a share of them, so they arrive meanwhile without a burst of
  // requests stalling the walk.
  Window ahead;
  if (next != nullptr && std::isfinite(next->X) && std::isfinite(next->Y)) ahead = WindowOf(image, *next);
  const int rowsHere = static_cast<int>(y1) - static_cast<int>(y0) + 1;
  const int rowsAhead = ahead.y0 <= ahead.y1 && ahead.x0 <= ahead.x1
                            ? static_cast<int>(ahead.y1) - static_cast<int>(ahead.y0) + 1
                            : 0;
  // The share of each row: rows ahead per row here, in whole rows carried
  // over without a division.
  int aheadAsked = 0;
  int aheadCarry = 0;
  auto prefetch = [&] {
    constexpr int kLine = 16;  // floats in a cache line
    aheadCarry += rowsAhead;
    int to = aheadAsked;
    while (aheadCarry >= rowsHere) {
      aheadCarry -= rowsHere;
      ++to;
    }
    for (int j = aheadAsked; j < to; ++j) {
      const float* row = plane.data() + static_cast<std::size_t>(static_cast<int>(ahead.y0) + j) *
                                            static_cast<std::size_t>(image.Width);
      const int last = static_cast<int>(ahead.x1);
      for (int x = static_cast<int>(ahead.x0); x < last + kLine; x += kLine)
        __builtin_prefetch(row + std::min(x, last));
    }
    aheadAsked = to;
  };

  // Each row goes in passes: the bins and values of the columns that can lie
  // within the radius (a loop the compiler vectorises), then the pixels that
  // count, added to their bins and the total.
  //
  // While every pixel so far was a whole number (below 2^23) and the
  // background a multiple of 1/256, every sum is exact and its order free:
  // each pixel is added, zero when it does not count, to one of four copies
  // of the bins and of the total in turn, with no chain of additions waiting
  // on the one before. From the first row with another value on, the copies
  // are folded (exactly, so into the very sums an ordered walk has so far)
  // and the pixels that count are gathered without branches (whether a sky
  // pixel is above its background is a coin toss no branch predictor wins)
  // and added in the order of the columns, as one walk over the window adds
  // them.
  std::array<double, kMaxBins> bins{};
  double total = 0;
  bool exact = FixedPointBackground(background);
  // Four copies of the bins, each with a spare bin for pixels left out.
  std::array<std::array<double, kMaxBins + RootTables::kSpares>, 4> binCopies{};
  std::array<double, 4> totalCopies{};
  auto fold = [&] {
    for (std::size_t j = 0; j < bins.size(); ++j)
      bins[j] = (binCopies[0][j] + binCopies[1][j]) + (binCopies[2][j] + binCopies[3][j]);
    total = (totalCopies[0] + totalCopies[1]) + (totalCopies[2] + totalCopies[3]);
  };

  const double withinQ = WithinLimit(radius);
  // The squared column distances, once for every row: columns x0 - 7 ..
  // x1 + 7 within the frame cover every block below.
  const int base = std::max(0, static_cast<int>(x0) - 7);
  const int top = std::min(image.Width - 1, static_cast<int>(x1) + 7);
  std::array<double, kMaxWindow + 16> dx2;
  for (int x = base; x <= top; ++x) {
    const double dx = x - star.X;
    dx2[static_cast<std::size_t>(x - base)] = dx * dx;
  }
  const RootTables& roots = Roots();
  std::array<double, kMaxWindow> fourSquared;
  std::array<std::int32_t, kMaxWindow> whole4;
  std::array<double, kMaxWindow> value;
  std::array<std::uint32_t, kMaxWindow> takenBin;
  std::array<double, kMaxWindow> takenValue;
  // A pixel more than R + 1/64 from the centre is beyond the radius,
  // whatever the rounding of the distance (its errors are far below that).
  constexpr double kMargin = 1.0 / 64;
  const double reach = radius + kMargin;
  for (int y = static_cast<int>(y0); y <= static_cast<int>(y1); ++y) {
    if (rowsAhead > 0) prefetch();
    const double dy = y - star.Y;
    if (std::fabs(dy) > reach) continue;
    const double halfWidth = std::sqrt(reach * reach - dy * dy) + kMargin;
    const int xs = static_cast<int>(std::max(x0, std::ceil(star.X - halfWidth)));
    const int xe = static_cast<int>(std::min(x1, std::floor(star.X + halfWidth)));
    if (xs > xe) continue;
    // The columns go in whole blocks of eight where the frame is wide
    // enough, moved left at its right edge: the vectorised pass then needs
    // no slow tail. The columns added lie outside the window, more than R
    // (and less than 50) pixels from the centre, so they never count.
    const int padded = (xe - xs + 8) & ~7;
    const bool blocks = padded <= image.Width;
    const int first = blocks ? std::min(xs, image.Width - padded) : xs;
    const int count = blocks ? padded : xe - xs + 1;
    const float* row = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width) + first;
    const double dy2 = dy * dy;
    std::int32_t whole = 1;
    // Beyond the radius, or not above the background: left out, by masks
    // (whether a sky pixel is above its background is a coin toss no branch
    // predictor wins), with the value 0 and the spare bin. A NaN value is
    // taken, and makes the total NaN as it should. A loop the compiler
    // vectorises.
    for (int i = 0; i < count; ++i) {
      const auto j = static_cast<std::size_t>(i);
      const double q = 4 * (dx2[static_cast<std::size_t>(first - base + i)] + dy2);
      // q is below 4 x 50^2 here: the conversion is safe.
      const std::int32_t m = std::min(static_cast<std::int32_t>(q), RootTables::kLargestWhole);
      const float p = row[i];
      const float a = std::fabs(p);
      // Adding 2^23 rounds a magnitude below it to a whole number; taking it
      // away again gives the magnitude back exactly when it was whole. NaN
      // fails both tests.
      whole &= (a < kWholeShift) & ((a + kWholeShift) - kWholeShift == a) ? 1 : 0;
      const double v = p - background;
      const std::int32_t within = q <= withinQ;
      const std::int32_t above = !(v <= 0);
      const std::int32_t taken = within & above;
      const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(taken);
      const std::int32_t spare = RootTables::kLeftOut + (i & (RootTables::kSpares - 1));
      whole4[j] = spare + ((m - spare) & -taken);
      fourSquared[j] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(q) & mask);
      value[j] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & mask);
    }
    auto binOf = [&](std::size_t j) {
      const std::uint32_t s = roots.root[static_cast<std::size_t>(whole4[j])];
      return s + (fourSquared[j] >= roots.threshold[s + 1] ? 1u : 0u);
    };
    if (exact && whole != 0) {
      // The bins first, so that the additions below know their addresses
      // at once and need not wait for the table look-ups.
      for (int i = 0; i < count; ++i) takenBin[static_cast<std::size_t>(i)] = binOf(static_cast<std::size_t>(i));
      std::array<double, 4> sums{};
      auto add = [&](int at, std::size_t copy) {
        const auto j = static_cast<std::size_t>(at);
        binCopies[copy][takenBin[j]] += value[j];
        sums[copy] += value[j];
      };
      int i = 0;
      for (; i + 4 <= count; i += 4) {
        add(i, 0);
        add(i + 1, 1);
        add(i + 2, 2);
        add(i + 3, 3);
      }
      for (std::size_t copy = 0; i < count; ++i, ++copy) add(i, copy);
      for (std::size_t copy = 0; copy < 4; ++copy) totalCopies[copy] += sums[copy];
      continue;
    }
    if (exact) {
      fold();
      exact = false;
    }
    std::size_t taken = 0;
    for (int i = 0; i < count; ++i) {
      const auto j = static_cast<std::size_t>(i);
      takenBin[taken] = binOf(j);
      takenValue[taken] = value[j];
      // A pixel counts when its masked value is not +0: a value taken is
      // above 0 or NaN.
      taken += std::bit_cast<std::uint64_t>(value[j]) != 0 ? 1 : 0;
    }
    for (std::size_t j = 0; j < taken; ++j) {
      bins[takenBin[j]] += takenValue[j];
      total += takenValue[j];
    }
  }
  if (exact) fold();
  if (!(total > 0)) return 0;

  const double half = total / 2;
  double before = 0;
  for (int j = 0; j <= 2 * radius; ++j) {
    const double b = bins[static_cast<std::size_t>(j)];
    if (before + b >= half) {
      const double f = b > 0 ? (half - before) / b : 0;
      return (j + f) / 2;
    }
    before += b;
  }
  // The bins add up to the total, so the walk ends above; rounding alone could
  // only get here, and then the star is treated as not measurable.
  return 0;
}

double MeasureStarAnyCpu(const FitsImage& image, const Star& star, double skyLevel, const Star* next) {
  return MeasureStarIn(image, star, skyLevel, next);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) double MeasureStarAvx2(const FitsImage& image, const Star& star, double skyLevel,
                                                       const Star* next) {
  return MeasureStarIn(image, star, skyLevel, next);
}
#endif

double MeasureStarBefore(const FitsImage& image, const Star& star, double skyLevel, const Star* next) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return MeasureStarAvx2(image, star, skyLevel, next);
#endif
  return MeasureStarAnyCpu(image, star, skyLevel, next);
}

// Whether the frame's figures measure `star`.
bool Counts(const Star& star, double medianDiameter) {
  if (star.Saturated) return false;
  // Blends and noise blobs sit far from the typical size; a star exactly at
  // half or twice the median is kept.
  return !(medianDiameter > 0 && (star.Diameter < 0.5 * medianDiameter || star.Diameter > 2 * medianDiameter));
}

}  // namespace

double Hfr::MeasureStar(const FitsImage& image, const Star& star, double skyLevel) {
  return MeasureStarBefore(image, star, skyLevel, nullptr);
}

HfrResult Hfr::Measure(const FitsImage& image, std::span<const Star> stars, double skyLevel, double medianDiameter) {
  std::vector<double> kept;
  std::size_t s = 0;
  while (s < stars.size() && !Counts(stars[s], medianDiameter)) ++s;
  while (s < stars.size()) {
    std::size_t following = s + 1;
    while (following < stars.size() && !Counts(stars[following], medianDiameter)) ++following;
    const double hfr = MeasureStarBefore(image, stars[s], skyLevel,
                                         following < stars.size() ? &stars[following] : nullptr);
    if (hfr > 0) kept.push_back(hfr);
    s = following;
  }
  HfrResult result;
  if (kept.empty()) return result;
  result.Count = static_cast<int>(kept.size());
  result.Median = Stats::Median(kept.data(), kept.size());
  for (double& h : kept) h = std::fabs(h - result.Median);
  result.Spread = Stats::kRobustSigma * Stats::Median(kept.data(), kept.size());
  return result;
}

}  // namespace Brannic::Engine
