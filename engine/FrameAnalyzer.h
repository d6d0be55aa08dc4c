#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image/FitsImage.h"
#include "engine/FrameResult.h"

namespace Brannic::Engine {

// One star's Gaussian-weighted ellipticity: e1 = (Mxx - Myy) / T and
// e2 = 2 Mxy / T of the weighted second moments (x along columns, y along
// rows growing downward, T = Mxx + Myy).
struct WeightedShape {
  double E1 = 0;
  double E2 = 0;
};

// What the machine offers the scan: processors this process may run on and
// the memory available to it.
struct SystemResources {
  int Processors = 1;
  std::int64_t AvailableMemory = 0;  // bytes

  // Processors in the process's CPU affinity set; memory is the physical
  // memory, cut to the control group's limit where one is set.
  static SystemResources Current();
};

// Description and measurement of frames. All members are static, keep no
// state and are safe on any thread.
class FrameAnalyzer {
 public:
  // A new result with the header facts of the image (header-only or complete).
  // Measured stays false. Never fails on missing or malformed keywords; an
  // unreadable file length leaves FileSize 0.
  static FrameResult Describe(const FitsImage& image, const std::string& path);

  // Measures one light frame: describes it again (a new result) and runs the
  // measuring stages in their fixed order over the analysis plane, on the
  // calling thread (several stages run data-parallel loops of their own;
  // results do not depend on scheduling). `image` must be complete (pixels
  // read); it is only read. The result has Measured true even when no star is
  // found; then only the background, sky and halo figures are measured. An
  // error raised by a stage propagates and ends the analysis.
  static FrameResult Analyze(const FitsImage& image, const std::string& path);

  // The pixel-to-pixel noise of the analysis plane, in pixel units: the
  // spread of differences between pixels two columns apart on a bounded
  // sample of rows (at most about 800,000 pairs, finite pixels only), twice
  // clipped at 4 sigma, over sqrt(2). 0 when the frame is narrower than 8
  // columns, has fewer than 2 rows, yields fewer than 100 pairs, or is too
  // uniform to estimate. Never fails; runs on the calling thread.
  static double PixelNoise(const FitsImage& image);

  // The frame's shape figures from the weighted shapes of its stars (the
  // list MeasureWeightedShapes returns, not empty).
  struct ShapeFigures {
    double MeanE1 = 0;
    double MeanE2 = 0;
    double CoherentEllip = 0;  // length of (MeanE1, MeanE2), 3 decimals
    double TrailAngle = 0;     // direction of that mean elongation, degrees in [0, 180), 1 decimal
    double WEllipMedian = 0;   // median length of the shapes, 3 decimals
  };
  static ShapeFigures CoherentShape(std::span<const WeightedShape> shapes);

  // Fills the text facts, altitude, airmass, pixel scale, analysis bin and
  // pedestal of `result` from the image's header.
  static void ReadHeaderInfo(const FitsImage& image, FrameResult& result);

  // "BIAS", "DARK", "FLAT" or "DARKFLAT" guessed from the file name and the
  // three nearest folder names; nullopt when none says so.
  static std::optional<std::string> ImageTypeFromPath(const std::string& path);

  // Whether one lower-case name token looks like a capture setting ("gain",
  // "300s", "1x1", ...).
  static bool IsCaptureParameter(std::string_view token);

  // Arcseconds per analysis pixel from FOCALLEN, XPIXSZ / PIXSIZE1 and
  // XBINNING, to 4 decimals; nullopt when the header does not say.
  static std::optional<double> PixelScale(const FitsImage& image);

  struct AltitudeAirmass {
    std::optional<double> Altitude;  // degrees, 1 decimal
    std::optional<double> Airmass;   // header value as read, or computed to 3 decimals
  };
  // From the altitude keywords, or computed from RA, DEC, the site and DATE-OBS.
  static AltitudeAirmass Altitude(const FitsImage& image);

  // How many frames to analyse at once: the processors less `keepFree`, cut by
  // a memory budget (a quarter of the available memory, at most 640 MiB) over
  // 8 bytes an analysis pixel (24 for a Bayer frame) of the first frame. At
  // least 1. Never fails.
  static int PlanWorkers(const std::string& firstPath, int keepFree);
  static int PlanWorkers(const std::string& firstPath, int keepFree, const SystemResources& resources);

  // --- Weighted star shapes (engine/measure/WeightedShapes.cpp) ---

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
  static std::vector<WeightedShape> MeasureWeightedShapes(const FitsImage& image, std::span<Star> stars, int maxStars,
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
