/*
 * Reduces a weighted pixel grid to a centroid and two ellipse axes in two passes: the first sums
 * weight and position, the second sums squared offsets from the centroid, so it cannot start
 * before the first ends.
 */
#include "engine/detect/Moments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace Brannic::Engine {

StampMoments Moments::Measure(std::span<const double> stamp, int width, int height) {
  // A negative size cast directly would wrap to a huge count; clamped to 0, the loops are skipped
  // and the zero sum takes the early return.
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  const auto h = static_cast<std::size_t>(std::max(height, 0));
  double sum = 0;
  double sumX = 0;
  double sumY = 0;
  for (std::size_t i = 0; i < h; ++i) {
    for (std::size_t j = 0; j < w; ++j) {
      const double v = stamp[i * w + j];
      sum += v;
      sumX += static_cast<double>(j) * v;
      sumY += static_cast<double>(i) * v;
    }
  }
  StampMoments result;
  if (sum <= 0) {
    result.CentroidX = width * 0.5;
    result.CentroidY = height * 0.5;
    return result;
  }
  const double cx = sumX / sum;
  const double cy = sumY / sum;
  double xx = 0;
  double yy = 0;
  double xy = 0;
  for (std::size_t i = 0; i < h; ++i) {
    const double dy = static_cast<double>(i) - cy;
    for (std::size_t j = 0; j < w; ++j) {
      const double v = stamp[i * w + j];
      const double dx = static_cast<double>(j) - cx;
      xx += dx * dx * v;
      yy += dy * dy * v;
      xy += dx * dy * v;
    }
  }
  const double mxx = xx / sum;
  const double myy = yy / sum;
  const double mxy = xy / sum;
  // Eigenvalues of [[mxx, mxy], [mxy, myy]]: T / 2 +- D. Rounding can push the
  // discriminant or the smaller eigenvalue of a near-degenerate stamp just
  // below 0, hence the max and the absolute values.
  const double t = mxx + myy;
  const double d = std::sqrt(std::max(0.0, t * t / 4 - (mxx * myy - mxy * mxy)));
  result.CentroidX = cx;
  result.CentroidY = cy;
  // Two equal pixels side by side give mxx = 0.25, myy = mxy = 0, so t / 2 = d = 0.125; the roots
  // 0.5 and 0 are raised to A = 1 and B = 0.1.
  result.A = std::max(1.0, std::sqrt(std::fabs(t / 2 + d)));
  result.B = std::max(0.1, std::sqrt(std::fabs(t / 2 - d)));
  return result;
}

}  // namespace Brannic::Engine
