#include "engine/measure/Photometry.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <immintrin.h>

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

// Floats copied at a time when the annulus is collected.
constexpr std::size_t kBlock = 8;

// Floats in a cache line.
constexpr int kLine = 16;

// Stars handed to one task: enough work per task to amortise scheduling.
constexpr std::size_t kStarsPerRange = 256;

// Per-thread working memory, reused from star to star.
struct Scratch {
  std::vector<float> annulus;
  std::vector<std::pair<int, int>> aperture;  // each row's run of aperture columns
  std::vector<double> columns;                // squared column distances
  WholeNumberHistogram histogram;  // for the annuli of integer data
  std::vector<double> values;      // for any other data
};

// The median of annulus[0 .. n): counted when the values are whole numbers
// 0 .. 65535, selected otherwise; the same value either way.
// The counters are cleared over the range of the values when that looks
// shorter than the list of values (`floor` guesses the smallest value), one
// by one otherwise: either way clears them all, the guess only picks the
// cheaper one.
double AnnulusMedian(Scratch& scratch, std::size_t n, float floor) {
  const std::span<const float> values(scratch.annulus.data(), n);
  WholeNumberHistogram& histogram = scratch.histogram;
  if (histogram.AddAll(values)) {
    const double median = histogram.Median();
    if (static_cast<double>(histogram.Largest()) - floor < static_cast<double>(n)) {
      histogram.Clear();
    } else {
      histogram.Clear(values);
    }
    return median;
  }
  histogram.Clear();
  scratch.values.assign(values.begin(), values.end());
  return Stats::Median(scratch.values.data(), n);
}

// The pixels a star's flux is measured on.
struct Box {
  int x0 = 0;
  int x1 = 0;
  int y0 = 0;
  int y1 = 0;
};

// The box of half-size `half` around the rounded centre; false for a
// saturated star and a box not wholly inside the frame.
bool BoxOf(const Star& star, double half, double width, double height, Box& box) {
  if (star.Saturated) return false;
  const double cx = RoundHalfEven(star.X);
  const double cy = RoundHalfEven(star.Y);
  // Negated tests, so that a NaN centre is skipped too.
  if (!(cx - half >= 0 && cy - half >= 0 && cx + half < width && cy + half < height)) return false;
  box = {static_cast<int>(cx - half), static_cast<int>(cx + half), static_cast<int>(cy - half),
         static_cast<int>(cy + half)};
  return true;
}

// 2^23: a float of at least this has no fraction bits left.
constexpr float kWholeShift = 8388608.0f;

