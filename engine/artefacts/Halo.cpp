#include "engine/artefacts/Halo.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "engine/base/Numbers.h"
#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

// Ring radii in arcseconds. The glow ring lies just outside the star's
// seeing disc; the spread ring shows how far the glow reaches; the reference
// ring (1.5 to 2 times the spread ring's outer edge) stands for the sky.
constexpr double kGlowInner = 55;
constexpr double kGlowOuter = 91;
constexpr double kSpreadInner = 137;
constexpr double kSpreadOuter = 274;
constexpr double kReferenceInner = 1.5;  // times the spread ring's outer radius
constexpr double kReferenceOuter = 2;

// Pixel scale assumed for a frame that does not state one, arcseconds per
// pixel: a typical small refractor and camera.
constexpr double kDefaultScale = 0.91;
// Below this spread-ring radius (pixels) the rings are too coarse to measure.
constexpr double kMinSpreadRadius = 12;

constexpr std::size_t kMaxCentres = 3;
constexpr int kTile = 16;
// A tile this many noise sigmas above the sky holds a star's bright core.
constexpr double kBrightTileSigmas = 200;
// A glow this many noise sigmas above the reference gives a spread ratio.
constexpr double kSpreadGlowSigmas = 5;

// Centroid window half-size and the largest core it takes.
constexpr int kWindowHalf = 48;
constexpr int kWindow = 2 * kWindowHalf + 1;
constexpr int kMaxCorePixels = 4000;
constexpr float kCoreFraction = 0.9f;

constexpr int kSectors = 8;
constexpr int kMinSectors = 5;
constexpr double kSingular = 1e-9;

// The sector of a sample at (dy, dx) from the centre:
// trunc((atan2(dy, dx) + pi) / 2 pi x 8) mod 8. Away from the axes and the
// diagonals, where the sectors meet, signs and the larger of |dx| and |dy|
// decide it without the arc tangent; the margin (1e-9 of the distance) is far
// wider than the rounding of the formula, so both give the same sector. On
// and near the edges the formula itself decides.
int SectorOf(double dy, double dx) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  const double ax = std::abs(dx);
  const double ay = std::abs(dy);
  const double margin = 1e-9 * (ax + ay);
  if (!(ay > margin && ax > margin && std::abs(ax - ay) > margin))
    return static_cast<int>(std::trunc((std::atan2(dy, dx) + std::numbers::pi) / kTwoPi * kSectors)) % kSectors;
  const bool steep = ay > ax;
  if (dy < 0) return dx < 0 ? (steep ? 1 : 0) : (steep ? 2 : 3);
  return dx > 0 ? (steep ? 5 : 4) : (steep ? 6 : 7);
}

double Det3(const Halo::Matrix3& a) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

}  // namespace

std::optional<Halo::Vector3> Halo::Solve3(const Matrix3& a, const Vector3& b) {
  const double d = Det3(a);
  if (!(std::abs(d) >= kSingular)) return std::nullopt;
  Vector3 z{};
  for (std::size_t i = 0; i < 3; ++i) {
    Matrix3 m = a;
    for (std::size_t r = 0; r < 3; ++r) m[r][i] = b[r];
    z[i] = Det3(m) / d;
  }
  return z;
}

HaloCentre Halo::Centroid(const FitsImage& image, int row, int column) {
  const std::span<const float> plane = image.Plane();
  const HaloCentre start{static_cast<double>(row), static_cast<double>(column)};
  if (row < 0 || column < 0 || row >= image.Height || column >= image.Width) return start;
  const auto width = static_cast<std::size_t>(image.Width);
  const int r0 = std::max(row - kWindowHalf, 0);
  const int r1 = std::min(row + kWindowHalf, image.Height - 1);
  const int c0 = std::max(column - kWindowHalf, 0);
  const int c1 = std::min(column + kWindowHalf, image.Width - 1);
  auto pixel = [&](int y, int x) { return plane[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]; };

  // The first strictly greatest pixel of the window.
  int pr = row, pc = column;
  float peak = -std::numeric_limits<float>::infinity();
  for (int y = r0; y <= r1; ++y) {
    for (int x = c0; x <= c1; ++x) {
      if (pixel(y, x) > peak) {
        peak = pixel(y, x);
        pr = y;
        pc = x;
      }
    }
  }
  if (pr == row && pc == column) peak = pixel(row, column);
  const float threshold = kCoreFraction * peak;

  // Breadth-first fill of the core; the window bounds the queue.
  std::array<bool, kWindow * kWindow> visited{};
  std::array<std::int32_t, kWindow * kWindow> queue;
  const int windowWidth = c1 - c0 + 1;
  auto slot = [&](int y, int x) { return (y - r0) * windowWidth + (x - c0); };
  std::size_t head = 0, tail = 0;
  visited[static_cast<std::size_t>(slot(pr, pc))] = true;
  queue[tail++] = slot(pr, pc);
  double sumRow = 0, sumColumn = 0;
  int taken = 0;
  while (head < tail && taken < kMaxCorePixels) {
    const int s = queue[head++];
    const int y = r0 + s / windowWidth;
    const int x = c0 + s % windowWidth;
    ++taken;
    sumRow += y;
    sumColumn += x;
    for (int ny = y - 1; ny <= y + 1; ++ny) {
      for (int nx = x - 1; nx <= x + 1; ++nx) {
        if (ny < r0 || ny > r1 || nx < c0 || nx > c1) continue;
        const auto n = static_cast<std::size_t>(slot(ny, nx));
        if (visited[n] || !(pixel(ny, nx) >= threshold)) continue;
        visited[n] = true;
        queue[tail++] = static_cast<std::int32_t>(n);
      }
    }
  }
  return HaloCentre{sumRow / taken, sumColumn / taken};
}

