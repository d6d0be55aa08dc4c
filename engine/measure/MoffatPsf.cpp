// Moffat PSF fit.
//
// Outline of MoffatPsf::Measure:
//   1. The plane: the Bayer mosaic (scale 2) when the image keeps one, else
//      the analysis plane (scale 1).
//   2. Every step-th star of the list, fitted in parallel (one result per
//      fit index): box, sample grid, start values from moments,
//      Levenberg-Marquardt, goodness.
//   3. The good fits in list order; their median FWHM and eccentricity.

#include "engine/measure/MoffatPsf.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "engine/measure/MoffatKernels.h"
#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

constexpr int kParameters = 7;

// Fit geometry: the box is 1.5 star sizes, a size below 3 pixels counts as
// 3, and the grid has about 10 samples a side.
constexpr double kBoxPerSize = 1.5;
constexpr double kMinSize = 3;
constexpr double kStepsPerBox = 10;
constexpr std::size_t kMinSamples = 10;
// Start sizes from moments stay between half a pixel and the box side; the
// first axis starts a little wider so that the two are told apart.
constexpr double kMinStartSigma = 0.5;
constexpr double kFirstAxisStart = 1.001;
// A fit must explain this share of the samples' variance.
constexpr double kMinExplained = 0.9;

// Levenberg-Marquardt: damping start, bounds and factor, the relative
// improvement that counts as converged, the iteration limit, and the least
// scale (a narrower profile falls between samples).
constexpr double kStartLambda = 0.001;
constexpr double kMinLambda = 1e-9;
constexpr double kMaxLambda = 1e10;
constexpr double kLambdaFactor = 10;
constexpr double kConvergence = 1e-10;
constexpr int kMaxIterations = 50;
constexpr double kMinAlpha = 0.05;
// Diagonal floor of the damping and the smallest usable pivot.
constexpr double kMinDiagonal = 1e-12;
constexpr double kMinPivot = 1e-300;

// Fits handed to one task: each takes tens of microseconds.
constexpr std::size_t kFitsPerTask = 4;

