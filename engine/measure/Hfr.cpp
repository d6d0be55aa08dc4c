#include "engine/measure/Hfr.h"

#include <algorithm>
#include <array>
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
constexpr std::size_t kMaxWindow = 2 * kMaxRadius + 1;

}  // namespace

double Hfr::MeasureStar(const FitsImage& image, const Star& star, double skyLevel) {
  const std::span<const float> plane = image.Plane();
  if (!std::isfinite(star.X) || !std::isfinite(star.Y) || image.Width == 0 || image.Height == 0) return 0;
  const double background = star.Background > 0 ? star.Background : skyLevel;
  const double diameter = star.Diameter > 0 ? star.Diameter : kDefaultDiameter;
  const int radius = static_cast<int>(std::clamp(std::ceil(3 * diameter), double{kMinRadius}, double{kMaxRadius}));

  // Window bounds in double first, so a centre far outside the frame cannot
  // overflow the conversion to int.
  const double tx = std::trunc(star.X);
  const double ty = std::trunc(star.Y);
  const double x0 = std::max(0.0, tx - radius);
  const double x1 = std::min(image.Width - 1.0, tx + radius);
  const double y0 = std::max(0.0, ty - radius);
  const double y1 = std::min(image.Height - 1.0, ty + radius);
  if (x0 > x1 || y0 > y1) return 0;

  // Each row goes in two passes: the distances and values of the columns
  // that can lie within the radius (a loop the compiler vectorises), then the
  // pixels that count, gathered without branches (whether a sky pixel is
  // above its background is a coin toss no branch predictor wins) and added
  // to their bins and the total in the order of the columns, as one walk over
  // the window would add them.
  std::array<double, kMaxBins> bins{};
  double total = 0;
  std::array<double, kMaxWindow> distance;
  std::array<double, kMaxWindow> value;
  std::array<std::uint32_t, kMaxWindow> takenBin;
  std::array<double, kMaxWindow> takenValue;
  // A row or column one pixel beyond the radius holds no pixel within it,
  // whatever the rounding of the distance.
  const double reach = radius + 1.0;
  for (int y = static_cast<int>(y0); y <= static_cast<int>(y1); ++y) {
    const double dy = y - star.Y;
    if (std::fabs(dy) > reach) continue;
    const double halfWidth = std::sqrt(reach * reach - dy * dy) + 1;
    const int xs = static_cast<int>(std::max(x0, std::ceil(star.X - halfWidth)));
    const int xe = static_cast<int>(std::min(x1, std::floor(star.X + halfWidth)));
    if (xs > xe) continue;
    const float* row = plane.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width);
    const int count = xe - xs + 1;
    for (int i = 0; i < count; ++i) {
      const double dx = (xs + i) - star.X;
      distance[static_cast<std::size_t>(i)] = std::sqrt(dx * dx + dy * dy);
      value[static_cast<std::size_t>(i)] = row[xs + i] - background;
    }
    std::size_t taken = 0;
    for (int i = 0; i < count; ++i) {
      const double r = distance[static_cast<std::size_t>(i)];
      const double v = value[static_cast<std::size_t>(i)];
      // Beyond the radius, or not above the background: left out. A NaN
      // value is taken, and makes the total NaN as it should.
      takenBin[taken] = static_cast<std::uint32_t>(2 * std::min(r, reach));
      takenValue[taken] = v;
      taken += !(r > radius) && !(v <= 0) ? 1 : 0;
    }
    for (std::size_t j = 0; j < taken; ++j) {
      bins[takenBin[j]] += takenValue[j];
      total += takenValue[j];
    }
  }
  if (!(total > 0)) return 0;

  const double half = total / 2;
  double before = 0;
  for (int j = 0; j <= 2 * radius; ++j) {
    const double bin = bins[static_cast<std::size_t>(j)];
    if (before + bin >= half) {
      const double f = bin > 0 ? (half - before) / bin : 0;
      return (j + f) / 2;
    }
    before += bin;
  }
  // The bins add up to the total, so the walk ends above; rounding alone could
  // only get here, and then the star is treated as not measurable.
  return 0;
}

HfrResult Hfr::Measure(const FitsImage& image, std::span<const Star> stars, double skyLevel, double medianDiameter) {
  std::vector<double> kept;
  for (const Star& star : stars) {
    if (star.Saturated) continue;
    // Blends and noise blobs sit far from the typical size; a star exactly at
    // half or twice the median is kept.
    if (medianDiameter > 0 && (star.Diameter < 0.5 * medianDiameter || star.Diameter > 2 * medianDiameter)) continue;
    const double hfr = MeasureStar(image, star, skyLevel);
    if (hfr > 0) kept.push_back(hfr);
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
