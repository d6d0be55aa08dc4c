#pragma once

#include <span>

namespace Brannic::Engine {

// Intensity moments of a stamp: centroid and the two axes of its moment
// ellipse, all in stamp pixels (the centre of stamp pixel (j, i) at (j, i)).
struct StampMoments {
  double CentroidX = 0;  // column
  double CentroidY = 0;  // row
  double A = 1;          // semi-major axis, at least 1
  double B = 1;          // semi-minor axis, at least 0.1
};

class Moments {
 public:
  // Moments of `stamp` (width x height doubles, row-major). A and B are the
  // square roots of the eigenvalues of the second-moment matrix, floored at 1
  // and 0.1 pixel. A stamp whose sum is not positive has no meaningful
  // weighting and gives its centre (width / 2, height / 2) with A = B = 1.
  // Requires stamp.size() >= width * height. Static, no state, any thread.
  static StampMoments Measure(std::span<const double> stamp, int width, int height);
};

}  // namespace Brannic::Engine
