#pragma once

#include "engine/image/FitsImage.h"

namespace Brannic::Engine {

// The pixel-to-pixel noise of a frame. Static, no state, any thread.
class PixelNoise {
 public:
  // The pixel-to-pixel noise of the analysis plane, in pixel units: the
  // spread of differences between pixels two columns apart on a bounded
  // sample of rows (at most about 800,000 pairs, finite pixels only), twice
  // clipped at 4 sigma, over sqrt(2). 0 when the frame is narrower than 8
  // columns, has fewer than 2 rows, yields fewer than 100 pairs, or is too
  // uniform to estimate. Never fails; runs on the calling thread.
  static double Measure(const FitsImage& image);
};

}  // namespace Brannic::Engine
