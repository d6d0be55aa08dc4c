#include "engine/measure/FieldMapper.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "engine/base/Numbers.h"
#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

// A cell's median needs this many stars to mean anything.
constexpr int kMinCellStars = 3;
// The ellipticity zones: 3 x 3 ninths of the frame.
constexpr int kZones = 3;
constexpr int kFwhmDecimals = 3;
constexpr int kEllipDecimals = 4;

// trunc(position) limited to 0 .. count - 1; NaN lands in the first bin.
int Bin(double position, int count) {
  if (!(position > 0)) return 0;
  if (position >= count - 1) return count - 1;
  return static_cast<int>(position);
}

int ColumnOf(const Star& star, double width, int cols) { return Bin(star.X / width * cols, cols); }

// Rows count from the bottom of the frame: image rows grow downward.
int RowOf(const Star& star, double height, int rows) { return Bin((height - 1 - star.Y) / height * rows, rows); }

}  // namespace

std::vector<Star> FieldMapper::Measured(std::span<const Star> stars) {
  std::vector<Star> usable;
  for (const Star& star : stars)
    if (!star.Saturated && star.Fwhm > 0 && !std::isnan(star.WEllip)) usable.push_back(star);
  return usable;
}

std::vector<double> FieldMapper::CellValues(std::span<const Star> usable, int width, int height, int cols, int rows) {
  if (width <= 0 || height <= 0 || cols <= 0 || rows <= 0 || rows > kMaxCells / cols) return {};
  const std::size_t cells = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);

  // Group the FWHMs by cell (a counting sort), then take each group's median.
  std::vector<std::size_t> cellOf(usable.size());
  std::vector<std::size_t> start(cells + 1, 0);
  for (std::size_t s = 0; s < usable.size(); ++s) {
    cellOf[s] = static_cast<std::size_t>(RowOf(usable[s], height, rows)) * static_cast<std::size_t>(cols) +
                static_cast<std::size_t>(ColumnOf(usable[s], width, cols));
    ++start[cellOf[s] + 1];
  }
  for (std::size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
  std::vector<double> grouped(usable.size());
  std::vector<std::size_t> next(start.begin(), start.end() - 1);
  for (std::size_t s = 0; s < usable.size(); ++s) grouped[next[cellOf[s]]++] = usable[s].Fwhm;

  std::vector<double> values(cells, std::numeric_limits<double>::quiet_NaN());
  for (std::size_t c = 0; c < cells; ++c) {
    const std::size_t count = start[c + 1] - start[c];
    if (count >= kMinCellStars) values[c] = Stats::Median(grouped.data() + start[c], count);
  }
  return values;
}

std::optional<FieldShape> FieldMapper::ShapeOf(std::span<const Star> stars, int width, int height, int cols) {
  // 1. Enough measured stars on a real frame.
  const std::vector<Star> usable = Measured(stars);
  if (usable.size() < static_cast<std::size_t>(kMinStars) || width <= 0 || height <= 0 || cols <= 0)
    return std::nullopt;

  // 2. Rows follow the frame's aspect ratio.
  const double rowsWanted = std::max(RoundHalfEven(static_cast<double>(cols) * height / width), 2.0);
  if (rowsWanted * cols > kMaxCells) return std::nullopt;
  const int rows = static_cast<int>(rowsWanted);

  // 3. The frame's median FWHM.
  std::vector<double> fwhms;
  fwhms.reserve(usable.size());
  for (const Star& star : usable) fwhms.push_back(star.Fwhm);
  const double median = Stats::Median(fwhms.data(), fwhms.size());
  if (!(median > 0)) return std::nullopt;

  FieldShape shape;
  shape.Cols = cols;
  shape.Rows = rows;

  // 4 - 5. Cells relative to the median; a cell without a value reads 0.
  const std::vector<double> cells = CellValues(usable, width, height, cols, rows);
  shape.Fwhm.reserve(cells.size());
  for (double value : cells) shape.Fwhm.push_back(std::isnan(value) ? 0 : RoundTo(value / median, kFwhmDecimals));

  // 6. Zone sums. E2 changes sign because the zone rows count upward while
  // image rows, and with them the angles, grow downward.
  shape.E1.assign(kZones * kZones, 0);
  shape.E2.assign(kZones * kZones, 0);
  shape.Count.assign(kZones * kZones, 0);
  for (const Star& star : usable) {
    const int zone = ColumnOf(star, width, kZones) + kZones * RowOf(star, height, kZones);
    const double a = star.Angle * std::numbers::pi / 180;
    shape.E1[static_cast<std::size_t>(zone)] += star.WEllip * std::cos(2 * a);
    shape.E2[static_cast<std::size_t>(zone)] += -star.WEllip * std::sin(2 * a);
    ++shape.Count[static_cast<std::size_t>(zone)];
  }
  // 7. Zone means; empty zones keep 0.
  for (std::size_t z = 0; z < shape.Count.size(); ++z) {
    if (shape.Count[z] == 0) continue;
    shape.E1[z] = RoundTo(shape.E1[z] / shape.Count[z], kEllipDecimals);
    shape.E2[z] = RoundTo(shape.E2[z] / shape.Count[z], kEllipDecimals);
  }
  return shape;
}

}  // namespace Brannic::Engine
