// The shape measures of the artefact stack: smear, peak, tail, wing share and
// the shape signature with its noise.

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/artefacts/Ghost.h"
#include "engine/base/Numbers.h"

namespace Brannic::Engine {
namespace {

// Below this FWHM the stack's core is a few pixels wide and its shape is
// sampling, not optics.
constexpr double kMinShapeFwhm = 2.5;

// Reach of the tail's centroid: the peak may sit up to 4 pixels off the
// centre, and the circle must stay inside the 45-pixel stack.
constexpr double kTailReach = 41;

// Edges of the signature's rings in FWHMs: ring 0 is 1.0 - 1.75, ring 1 is
// 1.75 - 3.0. The signature needs 3 FWHMs (plus the peak's offset) inside
// the stack.
constexpr std::array<double, 3> kRingEdges = {1.0, 1.75, 3.0};
constexpr double kMaxSignatureReach = 43;

// The wing share's background comes from the rings 40 to 45; the share's
// rings end before them.
constexpr int kWingBackgroundRing = 40;
constexpr double kLastWingRing = 39;

// Parabola vertex of three equally spaced values around a maximum; 0 when
// they do not curve downwards.
double Vertex(double left, double centre, double right) {
  const double d = left - 2 * centre + right;
  return d < 0 ? 0.5 * (left - right) / d : 0;
}

// The ring of the signature that the offset (dx, dy) from the peak falls in
// at distance rho (in FWHMs): the last edge not above rho; -1 inside the
// first edge. Ring 2 (beyond the last edge) is not used.
int SignatureRing(double rho) {
  int ring = -1;
  for (int i = 0; i < static_cast<int>(kRingEdges.size()); ++i)
    if (kRingEdges[static_cast<std::size_t>(i)] <= rho) ring = i;
  return ring;
}

bool SignatureGates(const StarStack& stack, double fwhm) {
  return stack.Radius == Ghost::kRadius && fwhm >= kMinShapeFwhm && !(3.0 * fwhm > kMaxSignatureReach);
}

// Calls visit(ring, ox, oy, value) for every stack offset in the signature's
// rings 0 and 1, (ox, oy) being the offset from the sub-pixel peak; rows
// outer, columns inner.
template <typename Visit>
void ForEachRingSample(const StarStack& stack, double fwhm, Visit visit) {
  constexpr int R = Ghost::kRadius;
  const StackPeak p = Ghost::Peak(stack);
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      const double ox = dx - p.X;
      const double oy = dy - p.Y;
      const int ring = SignatureRing(std::sqrt(ox * ox + oy * oy) / fwhm);
      if (ring == 0 || ring == 1) visit(static_cast<std::size_t>(ring), ox, oy, static_cast<double>(stack.At(dx, dy)));
    }
  }
}

}  // namespace

std::optional<SmearResult> Ghost::Smear(const StarStack& stack, double fwhm) {
  if (stack.Radius != kRadius || !(fwhm >= kMinShapeFwhm)) return std::nullopt;
  constexpr int R = kRadius;
  const double reach = std::min(2.5 * fwhm, double{R});
  double sxx = 0, syy = 0, sxy = 0, w = 0;
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      if (!(dx * dx + dy * dy <= reach * reach)) continue;
      const double v = stack.At(dx, dy);
      const double x2 = dx * dx;
      const double y2 = dy * dy;
      sxx += v * x2;
      syy += v * y2;
      sxy += v * dx * dy;
      w += (x2 - y2) * (x2 - y2);
    }
  }
  const double t = sxx + syy;
  if (t <= 0) return std::nullopt;
  const double e1 = (sxx - syy) / t;
  const double e2 = 2 * sxy / t;
  const double angle = std::fmod(std::fmod(std::atan2(e2, e1) * 0.5 * 180 / std::numbers::pi, 180) + 180, 180);
  // The noise of the ellipticity: the stack's noise propagated through the
  // moment sums.
  return SmearResult{RoundTo(std::sqrt(e1 * e1 + e2 * e2), 3), RoundTo(angle, 1),
                     RoundTo(StackNoise(stack, fwhm) * std::sqrt(w) / t, 4)};
}

StackPeak Ghost::Peak(const StarStack& stack) {
  int bx = 0, by = 0;
  double c = -std::numeric_limits<double>::infinity();
  bool found = false;
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      const double v = stack.At(dx, dy);
      if (v > c) {
        c = v;
        bx = dx;
        by = dy;
        found = true;
      }
    }
  }
  if (!found) c = stack.At(0, 0);
  return StackPeak{bx + Vertex(stack.At(bx - 1, by), c, stack.At(bx + 1, by)),
                   by + Vertex(stack.At(bx, by - 1), c, stack.At(bx, by + 1))};
}

