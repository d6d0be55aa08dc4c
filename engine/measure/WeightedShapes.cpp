// Gaussian-weighted star shapes: the weighted ellipticity of the brightest
// stars, their adaptive FWHM, the blend test and the field rotation.
//
// Outline of WeightedShapes::Measure:
//   1. Weight sigma and stamp size from the median star diameter.
//   2. Candidates: unsaturated stars by decreasing flux (stable), at most N.
//   3. Per candidate (in parallel, one record per candidate index): stamp,
//      border median as background, weighted moments, ellipticity, minor
//      variance, adaptive FWHM (stored at once), blend flag.
//   4. The records in candidate order; none gives an empty result.
//   5. Filters in order: too wide in the minor axis, then blends unless
//      common; the kept stars get WEllip and Angle.

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include "engine/measure/WeightedShapes.h"
#include "engine/base/Numbers.h"
#include "engine/measure/ExpBatch.h"
#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gaussian FWHM per sigma, to the precision the figures are defined with.
constexpr double kFwhmPerSigma = 2.3548;
// Detection diameters are taken as FWHMs of 2.355 sigma; the weight is half
// as wide again as the typical star so that it sees the whole core.
constexpr double kDiameterPerSigma = 2.355;
constexpr double kWeightWidening = 1.5;
// Below this sigma the weight would sample fewer pixels than make a moment.
constexpr double kMinWeightSigma = 1.2;
// The stamp reaches 4 weight sigmas, where the weight is below 0.04 %.
constexpr double kStampSigmas = 4;

// Adaptive FWHM: re-measurements after the first, the relative change that
// counts as converged, and the share of the weight variance at which the
// star is too wide to be recovered (V = sW / (W - s) diverges as s -> W).
constexpr int kMaxMeasurements = 6;
constexpr double kConvergence = 0.001;
constexpr double kTooWide = 0.9;

// Blend test: peak height in smoothed-noise sigmas, the least height of a
// second peak relative to the main one, and the dip that separates them.
constexpr double kPeakSigmas = 5;
constexpr double kSecondPeakShare = 0.25;
constexpr double kDipSigmas = 3;
constexpr double kDipShare = 0.1;

// Filters: a minor variance above this many medians marks a star that is
// not a point source (a galaxy, a defocused ghost); blends are dropped only
// while they are rarer than this share of the records.
constexpr double kMaxLambdaPerMedian = 2;
constexpr double kCommonBlendShare = 0.3;

// Field rotation: stars beyond this share of the half-diagonal, and the
// fewest that make a mean worth reporting.
constexpr double kOuterShare = 0.6;
constexpr int kMinOuterStars = 20;

// Stars handed to one task: each takes a few to a few hundred microseconds.
constexpr std::size_t kStarsPerTask = 4;

// Per-thread working memory of the shape loop, sized once per call, so the
// stars themselves allocate nothing.
struct Scratch {
  std::vector<double> stamp;   // n x n pixel values
  std::vector<double> signal;  // n x n values less the background
  std::vector<double> r2;      // n x n squared distances from the centroid
  std::vector<double> border;  // the 4n - 4 border values
  std::vector<double> spread;  // |border - background|, for the blend noise
  std::vector<double> smooth;  // n x n smoothed values of the blend test
  std::vector<int> peaks;      // peak indexes of the blend test
  std::vector<double> weight;  // n x n Gaussian weights of one pass

  void Size(int n) {
    const std::size_t area = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    stamp.resize(area);
    signal.resize(area);
    r2.resize(area);
    border.resize(static_cast<std::size_t>(4 * n - 4));
    spread.resize(border.size());
    smooth.resize(area);
    weight.resize(area);
    peaks.reserve(area);
  }
};

// The shape of one measured star before the filters.
struct Record {
  bool measured = false;
  double e1 = 0;
  double e2 = 0;
  double lambda = 0;  // minor variance: the smaller eigenvalue of the moment matrix
  bool blend = false;
};

// Index of row i, column j of an n x n stamp.
inline std::size_t At(int n, int i, int j) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
}

// Values less the background and squared distances from the centroid, shared
// by every weighted sum of one stamp.
void Prepare(std::span<const double> stamp, int n, int h, double dx, double dy, double background, double* signal,
             double* r2) {
  for (int i = 0; i < n; ++i) {
    const double v = i - h - dy;
    for (int j = 0; j < n; ++j) {
      const double u = j - h - dx;
      const std::size_t k = At(n, i, j);
      signal[k] = stamp[k] - background;
      r2[k] = u * u + v * v;
    }
  }
}

