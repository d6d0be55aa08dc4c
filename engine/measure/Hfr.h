#pragma once

#include <span>

#include "engine/image/FitsImage.h"
#include "engine/FrameResult.h"

namespace Brannic::Engine {

// The frame's half-flux radius figures, in analysis pixels (unrounded).
struct HfrResult {
  double Median = 0;  // median HFR of the measured stars
  double Spread = 0;  // 1.4826 x the median absolute deviation from Median
  int Count = 0;      // stars that gave an HFR
};

// Half-flux radius: the radius within which a star's positive light above
// its background reaches half its total. Static members, no state; runs on
// the calling thread.
class Hfr {
 public:
  // The frame's figures over `stars` in list order: saturated stars are
  // skipped, and so, when medianDiameter is above 0, are stars whose Diameter
  // lies outside [0.5, 2] x medianDiameter; each remaining star counts when
  // MeasureStar gives more than 0. No star counted gives (0, 0, 0).
  // `skyLevel` (pixel units) stands in for a star without a positive
  // Background; `medianDiameter` is the unrounded median Star::Diameter.
  static HfrResult Measure(const FitsImage& image, std::span<const Star> stars, double skyLevel,
                           double medianDiameter);

  // One star's HFR in pixels, from a half-pixel radial profile of the pixels
  // within R = ceil(3 x Diameter) (4 .. 40; a Diameter not above 0 counts as
  // 3) of (X, Y), cut at the frame edges, interpolated inside the bin where
  // the enclosed flux reaches half. Background is Star::Background when above
  // 0, else skyLevel. Returns 0 when there is no positive flux (or a NaN
  // pixel in the window) or the centre is not a finite position.
  static double MeasureStar(const FitsImage& image, const Star& star, double skyLevel);
};

}  // namespace Brannic::Engine
