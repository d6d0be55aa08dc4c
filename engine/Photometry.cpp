#include "engine/Photometry.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/Numbers.h"
#include "engine/Stats.h"

namespace Brannic::Engine {
namespace {

// Stars handed to one task: enough work per task to amortise scheduling.
constexpr std::size_t kStarsPerRange = 256;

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
  tbb::enumerable_thread_specific<std::vector<double>> annuli;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, ranges, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    std::vector<double>& annulus = annuli.local();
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

        annulus.clear();
        double sum = 0;
        int count = 0;
        for (int y = y0; y <= y1; ++y) {
          const float* row = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width);
          const double dy = y - star.Y;
          for (int x = x0; x <= x1; ++x) {
            const double dx = x - star.X;
            const double d2 = dx * dx + dy * dy;
            // The gap between the aperture and the annulus keeps the star's
            // wings out of the sky estimate.
            if (d2 <= aperture2) {
              sum += row[x];
              ++count;
            } else if (inner2 <= d2 && d2 <= outer2) {
              annulus.push_back(row[x]);
            }
          }
        }
        const double flux = sum - Stats::Median(annulus.data(), annulus.size()) * count;
        if (flux > 0) star.ApFlux = flux;
      }
    }
  });
}

}  // namespace Brannic::Engine