// weight[k] = exp(-r2[k] / twoVariance) for k < count: the quotients in one
// pass, the exponentials in one batch, each as the plain expression gives it.
void GaussianWeights(const double* r2, std::size_t count, double twoVariance, double* weight) {
  for (std::size_t k = 0; k < count; ++k) weight[k] = -r2[k] / twoVariance;
  ExpBatch::Exp(weight, weight, count);
}

// WeightedShapes::AdaptiveFwhm over prepared values; `weight` is room for
// count values.
double AdaptiveFwhmPrepared(const double* signal, const double* r2, std::size_t count, double firstVariance,
                            double sigma0, double* weight) {
  double w = sigma0 * sigma0;
  double s = firstVariance;
  for (int measurements = 0;; ++measurements) {
    // Negated so that a NaN variance fails too.
    if (!(s > 0 && s < kTooWide * w)) return kNaN;
    const double v = s * w / (w - s);
    if (measurements == kMaxMeasurements || std::fabs(v - w) < kConvergence * w) return kFwhmPerSigma * std::sqrt(v);
    w = v;
    GaussianWeights(r2, count, 2 * w, weight);
    double sum = 0;
    double radial = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const double wp = weight[k] * signal[k];
      sum += wp;
      radial += wp * r2[k];
    }
    if (!(sum > 0)) return kNaN;
    s = radial / (2 * sum);
  }
}

bool IsBlendWith(std::span<const double> stamp, int n, std::span<const double> border, double background,
                 Scratch& scratch) {
  const auto at = [n](int i, int j) { return At(n, i, j); };
  // 1. The 3 x 3 box mean less the background; the outer ring stays 0.
  double* q = scratch.smooth.data();
  std::fill_n(q, at(n, 0), 0.0);
  for (int i = 1; i <= n - 2; ++i) {
    for (int j = 1; j <= n - 2; ++j) {
      double sum = 0;
      for (int a = i - 1; a <= i + 1; ++a)
        for (int b = j - 1; b <= j + 1; ++b) sum += stamp[at(a, b)];
      q[at(i, j)] = sum / 9 - background;
    }
  }
  // 2. The border's spread, divided by 3 for the nine-pixel mean.
  scratch.spread.resize(border.size());
  for (std::size_t k = 0; k < border.size(); ++k) scratch.spread[k] = std::fabs(border[k] - background);
  const double sigmaQ = Stats::kRobustSigma * Stats::Median(scratch.spread.data(), scratch.spread.size()) / 3;

  // 3. Strict local maxima above the noise, away from the ring whose
  // neighbours are not smoothed.
  std::vector<int>& peaks = scratch.peaks;
  peaks.clear();
  for (int i = 2; i <= n - 3; ++i) {
    for (int j = 2; j <= n - 3; ++j) {
      const double value = q[at(i, j)];
      if (!(value > kPeakSigmas * sigmaQ)) continue;
      bool highest = true;
      for (int a = i - 1; a <= i + 1 && highest; ++a)
        for (int b = j - 1; b <= j + 1; ++b)
          if ((a != i || b != j) && !(value > q[at(a, b)])) {
            highest = false;
            break;
          }
      if (highest) peaks.push_back(static_cast<int>(at(i, j)));
    }
  }
  // 4. One peak is one star.
  if (peaks.size() < 2) return false;

  // 5. The main peak, the first of the highest.
  int main = peaks[0];
  for (int k : peaks)
    if (q[k] > q[main]) main = k;
  const double pi = main / n;
  const double pj = main % n;
  for (int k : peaks) {
    if (k == main) continue;
    const double height = q[k];
    if (!(height >= kSecondPeakShare * q[main])) continue;
    const double qi = k / n;
    const double qj = k % n;
    double low = std::numeric_limits<double>::infinity();
    // The step grows by repeated addition: nine points, 0.1 to 0.9.
    for (double t = 0.1; t < 0.95; t += 0.1) {
      const int i = static_cast<int>(RoundHalfEven(pi + t * (qi - pi)));
      const int j = static_cast<int>(RoundHalfEven(pj + t * (qj - pj)));
      low = std::min(low, q[at(i, j)]);
    }
    if (height - low > std::max(kDipSigmas * sigmaQ, kDipShare * height)) return true;
  }
  // 6. No second peak stands apart from the main one.
  return false;
}