std::string_view Trim(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

// Pixel (row, column) of a plane whose position is known to be inside it.
inline float Pixel(const MoffatPsf::Plane& plane, int row, int column) {
  return plane
      .Data[static_cast<std::size_t>(row) * static_cast<std::size_t>(plane.Width) + static_cast<std::size_t>(column)];
}

// The model at (x, y), with q and the profile taken as the cost pass takes
// them, so that the cost is the sum over the model to the bit.
inline double ModelIn(const MoffatPsf::Parameters& p, double x, double y) {
  const double c = std::cos(p[MoffatPsf::kTheta]);
  const double s = std::sin(p[MoffatPsf::kTheta]);
  const double inverse1 = 1 / (p[MoffatPsf::kAlpha1] * p[MoffatPsf::kAlpha1]);
  const double inverse2 = 1 / (p[MoffatPsf::kAlpha2] * p[MoffatPsf::kAlpha2]);
  const double dx = x - p[MoffatPsf::kX0];
  const double dy = y - p[MoffatPsf::kY0];
  const double u = dx * c + dy * s;
  const double v = -dx * s + dy * c;
  const double q = MoffatKernels::ProfileArgument(u, v, inverse1, inverse2);
  return p[MoffatPsf::kBackground] + p[MoffatPsf::kAmplitude] * MoffatKernels::Profile(q);
}

// The pixel at (row, column), or on a mosaic (kMosaic, which must match
// plane.Mosaic) the luminance estimate there; see MoffatPsf::Value. A
// template, so that a fit's sampling decides once which it reads.
template <bool kMosaic>
inline double ValueIn(const MoffatPsf::Plane& plane, int row, int column) {
  const float c = Pixel(plane, row, column);
  if constexpr (!kMosaic) {
    return c;
  } else {
    const int up = std::max(row - 1, 0);
    const int down = std::min(row + 1, plane.Height - 1);
    const int left = std::max(column - 1, 0);
    const int right = std::min(column + 1, plane.Width - 1);
    // The two neighbour sums in float32, in this order (up, down, left,
    // right; up-left, up-right, down-left, down-right); the rest in double.
    const float m =
        Pixel(plane, up, column) + Pixel(plane, down, column) + Pixel(plane, row, left) + Pixel(plane, row, right);
    const float d =
        Pixel(plane, up, left) + Pixel(plane, up, right) + Pixel(plane, down, left) + Pixel(plane, down, right);
    if ((row + column) % 2 == plane.GreenParity) {
      // Green: the pixel and its four diagonal greens; the edge neighbours
      // are two red and two blue.
      return ((static_cast<double>(c) + static_cast<double>(d)) / 5 + static_cast<double>(m) * 0.5) / 3;
    }
    // Red or blue: its own colour, the four edge greens, the four diagonals
    // of the third colour.
    return (static_cast<double>(c) + static_cast<double>(m) * 0.25 + static_cast<double>(d) * 0.25) / 3;
  }
}

// Bilinear interpolation of ValueIn<kMosaic>; see MoffatPsf::Bilinear.
template <bool kMosaic>
inline double BilinearIn(const MoffatPsf::Plane& plane, double x, double y) {
  // The near corner is limited to the plane too: a grid point that lies an
  // ulp outside the box edge must not read before the plane.
  const double fix = std::floor(x);
  const double fiy = std::floor(y);
  const int ix = static_cast<int>(std::clamp(fix, 0.0, plane.Width - 1.0));
  const int iy = static_cast<int>(std::clamp(fiy, 0.0, plane.Height - 1.0));
  const int jx = std::min(ix + 1, plane.Width - 1);
  const int jy = std::min(iy + 1, plane.Height - 1);
  const double fx = x - ix;
  const double fy = y - iy;
  return (ValueIn<kMosaic>(plane, iy, ix) * (1 - fx) + ValueIn<kMosaic>(plane, iy, jx) * fx) * (1 - fy) +
         (ValueIn<kMosaic>(plane, jy, ix) * (1 - fx) + ValueIn<kMosaic>(plane, jy, jx) * fx) * fy;
}

// The samples of a box: the grid from (firstX, firstY) by `step` up to the
// box's far edges (rows outer), each as its offset from (cx, cy), leaving
// out values at or above `saturationLevel`.
template <bool kMosaic>
void SampleBox(const MoffatPsf::Plane& plane, double firstX, double firstY, double endX, double endY, double step,
               double cx, double cy, double saturationLevel, std::vector<MoffatPsf::Sample>& samples) {
  samples.clear();
  for (double y = firstY; y < endY; y += step) {
    for (double x = firstX; x < endX; x += step) {
      const double value = BilinearIn<kMosaic>(plane, x, y);
      if (value >= saturationLevel) continue;
      samples.push_back({x - cx, y - cy, value});
    }
  }
}

// Working memory of one thread's fits, reused from star to star.
struct Workspace {
  std::vector<MoffatPsf::Sample> samples;
  MoffatKernels::Columns columns;
  // The model's terms at the current parameters, and at a trial step.
  MoffatKernels::Terms current;
  MoffatKernels::Terms trial;

  Workspace() {
    samples.reserve(MoffatPsf::kSampleCapacity);
    columns.x.reserve(MoffatPsf::kSampleCapacity);
    columns.y.reserve(MoffatPsf::kSampleCapacity);
    columns.value.reserve(MoffatPsf::kSampleCapacity);
    current.Resize(MoffatPsf::kSampleCapacity);
    trial.Resize(MoffatPsf::kSampleCapacity);
  }
};

void SolveWith(MoffatPsf::Parameters& p, std::span<const MoffatPsf::Sample> samples, double boxSize, Workspace& work) {
  using enum MoffatPsf::Index;
  const double h = boxSize / 2;
  const double maxAlpha = boxSize * std::numbers::sqrt2 / 2;
  double lambda = kStartLambda;
  work.columns.Assign(samples);
  double cost = MoffatKernels::Cost(p, work.columns, work.current);
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    // The normal equations at the current parameters.
    std::array<double, 49> matrix;
    std::array<double, 7> gradient;
    MoffatKernels::NormalEquations(p, work.columns, work.current, matrix, gradient);

    // Raise the damping until a step lowers the cost.
    bool accepted = false;
    while (lambda < kMaxLambda) {
      if (const auto step = MoffatPsf::SolveDamped(matrix, gradient, lambda)) {
        MoffatPsf::Parameters trial = p;
        for (std::size_t k = 0; k < trial.size(); ++k) trial[k] += (*step)[k];
        trial[kAmplitude] = std::max(trial[kAmplitude], 0.0);
        trial[kX0] = std::clamp(trial[kX0], -h, h);
        trial[kY0] = std::clamp(trial[kY0], -h, h);
        trial[kAlpha1] = std::clamp(std::fabs(trial[kAlpha1]), kMinAlpha, maxAlpha);
        trial[kAlpha2] = std::clamp(std::fabs(trial[kAlpha2]), kMinAlpha, maxAlpha);
        const double trialCost = MoffatKernels::Cost(trial, work.columns, work.trial);
        if (trialCost < cost) {
          p = trial;
          std::swap(work.current, work.trial);
          if (cost - trialCost <= kConvergence * cost) return;
          lambda = std::max(lambda / kLambdaFactor, kMinLambda);
          cost = trialCost;
          accepted = true;
          break;
        }
      }
      lambda *= kLambdaFactor;
    }
    if (!accepted) return;
  }
}

