#include "engine/measure/Photometry.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

        // The aperture sum runs in row-major order over the aperture pixels,
        // visiting only the square that can hold them (a pixel one radius
        // plus one pixel away cannot pass the test, whatever the rounding).
        const double reach = apertureRadius + 1;
        const int ax0 = std::max(x0, static_cast<int>(std::ceil(star.X - reach)));
        const int ax1 = std::min(x1, static_cast<int>(std::floor(star.X + reach)));
        const int ay0 = std::max(y0, static_cast<int>(std::ceil(star.Y - reach)));
        const int ay1 = std::min(y1, static_cast<int>(std::floor(star.Y + reach)));
        double sum = 0;
        int count = 0;
        for (int y = ay0; y <= ay1; ++y) {
          const float* in = row(y);
          const double dy = y - star.Y;
          for (int x = ax0; x <= ax1; ++x) {
            const double dx = x - star.X;
            if (dx * dx + dy * dy <= aperture2) {
              sum += in[x];
              ++count;
            }
          }
        }

        // The annulus values: only their median counts, so their order does
        // not matter and the collection can run without branches. The gap
        // between the aperture and the annulus keeps the star's wings out of
        // the sky estimate. The middle of each row near the centre lies well
        // inside the inner radius (a pixel one radius less one pixel away
        // cannot reach it, whatever the rounding) and is skipped.
        std::vector<float>& annulus = local.annulus;
        annulus.resize(static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1));
        std::size_t n = 0;
        const double hole = innerRadius - 1;
        for (int y = y0; y <= y1; ++y) {
          const float* in = row(y);
          const double dy = y - star.Y;
          auto collect = [&](int from, int to) {
            for (int x = from; x <= to; ++x) {
              const double dx = x - star.X;
              const double d2 = dx * dx + dy * dy;
              annulus[n] = in[x];
              n += ((inner2 <= d2) & (d2 <= outer2)) ? 1 : 0;
            }
          };
          const double holeHalf = hole * hole - dy * dy > 1 ? std::sqrt(hole * hole - dy * dy) - 1 : -1;
          if (holeHalf <= 0) {
            collect(x0, x1);
            continue;
          }
          const int skipFrom = std::max(x0, static_cast<int>(std::ceil(star.X - holeHalf)));
          const int skipTo = std::min(x1, static_cast<int>(std::floor(star.X + holeHalf)));
          collect(x0, skipFrom - 1);
          collect(skipTo + 1, x1);
        }
        const double flux = sum - AnnulusMedian(local, n) * count;
        if (flux > 0) star.ApFlux = flux;
      }
    }
  });
}

}  // namespace Brannic::Engine