std::vector<HaloCentre> Halo::BrightestStars(const FitsImage& image, double skyLevel, double noise,
                                             double separation) {
  const std::span<const float> plane = image.Plane();
  const int rows = image.Height / kTile;
  const int cols = image.Width / kTile;
  const auto width = static_cast<std::size_t>(image.Width);
  const double threshold = skyLevel + kBrightTileSigmas * noise;
  // The walk only reaches tiles whose mean is at or above the threshold (or
  // NaN). A tile whose every pixel is below it has a mean below it too (each
  // partial sum is at most that many times its greatest pixel, and rounding
  // keeps the order), so only tiles with a pixel at or above the threshold,
  // or a NaN one, are summed; the others stand below every threshold as
  // -infinity. `below` is the least float not below the threshold, so that a
  // float is below the threshold exactly when it is below `below`.
  float below = static_cast<float>(threshold);
  if (static_cast<double>(below) < threshold) below = std::nextafter(below, std::numeric_limits<float>::infinity());
  std::vector<double> means(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols),
                            -std::numeric_limits<double>::infinity());
  const auto rowPixels = static_cast<std::size_t>(cols) * kTile;
  tbb::enumerable_thread_specific<std::vector<std::int32_t>> flags;
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, 1), [&](const tbb::blocked_range<int>& range) {
    std::vector<std::int32_t>& reaches = flags.local();
    reaches.resize(rowPixels);
    for (int i = range.begin(); i != range.end(); ++i) {
      // Which columns of the tile row hold a pixel not below the threshold:
      // one comparison a pixel, which the compiler vectorises.
      std::fill(reaches.begin(), reaches.end(), 0);
      for (int y = i * kTile; y < (i + 1) * kTile; ++y) {
        const float* row = plane.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < rowPixels; ++x) reaches[x] |= !(row[x] < below) ? 1 : 0;
      }
      // Each such tile is summed row by row and left to right, so the sums
      // do not depend on scheduling.
      double* tileMeans = means.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(cols);
      for (int j = 0; j < cols; ++j) {
        const std::int32_t* reach = reaches.data() + static_cast<std::size_t>(j) * kTile;
        std::int32_t any = 0;
        for (int x = 0; x < kTile; ++x) any |= reach[x];
        if (any == 0) continue;
        double sum = 0;
        for (int y = i * kTile; y < (i + 1) * kTile; ++y) {
          const float* in = plane.data() + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(j) * kTile;
          for (int x = 0; x < kTile; ++x) sum += in[x];
        }
        tileMeans[j] = sum * (1.0 / (kTile * kTile));
      }
    }
  });

  // Only tiles at or above the threshold can be reached by the walk, so only
  // they are sorted. NaN tiles sort last and are never below it, but the walk
  // stops at the first tile below it, before them, when there is one: a frame
  // with blank (NaN) borders takes no centres from its borders.
  std::vector<std::uint32_t> order;
  bool stopsBeforeNaN = false;
  for (std::size_t t = 0; t < means.size(); ++t) {
    if (means[t] < threshold)
      stopsBeforeNaN = true;
    else
      order.push_back(static_cast<std::uint32_t>(t));
  }
  if (stopsBeforeNaN) std::erase_if(order, [&](std::uint32_t t) { return std::isnan(means[t]); });
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const double ma = means[a], mb = means[b];
    return ma > mb || (ma == ma && mb != mb);
  });

  std::vector<HaloCentre> centres;
  for (const std::uint32_t t : order) {
    if (centres.size() >= kMaxCentres) break;
    const int row = kTile * (static_cast<int>(t / static_cast<std::uint32_t>(cols))) + kTile / 2;
    const int column = kTile * (static_cast<int>(t % static_cast<std::uint32_t>(cols))) + kTile / 2;
    // Another tile of a star already found (or of a neighbour within the
    // rings) would measure the same light twice. A centroid lies inside its
    // window, so a tile whose window is wholly that near an earlier centre is
    // dropped without one: a large bright object covers many tiles.
    auto near = [&](double r, double c, double reach) {
      return std::any_of(centres.begin(), centres.end(), [&](const HaloCentre& e) {
        return std::abs(e.Row - r) < reach && std::abs(e.Column - c) < reach;
      });
    };
    if (near(row, column, separation - kWindowHalf)) continue;
    const HaloCentre c = Centroid(image, row, column);
    if (!near(c.Row, c.Column, separation)) centres.push_back(c);
  }
  return centres;
}

