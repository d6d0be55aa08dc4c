#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/FrameResult.h"
#include "engine/image/FitsImage.h"

namespace Brannic::Engine {

// One star's Gaussian-weighted ellipticity: e1 = (Mxx - Myy) / T and
// e2 = 2 Mxy / T of the weighted second moments (x along columns, y along
// rows growing downward, T = Mxx + Myy).
struct WeightedShape {
  double E1 = 0;
  double E2 = 0;
};

// Gaussian-weighted star shapes: the weighted ellipticity of the brightest
// stars, their adaptive FWHM, the blend test and the field rotation. Static
// members, no state.
class WeightedShapes {
 public:
  // Measures the at most `maxStars` brightest unsaturated stars (by Flux,
  // ties in list order) with moments weighted by a Gaussian of sigma
  // max(1.5 x medianDiameter / 2.355, 1.2) pixels, on stamps of half-size
  // ceil(4 sigma) around the rounded centre. Sets Star::Fwhm (adaptive FWHM)
  // of every measured star, and Star::WEllip and Star::Angle (degrees in
  // [0, 180)) of the kept ones. Stars whose minor variance exceeds twice the
  // median are not kept (they keep their Fwhm); blends are not kept and lose
  // their Fwhm again, unless they make up 30 % or more of the measured stars.
  // Returns the shapes of the kept stars in order of decreasing Flux. Stars
  // too near the edge, or whose weighted sum or trace is not positive, keep
  // NaN. Runs a data-parallel loop over the stars; results do not depend on
  // scheduling. The caller must not touch `stars` meanwhile.
  static std::vector<WeightedShape> Measure(const FitsImage& image, std::span<Star> stars, int maxStars,
                                            double medianDiameter);

  // The FWHM (pixels) of the Gaussian whose variance, seen through Gaussian
  // weights of variance W, gives the measured weighted variance, iterated
  // with W set to the last estimate (at most 6 measurements). `stamp` is n x n
  // row-major with half-size h; (dx, dy) is the star's offset from the stamp
  // centre; `firstVariance` the per-axis weighted variance measured with
  // weight sigma `sigma0`. NaN when the star is too wide for its weight or a
  // weighted sum is not positive.
  static double AdaptiveFwhm(std::span<const double> stamp, int n, int h, double dx, double dy, double background,
                             double firstVariance, double sigma0);

  // Whether the n x n stamp holds two peaks of its 3 x 3-smoothed values,
  // both above 5 sigma of the smoothed noise (from the border values), the
  // lesser at least a quarter of the main one, with a dip between them.
  static bool IsBlend(std::span<const double> stamp, int n, std::span<const double> border, double background);

  // The mean tangential ellipticity, after the frame's mean (e1, e2) is taken
  // off, of the stars with a WEllip at least 0.6 half-diagonals from the frame
  // centre, to 3 decimals; nullopt for fewer than 20 such stars. Positive when
  // stars are stretched along circles around the centre.
  static std::optional<double> FieldRotation(std::span<const Star> stars, int width, int height, double meanE1,
                                             double meanE2);
};

}  // namespace Brannic::Engine
