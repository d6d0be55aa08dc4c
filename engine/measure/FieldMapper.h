#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/FrameResult.h"

namespace Brannic::Engine {

// The field map of a frame: how the star FWHM varies over the field, relative
// to the frame's median, and the mean ellipticity of each ninth of the frame.
// It depends only on the stars' X, Y, Saturated, Fwhm, WEllip and Angle and
// on the frame size, so the same stars always give the same map; the scan
// cache rebuilds a missing map from the stars it stored.
//
// All members are static, keep no state and run on the calling thread; they
// are safe on any thread.
class FieldMapper {
 public:
  // Columns of the FWHM grid wherever the system makes a map.
  static constexpr int kColumns = 6;
  // Fewest usable stars that make a map.
  static constexpr int kMinStars = 40;
  // Most cells a map may have: a frame size that asks for more (an absurd
  // aspect ratio, or a damaged stored result) gets no map.
  static constexpr int kMaxCells = 65536;

  // The stars usable for the map, in list order: not saturated, Fwhm above 0
  // (not NaN) and WEllip not NaN.
  static std::vector<Star> Measured(std::span<const Star> stars);

  // Per cell of a cols x rows grid over a width x height frame (row-major,
  // row 0 at the bottom of the frame, where Y = height - 1), the median Fwhm
  // of the usable stars in it, or NaN for a cell with fewer than 3. A star
  // falls in column trunc(X / width x cols) and row
  // trunc((height - 1 - Y) / height x rows), each limited to the grid (a NaN
  // position counts as 0). Empty when a size or count is not positive or the
  // grid exceeds kMaxCells.
  static std::vector<double> CellValues(std::span<const Star> usable, int width, int height, int cols, int rows);

  // The field map of a frame with `cols` columns (kColumns in the system) and
  // round(cols x height / width) rows, at least 2: per cell the median Fwhm
  // relative to the median of all usable stars, to 3 decimals (0 for a cell of
  // fewer than 3 stars); per 3 x 3 zone (row 0 at the bottom) the mean
  // ellipticity components to 4 decimals and the star count. nullopt for
  // fewer than kMinStars usable stars, a size or column count not positive,
  // or a grid beyond kMaxCells.
  static std::optional<FieldShape> ShapeOf(std::span<const Star> stars, int width, int height, int cols);
};

}  // namespace Brannic::Engine
