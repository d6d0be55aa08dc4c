#pragma once

#include <span>

#include "engine/image/FitsImage.h"
#include "engine/FrameResult.h"

namespace Brannic::Engine {

// Circular-aperture photometry of the detected stars.
class Photometry {
 public:
  // Sets Star::ApFlux of every star: the sum of the pixels within the aperture
  // radius rA = max(2.5 F, 3) of (X, Y), less the median of the annulus
  // rI = max(4 F, rA + 2) .. rO = max(6 F, rI + 3) times the aperture pixel
  // count, with F = `fwhm` in analysis pixels. ApFlux is NaN for saturated
  // stars, for stars whose box of half-size ceil(rO) around the rounded centre
  // does not lie wholly inside the frame, and when the flux is not above 0.
  // A `fwhm` not above 0 does nothing at all (ApFlux keeps its value).
  //
  // Runs a data-parallel loop over ranges of 256 stars on the shared oneTBB
  // pool and returns when all are done; each star is written by one iteration
  // only, so the result does not depend on scheduling. The caller must not
  // touch `stars` meanwhile.
  static void Measure(const FitsImage& image, std::span<Star> stars, double fwhm);
};

}  // namespace Brannic::Engine