// Adds values[0 .. n) into four running sums, value i into sums[i % 4], and
// returns whether every value was a whole number below 2^23 in magnitude.
// Sums of such numbers (fewer than 2^29 of them) are exact in double, the
// same in any order, so the four sums then add up to the very bits an
// ordered walk gives. A loop the compiler vectorises.
bool AddWholeValues(const float* values, int n, double (&sums)[4]) {
  std::int32_t whole = 1;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    for (int j = 0; j < 4; ++j) {
      const float v = values[i + j];
      const float a = std::fabs(v);
      // Adding 2^23 rounds a magnitude below it to a whole number; taking
      // it away again gives the magnitude back exactly when it was whole.
      // NaN fails both tests.
      whole &= (a < kWholeShift) & ((a + kWholeShift) - kWholeShift == a) ? 1 : 0;
      sums[j] += v;
    }
  }
  for (int j = 0; i < n; ++i, ++j) {
    const float v = values[i];
    const float a = std::fabs(v);
    whole &= (a < kWholeShift) & ((a + kWholeShift) - kWholeShift == a) ? 1 : 0;
    sums[j] += v;
  }
  return whole != 0;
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
        Box box;
        if (!BoxOf(star, half, width, height, box)) continue;
        // The next star's box lies far from this one in memory: its rows are
        // asked for one by one while this box's rows are walked, so that they
        // arrive meanwhile without a burst of requests stalling the walk.
        Box next;
        const bool ahead = s + 1 < end && BoxOf(stars[s + 1], half, width, height, next);
        const int x0 = box.x0;
        const int x1 = box.x1;
        const int y0 = box.y0;
        const int y1 = box.y1;
        auto row = [&](int y) {
          return plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width);
        };

        // The squared distance of column x of a row (dy2 = dy^2), rounded as
        // every walk over the box rounds it, from the columns' squares worked
        // out once for the box. Along a row it does not grow towards the
        // centre and does not shrink away from it (each rounding step keeps
        // the order of its operands), so the columns within any squared
        // radius form one run, and those of the annulus at most two.
        std::vector<double>& dx2 = local.columns;
        dx2.resize(static_cast<std::size_t>(x1 - x0 + 1));
        for (int x = x0; x <= x1; ++x) {
          const double dx = x - star.X;
          dx2[static_cast<std::size_t>(x - x0)] = dx * dx;
        }
        auto squared = [&](int x, double dy2) { return dx2[static_cast<std::size_t>(x - x0)] + dy2; };
        // The column nearest the centre in every row: floor(X) or the one
        // after it, whichever lies closer, or the end of the box nearest to
        // them. Adding a row's dy^2 keeps the order of two squared distances
        // (or makes them equal), so it is the nearest in each row.
        const int below = static_cast<int>(std::clamp(std::floor(star.X), double(x0), double(x1)));
        const int above = std::min(below + 1, x1);
        const int nearest = squared(above, 0) < squared(below, 0) ? above : below;
        // The run of columns lo .. hi whose squared distance passes `within`
        // (true up to `radius2`, false beyond it); first > last when there is
        // none. lo .. hi is the box's row, or a run holding the nearest
        // column. The bounds are guessed from the circle, then moved to the
        // exact columns, a step or none.
        auto run = [&](int lo, int hi, double dy2, double radius2, auto within) {
          const int middle = std::clamp(nearest, lo, hi);
          if (!within(squared(middle, dy2))) return std::pair{1, 0};
          const double span = radius2 - dy2;
          const double w = span > 0 ? std::sqrt(span) : 0;
          int first = static_cast<int>(std::clamp(std::ceil(star.X - w), double(lo), double(middle)));
          if (within(squared(first, dy2))) {
            while (first > lo && within(squared(first - 1, dy2))) --first;
          } else {
            while (!within(squared(first, dy2))) ++first;
          }
          int last = static_cast<int>(std::clamp(std::floor(star.X + w), double(middle), double(hi)));
          if (within(squared(last, dy2))) {
            while (last < hi && within(squared(last + 1, dy2))) ++last;
          } else {
            while (!within(squared(last, dy2))) --last;
          }
          return std::pair{first, last};
        };

        // The aperture sum runs in row-major order over the aperture pixels,
        // visiting only the rows that can hold them (a pixel one radius plus
        // one pixel away cannot pass the test, whatever the rounding).
        const double reach = apertureRadius + 1;
        const int ay0 = std::max(y0, static_cast<int>(std::ceil(star.Y - reach)));
        const int ay1 = std::min(y1, static_cast<int>(std::floor(star.Y + reach)));
        // Whole-number pixels are summed four at a time, in any order;
        // anything else in the order of the walk.
        local.aperture.resize(static_cast<std::size_t>(y1 - y0 + 1));
        double sums[4] = {0, 0, 0, 0};
        bool whole = true;
        int count = 0;
        for (int y = ay0; y <= ay1; ++y) {
          const double dy = y - star.Y;
          const auto [from, to] = run(x0, x1, dy * dy, aperture2, [&](double d2) { return d2 <= aperture2; });
          local.aperture[static_cast<std::size_t>(y - ay0)] = {from, to};
          if (from > to) continue;
          whole = AddWholeValues(row(y) + from, to - from + 1, sums) && whole;
          count += to - from + 1;
        }
        double sum = 0;
        if (whole) {
          sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        } else {
          for (int y = ay0; y <= ay1; ++y) {
            const float* in = row(y);
            const auto [from, to] = local.aperture[static_cast<std::size_t>(y - ay0)];
            for (int x = from; x <= to; ++x) sum += in[x];
          }
        }

        // The annulus values, row by row and column by column: the run within
        // the outer radius less the run inside the inner one. The gap between
        // the aperture and the annulus keeps the star's wings out of the sky
        // estimate.
        std::vector<float>& annulus = local.annulus;
        // Room for one block of copying beyond the values.
        annulus.resize(static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1) + kBlock);
        std::size_t n = 0;
        __m128 smallest = _mm_set1_ps(std::numeric_limits<float>::infinity());
        auto take = [&](const float* in, int from, int to) {
          if (from > to) return;
          const auto length = static_cast<std::size_t>(to - from + 1);
          // Whole blocks of eight, reading past the run's end while that
          // stays inside the plane: a run is short, and a library call per
          // run costs more than the copying.
          const float* source = in + from;
          float* target = annulus.data() + n;
          // The smallest value goes along (of the pixels read past the end
          // too), for the clearing of the counters.
          if (static_cast<std::size_t>(source - plane.data()) + length + kBlock <= plane.size()) {
            for (std::size_t i = 0; i < length; i += kBlock) {
              const __m128 low = _mm_loadu_ps(source + i);
              const __m128 high = _mm_loadu_ps(source + i + 4);
              _mm_storeu_ps(target + i, low);
              _mm_storeu_ps(target + i + 4, high);
              smallest = _mm_min_ps(smallest, _mm_min_ps(low, high));
            }
          } else {
            for (std::size_t i = 0; i < length; ++i) {
              target[i] = source[i];
              smallest = _mm_min_ps(smallest, _mm_set1_ps(source[i]));
            }
          }
          n += length;
        };
        for (int y = y0; y <= y1; ++y) {
          if (ahead) {
            // Boxes are all of one size.
            const float* later = row(next.y0 + (y - y0));
            for (int x = next.x0; x < next.x1 + kLine; x += kLine) __builtin_prefetch(later + std::min(x, next.x1));
          }
          const float* in = row(y);
          const double dy = y - star.Y;
          const auto [from, to] = run(x0, x1, dy * dy, outer2, [&](double d2) { return d2 <= outer2; });
          if (from > to) continue;
          const auto [holeFrom, holeTo] =
              run(from, to, dy * dy, inner2, [&](double d2) { return d2 < inner2; });
          if (holeFrom > holeTo) {
            take(in, from, to);
          } else {
            take(in, from, holeFrom - 1);
            take(in, holeTo + 1, to);
          }
        }
        alignas(16) float lows[4];
        _mm_store_ps(lows, smallest);
        const double flux = sum - AnnulusMedian(local, n, std::min({lows[0], lows[1], lows[2], lows[3]})) * count;
        if (flux > 0) star.ApFlux = flux;
      }
    }
  });
}

}  // namespace Brannic::Engine