// Position angle of the major axis in degrees, in [0, 180).
double AngleOf(double e1, double e2) {
  const double a = std::atan2(e2, e1) * 0.5 * 180 / std::numbers::pi;
  return std::fmod(std::fmod(a, 180.0) + 180, 180.0);
}

}  // namespace

double WeightedShapes::AdaptiveFwhm(std::span<const double> stamp, int n, int h, double dx, double dy,
                                    double background, double firstVariance, double sigma0) {
  const std::size_t area = static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(std::max(n, 0));
  if (n < 1 || stamp.size() < area) return kNaN;
  std::vector<double> signal(area);
  std::vector<double> r2(area);
  std::vector<double> weight(area);
  Prepare(stamp, n, h, dx, dy, background, signal.data(), r2.data());
  return AdaptiveFwhmPrepared(signal.data(), r2.data(), area, firstVariance, sigma0, weight.data());
}

bool WeightedShapes::IsBlend(std::span<const double> stamp, int n, std::span<const double> border, double background) {
  if (n < 1 || stamp.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(n)) return false;
  Scratch scratch;
  scratch.Size(n);
  return IsBlendWith(stamp, n, border, background, scratch);
}

std::vector<WeightedShape> WeightedShapes::Measure(const FitsImage& image, std::span<Star> stars, int maxStars,
                                                  double medianDiameter) {
  const std::span<const float> plane = image.Plane();
  std::vector<WeightedShape> result;

  // 1. The weight and the stamp. A NaN diameter takes the smallest weight.
  double sigma0 = kWeightWidening * medianDiameter / kDiameterPerSigma;
  if (!(sigma0 > kMinWeightSigma)) sigma0 = kMinWeightSigma;
  const double half = std::ceil(kStampSigmas * sigma0);
  // A stamp larger than the frame fits around no star.
  if (!(2 * half + 1 <= image.Width && 2 * half + 1 <= image.Height)) return result;
  const int h = static_cast<int>(half);
  const int n = 2 * h + 1;
  const double twoSigma2 = 2 * sigma0 * sigma0;

  // 2. The brightest unsaturated stars; NaN fluxes go last.
  std::vector<std::size_t> candidates;
  for (std::size_t s = 0; s < stars.size(); ++s)
    if (!stars[s].Saturated) candidates.push_back(s);
  // Only the first maxStars places are needed: a partial sort with the list
  // order breaking ties gives them as a stable sort of the whole list would.
  const std::size_t taken = std::min(candidates.size(), static_cast<std::size_t>(std::max(maxStars, 0)));
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(taken), candidates.end(),
                    [&](std::size_t a, std::size_t b) {
                      const double fa = stars[a].Flux;
                      const double fb = stars[b].Flux;
                      if (fa > fb || (fa == fa && fb != fb)) return true;
                      if (fb > fa || (fb == fb && fa != fa)) return false;
                      return a < b;
                    });
  candidates.resize(taken);
  if (candidates.empty()) return result;

  // 3. One record per candidate, written by the iteration of that index only.
  std::vector<Record> records(candidates.size());
  tbb::enumerable_thread_specific<Scratch> scratches([n] {
    Scratch scratch;
    scratch.Size(n);
    return scratch;
  });
  const double width = image.Width;
  const double height = image.Height;
  const std::size_t area = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  const tbb::blocked_range<std::size_t> all(0, candidates.size(), kStarsPerTask);
  tbb::parallel_for(all, [&](const tbb::blocked_range<std::size_t>& r) {
    Scratch& scratch = scratches.local();
    for (std::size_t c = r.begin(); c != r.end(); ++c) {
      Star& star = stars[candidates[c]];
      // 3.1 The stamp must lie inside the frame (a NaN centre does not).
      const double cx = RoundHalfEven(star.X);
      const double cy = RoundHalfEven(star.Y);
      if (!(cx - h >= 0 && cy - h >= 0 && cx + h < width && cy + h < height)) continue;
      const int x0 = static_cast<int>(cx) - h;
      const int y0 = static_cast<int>(cy) - h;

      // 3.2 - 3.3 The stamp and its border median.
      double* stamp = scratch.stamp.data();
      for (int i = 0; i < n; ++i) {
        const float* row = plane.data() + static_cast<std::size_t>(y0 + i) * static_cast<std::size_t>(image.Width);
        for (int j = 0; j < n; ++j) stamp[At(n, i, j)] = row[x0 + j];
      }
      double* border = scratch.border.data();
      std::size_t b = 0;
      for (int j = 0; j < n; ++j) {
        border[b++] = stamp[At(n, 0, j)];
        border[b++] = stamp[At(n, n - 1, j)];
      }
      for (int i = 1; i < n - 1; ++i) {
        border[b++] = stamp[At(n, i, 0)];
        border[b++] = stamp[At(n, i, n - 1)];
      }
      // The median reorders the border values; the blend test only needs them
      // as a set.
      const double background = Stats::Median(border, b);

      // 3.4 Weighted sums about the centroid.
      const double dx = star.X - cx;
      const double dy = star.Y - cy;
      Prepare({stamp, area}, n, h, dx, dy, background, scratch.signal.data(), scratch.r2.data());
      GaussianWeights(scratch.r2.data(), area, twoSigma2, scratch.weight.data());
      double sum = 0;
      double sxx = 0;
      double syy = 0;
      double sxy = 0;
      for (int i = 0; i < n; ++i) {
        const double v = i - h - dy;
        for (int j = 0; j < n; ++j) {
          const double u = j - h - dx;
          const std::size_t k = At(n, i, j);
          const double wp = scratch.weight[k] * scratch.signal[k];
          sum += wp;
          sxx += wp * u * u;
          syy += wp * v * v;
          sxy += wp * u * v;
        }
      }
      // 3.5 Only a positive weighted flux and spread make a shape.
      if (!(sum > 0)) continue;
      const double mxx = sxx / sum;
      const double myy = syy / sum;
      const double mxy = sxy / sum;
      const double trace = mxx + myy;
      if (!(trace > 0)) continue;

      // 3.6 - 3.9
      Record& record = records[c];
      record.e1 = (mxx - myy) / trace;
      record.e2 = 2 * mxy / trace;
      const double e = std::sqrt(record.e1 * record.e1 + record.e2 * record.e2);
      record.lambda = trace / 2 * (1 - e);
      star.Fwhm = AdaptiveFwhmPrepared(scratch.signal.data(), scratch.r2.data(), area, trace / 2, sigma0,
                                       scratch.weight.data());
      record.blend = IsBlendWith({stamp, area}, n, {border, b}, background, scratch);
      record.measured = true;
    }
  });

  // 4. The records in candidate order.
  std::vector<double> lambdas;
  std::size_t measured = 0;
  std::size_t blends = 0;
  for (const Record& record : records) {
    if (!record.measured) continue;
    lambdas.push_back(record.lambda);
    ++measured;
    if (record.blend) ++blends;
  }
  if (measured == 0) return result;

  // 5. The filters.
  const double medianLambda = Stats::Median(lambdas.data(), lambdas.size());
  const bool dropBlends = static_cast<double>(blends) < kCommonBlendShare * static_cast<double>(measured);
  for (std::size_t c = 0; c < records.size(); ++c) {
    const Record& record = records[c];
    if (!record.measured) continue;
    Star& star = stars[candidates[c]];
    if (medianLambda > 0 && record.lambda > kMaxLambdaPerMedian * medianLambda) continue;
    if (dropBlends && record.blend) {
      star.Fwhm = kNaN;
      continue;
    }
    star.WEllip = std::sqrt(record.e1 * record.e1 + record.e2 * record.e2);
    star.Angle = AngleOf(record.e1, record.e2);
    result.push_back({record.e1, record.e2});
  }
  return result;
}

std::optional<double> WeightedShapes::FieldRotation(std::span<const Star> stars, int width, int height, double meanE1,
                                                    double meanE2) {
  const double cx = (width - 1.0) / 2;
  const double cy = (height - 1.0) / 2;
  const double reach = kOuterShare * std::sqrt(cx * cx + cy * cy);
  double sum = 0;
  int count = 0;
  for (const Star& star : stars) {
    if (std::isnan(star.WEllip)) continue;
    const double dx = star.X - cx;
    const double dy = star.Y - cy;
    if (!(std::sqrt(dx * dx + dy * dy) >= reach)) continue;
    const double theta = std::atan2(dy, dx);
    const double a = star.Angle * std::numbers::pi / 180;
    const double e1 = star.WEllip * std::cos(2 * a);
    const double e2 = star.WEllip * std::sin(2 * a);
    sum += -(std::cos(2 * theta) * (e1 - meanE1) + std::sin(2 * theta) * (e2 - meanE2));
    ++count;
  }
  if (count < kMinOuterStars) return std::nullopt;
  return RoundTo(sum / count, 3);
}

}  // namespace Brannic::Engine
