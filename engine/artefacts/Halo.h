#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine/image/FitsImage.h"

namespace Brannic::Engine {

// The halo figures of a frame; each absent when it cannot be measured.
struct HaloResult {
  std::optional<double> Spread;  // median outer-to-glow ratio, 3 decimals
  std::optional<double> Glow;    // largest glow, pixel units, 1 decimal
};

// A position on the plane as (row, column), in pixels.
struct HaloCentre {
  double Row = 0;
  double Column = 0;
};

// The diffuse glow around the brightest stars of a frame, in rings of fixed
// angular size: the glow ring 55 - 91 arcseconds, the spread ring 137 - 274
// arcseconds and the reference ring 411 - 548 arcseconds. Each ring's level
// is the constant term of a plane fitted to the medians of its eight 45-degree
// sectors, so that a smooth gradient across the ring does not count as halo.
//
// All members are static and pure; any thread. Measure runs one data-parallel
// loop (the tile means), whose result does not depend on scheduling.
class Halo {
 public:
  // Spread and glow of the frame. `pixelScale` is in arcseconds per analysis
  // pixel (absent or not above 0: 0.91 is assumed); `skyLevel` and
  // `backgroundNoise` are the frame's sky level and noise in pixel units.
  // Both figures are absent when the noise is not above 0, when the rings
  // would be too small (spread ring under 12 pixels) or too large for the
  // frame (twice it above the shorter side), or when no bright star is
  // measurable. The spread needs a glow of at least 5 noise sigmas.
  static HaloResult Measure(const FitsImage& image, std::optional<double> pixelScale, double skyLevel,
                            double backgroundNoise);

  // Centres of at most 3 bright star cores: the 16 x 16 tiles (whole tiles
  // only) in order of falling mean (NaN last, equal means in row-major tile
  // order) down to skyLevel + 200 x noise, each turned into a centre by
  // Centroid and dropped when an earlier centre lies within `separation`
  // pixels in both row and column.
  static std::vector<HaloCentre> BrightestStars(const FitsImage& image, double skyLevel, double noise,
                                                double separation);

  // Unweighted centroid of the bright core near (row, column), which must
  // lie on the plane: a flood fill (8 neighbours) from the greatest pixel of
  // the 97 x 97 window around the point over pixels of at least 0.9 x that
  // peak (float32), inside the window, at most 4,000 pixels. NaN pixels never
  // join the core.
  static HaloCentre Centroid(const FitsImage& image, int row, int column);

  // Level of the ring inner <= distance <= outer around (row, column), radii
  // in pixels, sampled on every second row and column: the constant term of
  // the plane fitted to the medians of its sectors. NaN when fewer than half
  // of the samples lie on the plane, when fewer than 5 sectors are at least
  // half on it, or when the fit is singular.
  static double RingLevel(const FitsImage& image, double row, double column, double inner, double outer);

  using Matrix3 = std::array<std::array<double, 3>, 3>;
  using Vector3 = std::array<double, 3>;
  // A z with A z = b by Cramer's rule; std::nullopt when |det A| < 1e-9.
  static std::optional<Vector3> Solve3(const Matrix3& a, const Vector3& b);
};

}  // namespace Brannic::Engine