std::optional<TailResult> Ghost::Tail(const StarStack& stack, double fwhm) {
  if (stack.Radius != kRadius || !(fwhm >= kMinShapeFwhm)) return std::nullopt;
  constexpr int R = kRadius;
  const StackPeak p = Peak(stack);
  const double reach = std::min(2.5 * fwhm, kTailReach);
  double t = 0, tx = 0, ty = 0;
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      const double ox = dx - p.X;
      const double oy = dy - p.Y;
      if (!(ox * ox + oy * oy <= reach * reach)) continue;
      const double v = stack.At(dx, dy);
      t += v;
      tx += v * ox;
      ty += v * oy;
    }
  }
  if (t <= 0) return std::nullopt;
  const double cx = tx / t;
  const double cy = ty / t;
  return TailResult{RoundTo(std::sqrt(cx * cx + cy * cy) / fwhm, 3), cx, cy};
}

std::optional<double> Ghost::WingShare(const StarStack& stack, double fwhm) {
  if (stack.Radius != kRadius || !(fwhm >= kMinShapeFwhm)) return std::nullopt;
  constexpr int R = kRadius;
  std::array<double, R + 1> sum{};
  std::array<int, R + 1> count{};
  for (int dy = -R; dy <= R; ++dy) {
    for (int dx = -R; dx <= R; ++dx) {
      const int k = Ring(dx, dy);
      if (k > R) continue;
      sum[static_cast<std::size_t>(k)] += stack.At(dx, dy);
      ++count[static_cast<std::size_t>(k)];
    }
  }
  // The level the stack settles to far out, per sample.
  double outerSum = 0;
  int outerCount = 0;
  for (int k = kWingBackgroundRing; k <= R; ++k) {
    outerSum += sum[static_cast<std::size_t>(k)];
    outerCount += count[static_cast<std::size_t>(k)];
  }
  const double level = outerSum / outerCount;
  double core = 0, wing = 0;
  const double last = std::min(6 * fwhm, kLastWingRing);
  for (int k = 0; k <= last; ++k) {
    const double light = sum[static_cast<std::size_t>(k)] - level * count[static_cast<std::size_t>(k)];
    if (k <= 2 * fwhm) {
      core += light;
    } else {
      wing += light;
    }
  }
  if (core + wing <= 0) return std::nullopt;
  // Wings that fall below the far level are no wings, never a negative share.
  return RoundTo(std::max(wing, 0.0) / (core + wing), 4);
}

std::optional<std::vector<double>> Ghost::Signature(const StarStack& stack, double fwhm) {
  if (!SignatureGates(stack, fwhm)) return std::nullopt;
  std::array<double, 2> flux{};
  std::array<std::array<double, 3>, 2> cosines{};
  std::array<std::array<double, 3>, 2> sines{};
  ForEachRingSample(stack, fwhm, [&](std::size_t k, double ox, double oy, double v) {
    const double theta = std::atan2(oy, ox);
    flux[k] += v;
    for (int m = 1; m <= 3; ++m) {
      cosines[k][static_cast<std::size_t>(m - 1)] += std::cos(m * theta) * v;
      sines[k][static_cast<std::size_t>(m - 1)] += std::sin(m * theta) * v;
    }
  });
  if (flux[0] <= 0 || flux[1] <= 0) return std::nullopt;
  std::vector<double> signature;
  signature.reserve(12);
  for (std::size_t k = 0; k < 2; ++k) {
    for (std::size_t m = 0; m < 3; ++m) {
      signature.push_back(RoundTo(cosines[k][m] / flux[k], 4));
      signature.push_back(RoundTo(sines[k][m] / flux[k], 4));
    }
  }
  return signature;
}

std::optional<double> Ghost::SignatureNoise(const StarStack& stack, double fwhm) {
  if (!SignatureGates(stack, fwhm)) return std::nullopt;
  std::array<double, 2> flux{};
  std::array<int, 2> count{};
  ForEachRingSample(stack, fwhm, [&](std::size_t k, double, double, double v) {
    flux[k] += v;
    ++count[k];
  });
  if (flux[0] <= 0 || flux[1] <= 0) return std::nullopt;
  const double sigma = StackNoise(stack, fwhm);
  std::array<double, 2> s{};
  for (std::size_t k = 0; k < 2; ++k) s[k] = std::sqrt(count[k] * 0.5) * sigma / flux[k];
  return RoundTo(std::sqrt((4 * s[0]) * s[0] + (4 * s[1]) * s[1]), 4);
}

}  // namespace Brannic::Engine
