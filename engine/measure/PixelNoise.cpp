// The pixel-to-pixel noise of a frame. On a smooth sky two pixels two
// columns apart differ only by their noise, so the spread of such
// differences is sqrt(2) times the noise of one pixel, whatever the sky's
// gradients and stars do elsewhere (a robust first estimate and two 4-sigma
// clips keep stars and hot pixels out).
//
// Outline of PixelNoise::Measure:
//   1. Frames narrower than 8 columns or of one row have no estimate.
//   2. Every third column pair of every r-th row, r chosen so that the
//      sample stays below 800,000 differences whatever the frame size.
//   3. |a - b| of the finite pairs, until the buffer is full.
//   4-5. A robust sigma from the median (or the mean when most are 0).
//   6-7. Two clips at 4 sigma, each giving the rms of what is left.
//   8. Divided by sqrt(2).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/measure/PixelNoise.h"
#include "engine/stats/Stats.h"
#include "engine/stats/WholeNumberHistogram.h"

namespace Brannic::Engine {
namespace {

constexpr int kMinWidth = 8;
constexpr int kMinHeight = 2;
// Column pairs per row are (width - 2) / 3; rows are thinned so that about
// this many rows' worth of pairs (400,000 to 800,000 differences) are taken.
constexpr std::int64_t kSampleTarget = 400000;
// Fewer differences than this say nothing about the noise.
constexpr std::size_t kMinSamples = 100;
// Gaussian sigma per mean absolute deviation (sqrt(pi / 2)), for samples whose
// median difference is 0 (heavily quantised data).
constexpr double kSigmaPerMeanDeviation = 1.2533;
constexpr double kClipSigmas = 4;
// Below this many differences of 16-bit whole numbers every sum of their
// squares is exact (2^21 x 65535^2 < 2^53); only a frame millions of
// columns wide could sample more.
constexpr std::size_t kMaxExactlySummed = std::size_t{1} << 21;

// Steps 4 to 8 for differences that are all whole numbers of 16 bits, from
// their histogram. Their squares and sums are whole numbers below 2^53, so
// every sum is exact, and the same in the histogram's order as in the
// buffer's: the result is the one the buffer gives.
double WholeNumberNoise(const WholeNumberHistogram& histogram) {
  const auto n = static_cast<double>(histogram.Count());
  double sigma = Stats::kRobustSigma * histogram.Median();
  if (!(sigma > 0)) sigma = kSigmaPerMeanDeviation * (histogram.Sum() / n);
  if (!(sigma > 0)) return 0;
  const WholeNumberHistogram::Squares first = histogram.SquaresUpTo(kClipSigmas * sigma);
  if (first.Count < kMinSamples) return sigma / std::numbers::sqrt2;
  const double s1 = std::sqrt(first.Sum / static_cast<double>(first.Count));
  const WholeNumberHistogram::Squares second = histogram.SquaresUpTo(kClipSigmas * s1);
  const double s = second.Count >= kMinSamples ? std::sqrt(second.Sum / static_cast<double>(second.Count)) : s1;
  return s / std::numbers::sqrt2;
}

}  // namespace

double PixelNoise::Measure(const FitsImage& image) {
  // 1. Frames too small for an estimate.
  const int width = image.Width;
  const int height = image.Height;
  if (width < kMinWidth || height < kMinHeight) return 0;
  const std::span<const float> plane = image.Plane();

  // 2. Pairs per row and the row step that keeps the sample near its target.
  const std::int64_t pairsPerRow = (width - 2) / 3;
  const std::int64_t rowStep = std::max<std::int64_t>(1, (static_cast<std::int64_t>(height) * pairsPerRow) / kSampleTarget);
  const std::int64_t capacity = pairsPerRow * ((height + rowStep - 1) / rowStep);

  // 3. A row holds one pair more than pairsPerRow for some widths, so the
  // buffer can fill before the last sampled rows. Differences of integer
  // data are also counted, while they are whole numbers of 16 bits.
  std::vector<double> diffs;
  diffs.reserve(static_cast<std::size_t>(capacity));
  WholeNumberHistogram histogram;
  bool whole = true;
  const auto full = static_cast<std::size_t>(capacity);
  for (std::int64_t y = 0; y < height && diffs.size() < full; y += rowStep) {
    const float* row = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x + 2 < width; x += 3) {
      if (diffs.size() == full) break;
      const float a = row[x];
      const float b = row[x + 2];
      if (std::isfinite(a) && std::isfinite(b)) {
        const float d = std::fabs(a - b);
        diffs.push_back(static_cast<double>(d));
        whole = whole && histogram.Add(d);
      }
    }
  }
  const std::size_t n = diffs.size();
  if (n < kMinSamples) return 0;
  if (whole && n < kMaxExactlySummed) return WholeNumberNoise(histogram);

  // 4-5. The median reorders the buffer; the sums below run in that order.
  double sigma = Stats::kRobustSigma * Stats::Median(diffs.data(), n);
  if (!(sigma > 0)) {
    double sum = 0;
    for (double d : diffs) sum += d;
    sigma = kSigmaPerMeanDeviation * (sum / static_cast<double>(n));
  }
  if (!(sigma > 0)) return 0;

  // 6-7. Two clips, each giving the rms of what is left.
  auto clippedRms = [&diffs](double limit, std::size_t& kept) {
    double squares = 0;
    kept = 0;
    for (double d : diffs) {
      if (d <= limit) {
        squares += d * d;
        ++kept;
      }
    }
    return kept == 0 ? 0.0 : std::sqrt(squares / static_cast<double>(kept));
  };
  std::size_t kept1 = 0;
  const double s1 = clippedRms(kClipSigmas * sigma, kept1);
  if (kept1 < kMinSamples) return sigma / std::numbers::sqrt2;
  std::size_t kept2 = 0;
  const double s2 = clippedRms(kClipSigmas * s1, kept2);
  const double s = kept2 >= kMinSamples ? s2 : s1;

  // 8. A difference of two pixels has sqrt(2) times their noise.
  return s / std::numbers::sqrt2;
}

}  // namespace Brannic::Engine