// One star's fit with the caller's sample buffer.
std::optional<MoffatPsf::Axes> FitWith(const MoffatPsf::Plane& plane, double cx, double cy, double size,
                                       double background, double saturationLevel, Workspace& work) {
  std::vector<MoffatPsf::Sample>& samples = work.samples;
  // 1. The box must lie inside the plane (negated, so NaN sizes fail too).
  const double side = kBoxPerSize * std::max(size, kMinSize);
  const double half = side / 2;
  const double bx = cx - half;
  const double by = cy - half;
  if (!(bx >= 0 && by >= 0 && bx + side <= plane.Width - 1 && by + side <= plane.Height - 1)) return std::nullopt;

  // 2 - 3. The grid passes through the start position; rows outer.
  const double step = side / kStepsPerBox;
  const double firstX = cx - std::floor((cx - bx) / step) * step;
  const double firstY = cy - std::floor((cy - by) / step) * step;
  if (plane.Mosaic)
    SampleBox<true>(plane, firstX, firstY, bx + side, by + side, step, cx, cy, saturationLevel, samples);
  else
    SampleBox<false>(plane, firstX, firstY, bx + side, by + side, step, cx, cy, saturationLevel, samples);
  // 4. Too few samples for a fit.
  if (samples.size() < kMinSamples) return std::nullopt;

  // 5. Start sizes from the second moments of the light above the background.
  double s0 = 0;
  double sx = 0;
  double sy = 0;
  for (const MoffatPsf::Sample& s : samples) {
    const double p = s.Value - background;
    if (!(p > 0)) continue;
    s0 += p;
    sx += p * s.X * s.X;
    sy += p * s.Y * s.Y;
  }
  double sigmaX = s0 > 0 && sx > 0 ? std::sqrt(sx / s0) : side / 3;
  double sigmaY = s0 > 0 && sy > 0 ? std::sqrt(sy / s0) : side / 3;
  sigmaX = std::clamp(sigmaX, kMinStartSigma, side);
  sigmaY = std::clamp(sigmaY, kMinStartSigma, side);

  // 6 - 7. Start values, then Levenberg-Marquardt.
  MoffatPsf::Parameters p{};
  p[MoffatPsf::kAmplitude] = std::max(0.0, MoffatPsf::Bilinear(plane, cx, cy) - background);
  p[MoffatPsf::kBackground] = background;
  p[MoffatPsf::kAlpha1] = kFirstAxisStart * std::max(sigmaX, sigmaY);
  p[MoffatPsf::kAlpha2] = std::min(sigmaX, sigmaY);
  SolveWith(p, samples, side, work);

  // 8. Goodness: the share of the variance explained, with the model terms
  // that the solve kept for the final parameters. Negated, so that NaN
  // samples never make a good fit.
  double mean = 0;
  for (const MoffatPsf::Sample& s : samples) mean += s.Value;
  mean /= static_cast<double>(samples.size());
  double residual = 0;
  double total = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double r = samples[i].Value - (p[MoffatPsf::kBackground] + p[MoffatPsf::kAmplitude] * work.current.f[i]);
    residual += r * r;
    const double d = samples[i].Value - mean;
    total += d * d;
  }
  if (!(total > 0) || !(1 - residual / total >= kMinExplained)) return std::nullopt;

  // 9. The FWHM of both axes, the larger first.
  const double k = MoffatPsf::FwhmPerAlpha();
  return MoffatPsf::Axes{k * std::max(p[MoffatPsf::kAlpha1], p[MoffatPsf::kAlpha2]),
                         k * std::min(p[MoffatPsf::kAlpha1], p[MoffatPsf::kAlpha2])};
}

}  // namespace

