#pragma once

// The per-sample passes of the Moffat fit: the model's terms with the sum of
// squared residuals, and the normal equations of a Gauss-Newton step. They
// take nearly all of the fit's time, so each has a plain form for any x86-64
// (or other) CPU and a form for CPUs with AVX2 and FMA, chosen at run time;
// both give the same bits.

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/measure/MoffatPsf.h"

namespace Brannic::Engine::MoffatKernels {

// One fit's samples in columns, so that a pass reads several samples at once.
struct Columns {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> value;

  void Assign(std::span<const MoffatPsf::Sample> samples);
  std::size_t Size() const { return value.size(); }
};

// The model's terms at each sample for one parameter set, and the angle's
// cosine and sine. The cost evaluation that accepts a parameter set keeps
// them, so the normal equations at those parameters need no second power or
// sine per sample.
struct Terms {
  double cos = 1;
  double sin = 0;
  std::vector<double> u;  // offset along the first axis
  std::vector<double> v;  // offset along the second axis
  std::vector<double> q;  // 1 + (u/alpha1)^2 + (v/alpha2)^2
  std::vector<double> f;  // q^-4
  std::vector<double> inverseQ;  // 1/q

  void Resize(std::size_t n);
};

// The sum of squared residuals of `samples` under `p`, in sample order;
// fills `terms` (sized to the samples).
double Cost(const MoffatPsf::Parameters& p, const Columns& samples, Terms& terms);

// J^T J (all 49 entries, row-major) and J^T r, r the residuals, at the
// parameters `p` whose terms `terms` holds, each summed in sample order.
void NormalEquations(const MoffatPsf::Parameters& p, const Columns& samples, const Terms& terms,
                     std::array<double, 49>& matrix, std::array<double, 7>& gradient);
// The same on any CPU: the reference of the dispatched form above.
void NormalEquationsPlain(const MoffatPsf::Parameters& p, const Columns& samples, const Terms& terms,
                          std::array<double, 49>& matrix, std::array<double, 7>& gradient);

// q = 1 + (u/alpha1)^2 + (v/alpha2)^2 from the reciprocal squared scales
// 1/alpha1^2 and 1/alpha2^2: the model and the cost pass take q this way, by
// products rather than a quotient per sample.
[[gnu::always_inline]] inline double ProfileArgument(double u, double v, double inverse1, double inverse2) {
  return 1 + u * u * inverse1 + v * v * inverse2;
}

// a x b = hi + lo exactly (Dekker's product with Veltkamp's split; exact
// because the build never contracts into fused multiply-adds). Requires
// |a|, |b| below about 1e300 and a product far from the underflow range.
[[gnu::always_inline]] inline void TwoProduct(double a, double b, double& hi, double& lo) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  hi = a * b;
  double t = kSplit * a;
  const double ah = t - (t - a);
  const double al = a - ah;
  t = kSplit * b;
  const double bh = t - (t - b);
  const double bl = b - bh;
  lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

// a x b = hi + lo exactly by one fused multiply-add, for CPUs that have it.
// Where TwoProduct is exact (its contract above) the two give the same hi
// and lo: both are the exact product split into its rounding and the rest.
// Inlined only into code built for such CPUs.
[[gnu::always_inline]] inline void FusedTwoProduct(double a, double b, double& hi, double& lo) {
  hi = a * b;
  lo = std::fma(a, b, -hi);
}

// TwoProduct, or with kFused FusedTwoProduct.
template <bool kFused>
[[gnu::always_inline]] inline void ExactProduct(double a, double b, double& hi, double& lo) {
  if constexpr (kFused) {
    FusedTwoProduct(a, b, hi, lo);
  } else {
    TwoProduct(a, b, hi, lo);
  }
}

// Beyond this q the profile is below 1e-240 and the general power serves.
constexpr double kLargeQ = 1e60;

// q^-4 for 1 <= q < kLargeQ, the Moffat profile of exponent 4, correctly
// rounded: q^4 in double-double and one Newton step on its reciprocal, which
// starts from inverseQ^4, inverseQ the quotient 1/q (the fit keeps that
// quotient for the Jacobian). It is the value an exact power gives (the
// library pow misses it by an ulp now and then) at half pow's cost. With
// kFused the exact products are taken by FusedTwoProduct, to the same bits.
template <bool kFused = false>
[[gnu::always_inline]] inline double ProfileOfModerate(double q, double inverseQ) {
  double q2;
  double q2low;
  ExactProduct<kFused>(q, q, q2, q2low);
  double q4;
  double q4low;
  ExactProduct<kFused>(q2, q2, q4, q4low);
  q4low += 2 * q2 * q2low;
  const double hi = q4 + q4low;
  const double lo = q4low - (hi - q4);
  // Within a few ulps of 1/q^4; the step below leaves an error near the
  // square of that.
  const double inverseQ2 = inverseQ * inverseQ;
  const double y = inverseQ2 * inverseQ2;
  double m;
  double mlow;
  ExactProduct<kFused>(hi, y, m, mlow);
  const double r = ((1 - m) - mlow) - lo * y;  // 1 - q^4 y
  return y + y * r;
}

// q^-4 for any q: ProfileOfModerate below kLargeQ, the library power beyond
// (and for NaN).
inline double Profile(double q) { return q < kLargeQ ? ProfileOfModerate(q, 1 / q) : std::pow(q, -4.0); }

}  // namespace Brannic::Engine::MoffatKernels
