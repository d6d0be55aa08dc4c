#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "engine/image/FitsImage.h"
#include "engine/FrameResult.h"
#include "engine/image/HeaderMap.h"

namespace Brannic::Engine {

// The frame's point-spread function as an elliptical Moffat profile of
// exponent 4, fitted by Levenberg-Marquardt least squares to up to 1000 stars
// on a grid of interpolated samples. On a Bayer frame the fit runs on the
// full-resolution mosaic, read through a luminance estimate that knows where
// the green pixels are, and the FWHM is scaled back to analysis pixels.
//
// All members are static and keep no state except the FWHM factor, computed
// once per process; they are safe on any thread.
class MoffatPsf {
 public:
  // Stars fitted at most, spread evenly through the list.
  static constexpr int kMaxStars = 1000;
  // Good fits needed for a frame figure.
  static constexpr int kMinFits = 5;
  // Room reserved for the samples of one fit: about 10 x 10 grid points, a
  // few more where repeated steps fall short of the box edge.
  static constexpr std::size_t kSampleCapacity = 144;

  // A plane the fit reads; passed by copy, the data are borrowed.
  struct Plane {
    std::span<const float> Data;  // row-major, Width x Height values
    int Width = 0;
    int Height = 0;
    // On a mosaic, pixel (row, column) is green when (row + column) mod 2
    // equals this.
    int GreenParity = 0;
    bool Mosaic = false;
  };

  // Model parameters in this order: amplitude A (>= 0), background B, centre
  // x0 and y0 (pixels from the start position), scales alpha1 and alpha2
  // (pixels) and the angle theta of the first axis (radians, unbounded).
  using Parameters = std::array<double, 7>;
  enum Index { kAmplitude, kBackground, kX0, kY0, kAlpha1, kAlpha2, kTheta };

  // One sample of a fit: its offset from the start position and its value.
  struct Sample {
    double X = 0;
    double Y = 0;
    double Value = 0;
  };

  // FWHMs of the fitted profile's two axes, in plane pixels.
  struct Axes {
    double Wide = 0;
    double Narrow = 0;
  };

  // The frame's figures over the good fits.
  struct Result {
    double Fwhm = 0;          // median geometric-mean FWHM, analysis pixels
    double Eccentricity = 0;  // median sqrt(1 - narrow^2 / wide^2)
    int Count = 0;            // good fits
  };

  // Fits the stars at list positions 0, step, 2 step, ... (step =
  // ceil(count / kMaxStars), at least 1), saturated ones included, each from
  // its X, Y, Diameter and Background; samples at or above `saturationLevel`
  // are left out. nullopt with fewer than kMinFits good fits. Runs a
  // data-parallel loop over the fits; the result does not depend on
  // scheduling.
  static std::optional<Result> Measure(const FitsImage& image, std::span<const Star> stars, double saturationLevel);

  // 0 when the header's Bayer pattern ("BAYERPAT", default "RGGB"; quotes,
  // spaces and case ignored) starts with green, else 1; flipped for a
  // "ROWORDER" containing "BOTTOM" when the mosaic height is even.
  static int GreenParity(const HeaderMap& header, int mosaicHeight);

  // One star: a box of side 1.5 x max(size, 3) around (x, y) (plane pixels),
  // sampled every tenth of its side on a grid through (x, y). nullopt when the
  // box leaves the plane, fewer than 10 samples stay below the saturation
  // level, or the fit explains less than 90 % of the samples' variance.
  static std::optional<Axes> Fit(const Plane& plane, double x, double y, double size, double background,
                                 double saturationLevel);

  // B + A (1 + u^2/alpha1^2 + v^2/alpha2^2)^-4 at offset (x, y), with (u, v)
  // the offset from the centre rotated by theta.
  static double Model(const Parameters& p, double x, double y);
  // Sum of squared residuals of the samples, in sample order.
  static double Cost(const Parameters& p, std::span<const Sample> samples);
  // Improves `p` in place by damped Gauss-Newton steps (at most 50), keeping
  // the centre within half the box side `boxSize` and the scales within
  // 0.05 .. boxSize / sqrt(2).
  static void Solve(Parameters& p, std::span<const Sample> samples, double boxSize);
  // The step of the normal equations with each diagonal entry d raised by
  // lambda x max(d, 1e-12), by Gauss-Jordan elimination with partial
  // pivoting; nullopt when a pivot is below 1e-300. `matrix` is row-major.
  static std::optional<std::array<double, 7>> SolveDamped(const std::array<double, 49>& matrix,
                                                          const std::array<double, 7>& gradient, double lambda);

  // Bilinear interpolation of the plane indexer at (x, y); the far corners are
  // limited to the plane.
  static double Bilinear(const Plane& plane, double x, double y);
  // The pixel at (row, column), or on a mosaic the luminance estimate there:
  // the mean of the local green, red and blue from the 3 x 3 neighbourhood
  // (neighbours limited to the plane). Requires a position inside the plane.
  static double Value(const Plane& plane, int row, int column);

  // FWHM per scale alpha of a Moffat axis of exponent 4: 2 sqrt(2^(1/4) - 1).
  static double FwhmPerAlpha();
};

}  // namespace Brannic::Engine