double MoffatPsf::FwhmPerAlpha() {
  static const double k = 2 * std::sqrt(std::pow(2.0, 0.25) - 1);
  return k;
}

int MoffatPsf::GreenParity(const HeaderMap& header, int mosaicHeight) {
  std::string pattern = "RGGB";
  if (const std::string* value = header.Find("BAYERPAT")) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    pattern = std::string(Trim(Trim(Trim(*value, kSpace), "'"), kSpace));
    for (char& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  int parity = pattern.starts_with('G') ? 0 : 1;
  if (const std::string* order = header.Find("ROWORDER")) {
    std::string upper = *order;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A bottom-up frame's first row is the pattern's last; with an even
    // height that row has the other parity.
    if (upper.find("BOTTOM") != std::string::npos && mosaicHeight % 2 == 0) parity = 1 - parity;
  }
  return parity;
}

double MoffatPsf::Value(const Plane& plane, int row, int column) {
  return plane.Mosaic ? ValueIn<true>(plane, row, column) : ValueIn<false>(plane, row, column);
}

double MoffatPsf::Bilinear(const Plane& plane, double x, double y) {
  return plane.Mosaic ? BilinearIn<true>(plane, x, y) : BilinearIn<false>(plane, x, y);
}

double MoffatPsf::Model(const Parameters& p, double x, double y) { return ModelIn(p, x, y); }

double MoffatPsf::Cost(const Parameters& p, std::span<const Sample> samples) {
  MoffatKernels::Columns columns;
  columns.Assign(samples);
  MoffatKernels::Terms terms;
  return MoffatKernels::Cost(p, columns, terms);
}

std::optional<std::array<double, 7>> MoffatPsf::SolveDamped(const std::array<double, 49>& matrix,
                                                            const std::array<double, 7>& gradient, double lambda) {
  constexpr int n = kParameters;
  // Rows of n + 1 = 8 values, aligned for whole-vector loads.
  alignas(32) double a[n][n + 1];
  double pivots[n];
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) a[i][j] = matrix[static_cast<std::size_t>(i * n + j)];
    a[i][i] += lambda * std::max(a[i][i], kMinDiagonal);
    a[i][n] = gradient[static_cast<std::size_t>(i)];
  }
  for (int j = 0; j < n; ++j) {
    int pivot = j;
    for (int r = j + 1; r < n; ++r)
      if (std::fabs(a[r][j]) > std::fabs(a[pivot][j])) pivot = r;
    if (std::fabs(a[pivot][j]) < kMinPivot) return std::nullopt;
    if (pivot != j)
      for (int c = 0; c <= n; ++c) std::swap(a[j][c], a[pivot][c]);
    pivots[j] = a[j][j];
    for (int r = 0; r < n; ++r) {
      if (r == j) continue;
      const double factor = a[r][j] / pivots[j];
      if (factor == 0) continue;
      // The whole row, so that the compiler runs it as a few vector
      // operations. Of the columns before j only the pivots are read again,
      // and those are kept aside; what the update leaves in the others does
      // not matter.
      for (int c = 0; c <= n; ++c) a[r][c] -= factor * a[j][c];
    }
  }
  std::array<double, 7> step;
  for (int j = 0; j < n; ++j) step[static_cast<std::size_t>(j)] = a[j][n] / pivots[j];
  return step;
}

