// The streak measure on the wide star stack.
//
// Outline:
//   1. Radii of the rays: from max(3 F, 4) to R - 1.5 (no ray shorter than 20).
//   2. Radial profile of the stack.
//   3. Mean of the profile-subtracted stack along 180 rays, every 2 degrees.
//   4, 5. Median and robust spread of the ray means.
//   6. The brightest ray: its excess over the median, and that in sigmas.
//   7. Pixel noise of the profile-subtracted stack in the rays' annulus.
//   8, 9. Direction of the brightest ray and how far out it stays 3 standard
//      errors above that noise over five-pixel stretches.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/artefacts/Ghost.h"
#include "engine/base/Numbers.h"
#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

constexpr int kRays = 180;                  // one every 2 degrees
constexpr double kMinRayLength = 20;        // pixels of ray a streak needs
constexpr double kStretch = 5;              // pixels per stretch of the length test
constexpr double kSqrt5 = 2.23606797749979;
constexpr int kNoiseStep = 3;               // every third offset in each direction

// The stack and its radial profile, sampled off the pixel grid.
struct Sampler {
  const StarStack& stack;
  const std::vector<float>& profile;

  double Bilinear(double x, double y) const {
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    const double fx = x - x0;
    const double fy = y - y0;
    const int ix = static_cast<int>(x0);
    const int iy = static_cast<int>(y0);
    const double e = stack.At(ix, iy);
    const double f = stack.At(ix + 1, iy);
    const double g = stack.At(ix, iy + 1);
    const double h = stack.At(ix + 1, iy + 1);
    return (g * (1 - fx) + h * fx) * fy + (e * (1 - fx) + f * fx) * (1 - fy);
  }

  // The light left at distance d along the direction (c, s) once the radial
  // profile is taken away.
  double Left(double c, double s, double d) const {
    return Bilinear(d * c, d * s) - profile[static_cast<std::size_t>(RoundHalfEven(d))];
  }
};

// a < b with NaN below every number.
bool Less(double a, double b) { return a < b || (a != a && b == b); }

}  // namespace

std::optional<StreakResult> Ghost::Streak(const StarStack& stack, int radius, double fwhm) {
  // 1. A ray must leave the core behind and still be long enough to average.
  if (radius != stack.Radius || radius < 1 || !std::isfinite(fwhm)) return std::nullopt;
  const double outer = radius - 1.5;
  const double inner = std::max(3 * fwhm, 4.0);
  if (outer - inner < kMinRayLength) return std::nullopt;

  // 2. The radial profile of the stack.
  const std::vector<float> profile = Radial(stack);
  const Sampler sampler{stack, profile};

  // 3. Ray means.
  std::array<double, kRays> means{};
  std::array<double, kRays> cosines{};
  std::array<double, kRays> sines{};
  for (int k = 0; k < kRays; ++k) {
    const double theta = 2.0 * k * std::numbers::pi / 180.0;
    cosines[static_cast<std::size_t>(k)] = std::cos(theta);
    sines[static_cast<std::size_t>(k)] = std::sin(theta);
    double sum = 0;
    int terms = 0;
    for (double d = inner; d <= outer; d += 1) {
      sum += sampler.Left(cosines[static_cast<std::size_t>(k)], sines[static_cast<std::size_t>(k)], d);
      ++terms;
    }
    means[static_cast<std::size_t>(k)] = sum / terms;
  }

  // 4, 5. The typical ray and the spread of the rays around it; the floor
  // keeps z finite on a perfectly round stack.
  const double median = Stats::Median(means);
  std::array<double, kRays> deviations{};
  for (std::size_t k = 0; k < kRays; ++k) deviations[k] = std::abs(means[k] - median);
  std::sort(deviations.begin(), deviations.end(), Less);
  constexpr std::size_t kLowerMiddle = kRays / 2 - 1;
  const double mad = std::max((deviations[kLowerMiddle] + deviations[kLowerMiddle + 1]) * Stats::kRobustSigma * 0.5, 0.000001);

  // 6. The first brightest ray.
  std::size_t best = 0;
  for (std::size_t k = 1; k < kRays; ++k)
    if (Less(means[best], means[k])) best = k;
  const double excess = means[best] - median;
  const double z = excess / mad;

  // 7. Pixel noise in the rays' annulus.
  std::vector<double> residuals;
  for (int dy = -radius; dy <= radius; dy += kNoiseStep) {
    for (int dx = -radius; dx <= radius; dx += kNoiseStep) {
      const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      if (!(r >= inner && r <= outer)) continue;
      residuals.push_back(std::abs(stack.At(dx, dy) - profile[static_cast<std::size_t>(RoundHalfEven(r))]));
    }
  }
  const double sigma = Stats::kRobustSigma * Stats::UpperMedian(residuals.data(), residuals.size());

  // 8, 9. The outer end of the last five-pixel stretch whose mean stays three
  // standard errors above the noise.
  const double c = cosines[best];
  const double s = sines[best];
  const double limit = sigma * 3 / kSqrt5;
  int length = 0;
  for (double t = inner; t + kStretch <= outer; t += 1) {
    double sum = 0;
    for (int i = 0; i < 5; ++i) sum += sampler.Left(c, s, t + i);
    if (limit <= sum / kStretch) length = static_cast<int>(RoundHalfEven(t + kStretch));
  }

  // 10. The figures at their stored precision.
  return StreakResult{RoundTo(excess, 5), RoundTo(z, 1), RoundTo(c, 2), RoundTo(s, 2), length};
}

}  // namespace Brannic::Engine