double Halo::RingLevel(const FitsImage& image, double row, double column, double inner, double outer) {
  const std::span<const float> plane = image.Plane();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Sample bounds as whole numbers; a ring far larger than any frame is not
  // measurable (and would not fit the loop counters).
  const double top = std::floor(row - outer), bottom = std::ceil(row + outer);
  const double left = std::floor(column - outer), right = std::ceil(column + outer);
  constexpr double kLimit = 1 << 30;
  if (!(std::abs(top) < kLimit && std::abs(bottom) < kLimit && std::abs(left) < kLimit && std::abs(right) < kLimit))
    return nan;
  const double inner2 = inner * inner;
  const double outer2 = outer * outer;
  constexpr double kTwoPi = 2 * std::numbers::pi;

  std::array<std::vector<double>, kSectors> values;
  std::array<std::int64_t, kSectors> total{};
  std::int64_t all = 0, inside = 0;
  const auto width = static_cast<std::size_t>(image.Width);
  for (auto y = static_cast<std::int64_t>(top); y <= static_cast<std::int64_t>(bottom); y += 2) {
    const double dy = static_cast<double>(y) - row;
    const bool rowInside = y >= 0 && y < image.Height;
    for (auto x = static_cast<std::int64_t>(left); x <= static_cast<std::int64_t>(right); x += 2) {
      const double dx = static_cast<double>(x) - column;
      const double d2 = dy * dy + dx * dx;
      if (!(inner2 <= d2 && d2 <= outer2)) continue;
      // Sector 0 begins at the direction of decreasing column; the sectors
      // follow in the direction of atan2.
      const int sector = SectorOf(dy, dx);
      ++total[static_cast<std::size_t>(sector)];
      ++all;
      if (rowInside && x >= 0 && x < image.Width) {
        values[static_cast<std::size_t>(sector)].push_back(
            plane[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]);
        ++inside;
      }
    }
  }
  if (inside == 0 || 2 * inside < all) return nan;

  // Fit level + gx cos(phi) + gy sin(phi) to the sector medians, phi being
  // each sector's middle direction.
  Matrix3 a{};
  Vector3 b{};
  int used = 0;
  for (int k = 0; k < kSectors; ++k) {
    std::vector<double>& list = values[static_cast<std::size_t>(k)];
    const auto kept = static_cast<std::int64_t>(list.size());
    if (kept == 0 || 2 * kept < total[static_cast<std::size_t>(k)]) continue;
    const double phi = (k + 0.5) * 0.125 * kTwoPi - std::numbers::pi;
    const Vector3 u{1.0, std::cos(phi), std::sin(phi)};
    const double g = Stats::Median(list.data(), list.size());
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) a[i][j] += u[i] * u[j];
      b[i] += u[i] * g;
    }
    ++used;
  }
  if (used < kMinSectors) return nan;
  const std::optional<Vector3> z = Solve3(a, b);
  return z ? (*z)[0] : nan;
}

HaloResult Halo::Measure(const FitsImage& image, std::optional<double> pixelScale, double skyLevel,
                         double backgroundNoise) {
  if (!(backgroundNoise > 0)) return {};
  const double p = pixelScale && *pixelScale > 0 ? 1 / *pixelScale : 1 / kDefaultScale;  // pixels per arcsecond
  const double f = kSpreadOuter * p;
  if (f < kMinSpreadRadius || kReferenceOuter * f > std::min(image.Width, image.Height)) return {};

  // The centres' rings are measured side by side, each into its own slot;
  // the lists are then made in the centres' order.
  const std::vector<HaloCentre> centres = BrightestStars(image, skyLevel, backgroundNoise, kReferenceOuter * f);
  struct Levels {
    double glow, outer;
  };
  std::vector<Levels> levels(centres.size());
  tbb::parallel_for(std::size_t{0}, centres.size(), [&](std::size_t i) {
    const HaloCentre& c = centres[i];
    double reference = RingLevel(image, c.Row, c.Column, kReferenceInner * f, kReferenceOuter * f);
    // A star near the edge may have no reference ring on the frame; the sky
    // level stands in.
    if (std::isnan(reference)) reference = skyLevel;
    levels[i] = {RingLevel(image, c.Row, c.Column, kGlowInner * p, kGlowOuter * p) - reference,
                 RingLevel(image, c.Row, c.Column, kSpreadInner * p, f) - reference};
  });
  std::vector<double> glows;
  std::vector<double> spreads;
  for (const Levels& l : levels) {
    if (std::isnan(l.glow) || std::isnan(l.outer)) continue;
    glows.push_back(l.glow);
    // The ratio of a weak glow is mostly noise.
    if (l.glow >= kSpreadGlowSigmas * backgroundNoise) spreads.push_back(l.outer / l.glow);
  }
  HaloResult result;
  if (!spreads.empty()) result.Spread = RoundTo(Stats::Median(spreads.data(), spreads.size()), 3);
  if (!glows.empty()) result.Glow = RoundTo(*std::max_element(glows.begin(), glows.end()), 1);
  return result;
}

}  // namespace Brannic::Engine