void MoffatPsf::Solve(Parameters& p, std::span<const Sample> samples, double boxSize) {
  Workspace work;
  SolveWith(p, samples, boxSize, work);
}

std::optional<MoffatPsf::Axes> MoffatPsf::Fit(const Plane& plane, double x, double y, double size, double background,
                                              double saturationLevel) {
  Workspace work;
  return FitWith(plane, x, y, size, background, saturationLevel, work);
}

std::optional<MoffatPsf::Result> MoffatPsf::Measure(const FitsImage& image, std::span<const Star> stars,
                                                    double saturationLevel) {
  // 1. The plane and its scale to analysis pixels.
  Plane plane;
  double scale = 1;
  if (image.HasMosaic()) {
    plane.Width = image.MosaicWidth;
    const std::size_t height = image.Mosaic.size() / static_cast<std::size_t>(image.MosaicWidth);
    plane.Height = static_cast<int>(height);
    plane.Data = {image.Mosaic.data(), height * static_cast<std::size_t>(plane.Width)};
    plane.GreenParity = GreenParity(image.Header ? *image.Header : HeaderMap(), plane.Height);
    plane.Mosaic = true;
    scale = 2;
  } else {
    plane.Data = image.Plane();
    plane.Width = image.Width;
    plane.Height = image.Height;
  }

  // 2. Every step-th star; each fit writes its own slot.
  const std::size_t step = std::max<std::size_t>(1, (stars.size() + kMaxStars - 1) / kMaxStars);
  const std::size_t fits = (stars.size() + step - 1) / step;
  std::vector<std::optional<Axes>> axes(fits);
  tbb::enumerable_thread_specific<Workspace> workspaces;
  const tbb::blocked_range<std::size_t> all(0, fits, kFitsPerTask);
  tbb::parallel_for(all, [&](const tbb::blocked_range<std::size_t>& r) {
    Workspace& work = workspaces.local();
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      const Star& star = stars[i * step];
      // On a mosaic the centre of the 2 x 2 block that the analysis pixel covers.
      axes[i] = FitWith(plane, star.X * scale + (scale - 1) * 0.5, star.Y * scale + (scale - 1) * 0.5,
                        star.Diameter * scale, star.Background, saturationLevel, work);
    }
  });

  // 3. The good fits in list order.
  std::vector<double> fwhms;
  std::vector<double> eccentricities;
  for (const auto& fit : axes) {
    if (!fit) continue;
    fwhms.push_back(std::sqrt(fit->Wide * fit->Narrow) / scale);
    eccentricities.push_back(std::sqrt(1 - fit->Narrow * fit->Narrow / (fit->Wide * fit->Wide)));
  }
  if (fwhms.size() < static_cast<std::size_t>(kMinFits)) return std::nullopt;
  Result result;
  result.Count = static_cast<int>(fwhms.size());
  result.Fwhm = Stats::Median(fwhms.data(), fwhms.size());
  result.Eccentricity = Stats::Median(eccentricities.data(), eccentricities.size());
  return result;
}

}  // namespace Brannic::Engine
