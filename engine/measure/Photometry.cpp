#include "engine/measure/Photometry.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "engine/base/Numbers.h"
#include "engine/stats/Stats.h"
#include "engine/stats/WholeNumberHistogram.h"

namespace Brannic::Engine {
namespace {

// Stars handed to one task: enough work per task to amortise scheduling.
constexpr std::size_t kStarsPerRange = 256;

// Per-thread working memory, reused from star to star.
struct Scratch {
  std::vector<float> annulus;
  WholeNumberHistogram histogram;  // for the annuli of integer data
  std::vector<double> values;      // for any other data
};

// The median of annulus[0 .. n): counted when the values are whole numbers
// 0 .. 65535, selected otherwise; the same value either way.
double AnnulusMedian(Scratch& scratch, std::size_t n) {
  const std::span<const float> values(scratch.annulus.data(), n);
  WholeNumberHistogram& histogram = scratch.histogram;
  if (histogram.AddAll(values)) {
    const double median = histogram.Median();
    histogram.Clear(values);
    return median;
  }
  histogram.Clear();
  scratch.values.assign(values.begin(), values.end());
  return Stats::Median(scratch.values.data(), n);
}

}  // namespace

void Photometry::Measure(const FitsImage& image, std::span<Star> stars, double fwhm) {
  if (!(fwhm > 0)) return;
  const std::span<const float> plane = image.Plane();
  const double apertureRadius = std::max(2.5 * fwhm, 3.0);
  const double innerRadius = std::max(4 * fwhm, apertureRadius + 2);
  const double outerRadius = std::max(6 * fwhm, innerRadius + 3);
  const double aperture2 = apertureRadius * apertureRadius;
  const double inner2 = innerRadius * innerRadius;
  const double outer2 = outerRadius * outerRadius;
  // Box half-size, kept in double: a box wider than the frame fits nowhere,
  // and the comparisons below then skip every star without any conversion.
  const double half = std::ceil(outerRadius);
  const double width = image.Width;
  const double height = image.Height;

  const std::size_t ranges = (stars.size() + kStarsPerRange - 1) / kStarsPerRange;
  tbb::enumerable_thread_specific<Scratch> scratch;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, ranges, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    Scratch& local = scratch.local();
    for (std::size_t range = r.begin(); range != r.end(); ++range) {
      const std::size_t end = std::min(stars.size(), (range + 1) * kStarsPerRange);
      for (std::size_t s = range * kStarsPerRange; s < end; ++s) {
        Star& star = stars[s];
        star.ApFlux = std::numeric_limits<double>::quiet_NaN();
        if (star.Saturated) continue;
        const double cx = RoundHalfEven(star.X);
        const double cy = RoundHalfEven(star.Y);
        // Negated tests, so that a NaN centre is skipped too.
        if (!(cx - half >= 0 && cy - half >= 0 && cx + half < width && cy + half < height)) continue;
        const int x0 = static_cast<int>(cx - half);
        const int x1 = static_cast<int>(cx + half);
        const int y0 = static_cast<int>(cy - half);
        const int y1 = static_cast<int>(cy + half);
        auto row = [&](int y) {
          return plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width);
        };

        // The squared distance of column x of a row, rounded as every walk
        // over the box rounds it. Along a row it does not grow towards the
        // centre and does not shrink away from it (each rounding step keeps
        // the order of its operands), so the columns within any squared
        // radius form one run, and those of the annulus at most two.
        auto squared = [&](int x, double dy) {
          const double dx = x - star.X;
          return dx * dx + dy * dy;
        };
        // The run of columns lo .. hi whose squared distance passes `within`
        // (true up to some squared distance, false beyond it); first > last
        // when there is none. `halfWidth` guesses the run's half width; the
        // bounds are then moved to the exact columns, a step or none.
        auto run = [&](int lo, int hi, double dy, double halfWidth, auto within) {
          // The column nearest the centre: floor(X) or the one after it,
          // whichever lies closer, or the end of lo .. hi nearest to them.
          const int near = static_cast<int>(std::clamp(std::floor(star.X), double(lo), double(hi)));
          const int next = std::min(near + 1, hi);
          const int middle = squared(next, dy) < squared(near, dy) ? next : near;
          if (!within(squared(middle, dy))) return std::pair{1, 0};
          const double w = halfWidth > 0 ? halfWidth : 0;
          int first = static_cast<int>(std::clamp(std::ceil(star.X - w), double(lo), double(middle)));
          if (within(squared(first, dy))) {
            while (first > lo && within(squared(first - 1, dy))) --first;
          } else {
            while (!within(squared(first, dy))) ++first;
          }
          int last = static_cast<int>(std::clamp(std::floor(star.X + w), double(middle), double(hi)));
          if (within(squared(last, dy))) {
            while (last < hi && within(squared(last + 1, dy))) ++last;
          } else {
            while (!within(squared(last, dy))) --last;
          }
          return std::pair{first, last};
        };

        // The aperture sum runs in row-major order over the aperture pixels,
        // visiting only the rows that can hold them (a pixel one radius plus
        // one pixel away cannot pass the test, whatever the rounding).
        const double reach = apertureRadius + 1;
        const int ay0 = std::max(y0, static_cast<int>(std::ceil(star.Y - reach)));
        const int ay1 = std::min(y1, static_cast<int>(std::floor(star.Y + reach)));
        double sum = 0;
        int count = 0;
        for (int y = ay0; y <= ay1; ++y) {
          const float* in = row(y);
          const double dy = y - star.Y;
          const auto [from, to] = run(x0, x1, dy, std::sqrt(aperture2 - dy * dy), [&](double d2) { return d2 <= aperture2; });
          for (int x = from; x <= to; ++x) sum += in[x];
          count += std::max(0, to - from + 1);
        }

        // The annulus values, row by row and column by column: the run within
        // the outer radius less the run inside the inner one. The gap between
        // the aperture and the annulus keeps the star's wings out of the sky
        // estimate.
        std::vector<float>& annulus = local.annulus;
        annulus.resize(static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1));
        std::size_t n = 0;
        auto take = [&](const float* in, int from, int to) {
          if (from > to) return;
          std::copy(in + from, in + to + 1, annulus.begin() + static_cast<std::ptrdiff_t>(n));
          n += static_cast<std::size_t>(to - from + 1);
        };
        for (int y = y0; y <= y1; ++y) {
          const float* in = row(y);
          const double dy = y - star.Y;
          const auto [from, to] = run(x0, x1, dy, std::sqrt(outer2 - dy * dy), [&](double d2) { return d2 <= outer2; });
          if (from > to) continue;
          const auto [holeFrom, holeTo] =
              run(from, to, dy, std::sqrt(inner2 - dy * dy), [&](double d2) { return d2 < inner2; });
          if (holeFrom > holeTo) {
            take(in, from, to);
          } else {
            take(in, from, holeFrom - 1);
            take(in, holeTo + 1, to);
          }
        }
        const double flux = sum - AnnulusMedian(local, n) * count;
        if (flux > 0) star.ApFlux = flux;
      }
    }
  });
}

}  // namespace Brannic::Engine
