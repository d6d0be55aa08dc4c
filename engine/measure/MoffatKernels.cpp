#include "engine/measure/MoffatKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Brannic::Engine::MoffatKernels {
namespace {

using enum MoffatPsf::Index;

// The model's terms at n samples and the sum of their squared residuals in
// sample order, in one loop without branches that the compiler vectorises
// (the sum stays in order). `beyond` tells whether any q lies beyond the
// profile's moderate range (or is NaN): the caller then mends those terms and
// the sum. It is counted in a double, which the compiler vectorises on any
// x86-64 CPU, as it does not a 64-bit integer. Inlined into one plain and one
// AVX2-and-FMA function, so the compiler vectorises each for its CPU.
template <bool kFused>
[[gnu::always_inline]] inline double TermsAt(const MoffatPsf::Parameters& p, double c, double s, std::size_t n,
                                             const double* __restrict xs, const double* __restrict ys,
                                             const double* __restrict values, double* __restrict us,
                                             double* __restrict vs, double* __restrict qs, double* __restrict fs,
                                             double* __restrict inverseQs, bool& beyond) {
  const double inverse1 = 1 / (p[kAlpha1] * p[kAlpha1]);
  const double inverse2 = 1 / (p[kAlpha2] * p[kAlpha2]);
  const double x0 = p[kX0];
  const double y0 = p[kY0];
  const double amplitude = p[kAmplitude];
  const double background = p[kBackground];
  double sum = 0;
  double beyondCount = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = xs[i] - x0;
    const double dy = ys[i] - y0;
    const double u = dx * c + dy * s;
    const double v = -dx * s + dy * c;
    const double q = ProfileArgument(u, v, inverse1, inverse2);
    const double inverseQ = 1 / q;
    const double f = ProfileOfModerate<kFused>(q, inverseQ);
    us[i] = u;
    vs[i] = v;
    qs[i] = q;
    fs[i] = f;
    inverseQs[i] = inverseQ;
    beyondCount += q < kLargeQ ? 0.0 : 1.0;
    const double r = values[i] - (background + amplitude * f);
    sum += r * r;
  }
  beyond = beyondCount != 0;
  return sum;
}

// The cost pass: the terms with the sum; where a q lies beyond the moderate
// range (never on real stars), its power by the library and the sum again.
template <bool kFused>
[[gnu::always_inline]] inline double CostWith(const MoffatPsf::Parameters& p, const Columns& samples, Terms& terms) {
  const std::size_t n = samples.Size();
  terms.Resize(n);
  terms.cos = std::cos(p[kTheta]);
  terms.sin = std::sin(p[kTheta]);
  bool beyond = false;
  double sum = TermsAt<kFused>(p, terms.cos, terms.sin, n, samples.x.data(), samples.y.data(), samples.value.data(),
                               terms.u.data(), terms.v.data(), terms.q.data(), terms.f.data(),
                               terms.inverseQ.data(), beyond);
  if (!beyond) return sum;
  const double* qs = terms.q.data();
  double* fs = terms.f.data();
  for (std::size_t i = 0; i < n; ++i)
    if (!(qs[i] < kLargeQ)) fs[i] = std::pow(qs[i], -4.0);
  const double* values = samples.value.data();
  sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double r = values[i] - (p[kBackground] + p[kAmplitude] * fs[i]);
    sum += r * r;
  }
  return sum;
}

double CostAnyCpu(const MoffatPsf::Parameters& p, const Columns& samples, Terms& terms) {
  return CostWith<false>(p, samples, terms);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) double CostAvx2(const MoffatPsf::Parameters& p, const Columns& samples,
                                                   Terms& terms) {
  return CostWith<true>(p, samples, terms);
}

// Samples whose Jacobian rows the AVX2 normal equations keep at a time.
constexpr std::size_t kChunk = 32;

// The Jacobian rows [j0, 1, j2, j3, j4, j5, j6, r] of samples first .. first
// + 3 (as many as there are), taken operation for operation as in
// NormalEquationsPlain, four samples side by side.
__attribute__((target("avx2"))) inline void RowsOfFour(const MoffatPsf::Parameters& p, const Columns& samples,
                                                      const Terms& terms, std::size_t first, double (*rows)[8]) {
  const double a = p[kAmplitude];
  const double a1 = p[kAlpha1];
  const double a2 = p[kAlpha2];
  const double inverse1 = 1 / (a1 * a1);
  const double inverse2 = 1 / (a2 * a2);
  const std::size_t count = std::min<std::size_t>(4, samples.Size() - first);
  __m256d u;
  __m256d v;
  __m256d fq;
  __m256d inverseQ;
  __m256d value;
  if (count == 4) {
    u = _mm256_loadu_pd(terms.u.data() + first);
    v = _mm256_loadu_pd(terms.v.data() + first);
    fq = _mm256_loadu_pd(terms.f.data() + first);
    inverseQ = _mm256_loadu_pd(terms.inverseQ.data() + first);
    value = _mm256_loadu_pd(samples.value.data() + first);
  } else {
    // The last few samples, padded with a harmless sample whose row is
    // never summed.
    alignas(32) double tail[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}};
    for (std::size_t k = 0; k < count; ++k) {
      tail[0][k] = terms.u[first + k];
      tail[1][k] = terms.v[first + k];
      tail[2][k] = terms.f[first + k];
      tail[3][k] = terms.inverseQ[first + k];
      tail[4][k] = samples.value[first + k];
    }
    u = _mm256_load_pd(tail[0]);
    v = _mm256_load_pd(tail[1]);
    fq = _mm256_load_pd(tail[2]);
    inverseQ = _mm256_load_pd(tail[3]);
    value = _mm256_load_pd(tail[4]);
  }
  const __m256d two = _mm256_set1_pd(2);
  const __m256d g = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(-4 * a), fq), inverseQ);
  const __m256d du = _mm256_mul_pd(_mm256_mul_pd(two, u), _mm256_set1_pd(inverse1));
  const __m256d dv = _mm256_mul_pd(_mm256_mul_pd(two, v), _mm256_set1_pd(inverse2));
  const __m256d negativeDu = _mm256_xor_pd(du, _mm256_set1_pd(-0.0));
  const __m256d cos = _mm256_set1_pd(terms.cos);
  const __m256d sin = _mm256_set1_pd(terms.sin);
  const __m256d minusTwo = _mm256_set1_pd(-2);
  const __m256d j2 = _mm256_mul_pd(g, _mm256_sub_pd(_mm256_mul_pd(dv, sin), _mm256_mul_pd(du, cos)));
  const __m256d j3 = _mm256_mul_pd(g, _mm256_sub_pd(_mm256_mul_pd(negativeDu, sin), _mm256_mul_pd(dv, cos)));
  const __m256d j4 =
      _mm256_mul_pd(g, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(minusTwo, u), u), _mm256_set1_pd(1 / (a1 * a1 * a1))));
  const __m256d j5 =
      _mm256_mul_pd(g, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(minusTwo, v), v), _mm256_set1_pd(1 / (a2 * a2 * a2))));
  const __m256d j6 = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(g, two), u), v),
                                   _mm256_set1_pd(inverse1 - inverse2));
  const __m256d r = _mm256_sub_pd(
      value, _mm256_add_pd(_mm256_set1_pd(p[kBackground]), _mm256_mul_pd(_mm256_set1_pd(a), fq)));
  // Pairs of neighbouring row entries: the low lane holds samples 0 and 1,
  // the high lane samples 2 and 3; no instruction crosses the lanes.
  const __m256d pairs[4][2] = {
      {_mm256_unpacklo_pd(fq, _mm256_set1_pd(1)), _mm256_unpackhi_pd(fq, _mm256_set1_pd(1))},
      {_mm256_unpacklo_pd(j2, j3), _mm256_unpackhi_pd(j2, j3)},
      {_mm256_unpacklo_pd(j4, j5), _mm256_unpackhi_pd(j4, j5)},
      {_mm256_unpacklo_pd(j6, r), _mm256_unpackhi_pd(j6, r)},
  };
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_pd(rows[0] + 2 * k, _mm256_castpd256_pd128(pairs[k][0]));
    _mm_storeu_pd(rows[1] + 2 * k, _mm256_castpd256_pd128(pairs[k][1]));
    _mm_storeu_pd(rows[2] + 2 * k, _mm256_extractf128_pd(pairs[k][0], 1));
    _mm_storeu_pd(rows[3] + 2 * k, _mm256_extractf128_pd(pairs[k][1], 1));
  }
}

// The normal equations with AVX2. The Jacobian rows of a chunk of samples
// come first; then, sample by sample in order, each row's products go into
// the sums, four sums per instruction: the row [j0, 1, j2, j3 | j4, j5, j6,
// r] times each of its entries gives a row of J^T J (and, in its last place,
// of J^T r). Each sum thus sees the same terms in the same order as in
// NormalEquationsPlain.
__attribute__((target("avx2"))) void NormalEquationsAvx2(const MoffatPsf::Parameters& p, const Columns& samples,
                                                        const Terms& terms, std::array<double, 49>& matrix,
                                                        std::array<double, 7>& gradient) {
  // Rows 0 - 3 of [J^T J | J^T r] in two halves, rows 4 - 6 in their second
  // half only (their first half lies below the diagonal).
  __m256d low0 = _mm256_setzero_pd();
  __m256d low1 = low0;
  __m256d low2 = low0;
  __m256d low3 = low0;
  __m256d high0 = low0;
  __m256d high1 = low0;
  __m256d high2 = low0;
  __m256d high3 = low0;
  __m256d high4 = low0;
  __m256d high5 = low0;
  __m256d high6 = low0;
  alignas(32) double rows[kChunk][8];
  const std::size_t n = samples.Size();
  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t count = std::min(kChunk, n - start);
    for (std::size_t k = 0; k < count; k += 4) RowsOfFour(p, samples, terms, start + k, rows + k);
    for (std::size_t k = 0; k < count; ++k) {
      const double* row = rows[k];
      const __m256d lo = _mm256_load_pd(row);
      const __m256d hi = _mm256_load_pd(row + 4);
      const __m256d e0 = _mm256_broadcast_sd(row);
      low0 = _mm256_add_pd(low0, _mm256_mul_pd(e0, lo));
      high0 = _mm256_add_pd(high0, _mm256_mul_pd(e0, hi));
      // The second entry is 1: its products are the row itself.
      low1 = _mm256_add_pd(low1, lo);
      high1 = _mm256_add_pd(high1, hi);
      const __m256d e2 = _mm256_broadcast_sd(row + 2);
      low2 = _mm256_add_pd(low2, _mm256_mul_pd(e2, lo));
      high2 = _mm256_add_pd(high2, _mm256_mul_pd(e2, hi));
      const __m256d e3 = _mm256_broadcast_sd(row + 3);
      low3 = _mm256_add_pd(low3, _mm256_mul_pd(e3, lo));
      high3 = _mm256_add_pd(high3, _mm256_mul_pd(e3, hi));
      high4 = _mm256_add_pd(high4, _mm256_mul_pd(_mm256_broadcast_sd(row + 4), hi));
      high5 = _mm256_add_pd(high5, _mm256_mul_pd(_mm256_broadcast_sd(row + 5), hi));
      high6 = _mm256_add_pd(high6, _mm256_mul_pd(_mm256_broadcast_sd(row + 6), hi));
    }
  }

  alignas(32) double sums[7][8];
  _mm256_store_pd(sums[0], low0);
  _mm256_store_pd(sums[1], low1);
  _mm256_store_pd(sums[2], low2);
  _mm256_store_pd(sums[3], low3);
  _mm256_store_pd(sums[0] + 4, high0);
  _mm256_store_pd(sums[1] + 4, high1);
  _mm256_store_pd(sums[2] + 4, high2);
  _mm256_store_pd(sums[3] + 4, high3);
  _mm256_store_pd(sums[4] + 4, high4);
  _mm256_store_pd(sums[5] + 4, high5);
  _mm256_store_pd(sums[6] + 4, high6);
  for (int k = 0; k < 7; ++k) {
    for (int l = k; l < 7; ++l) {
      matrix[static_cast<std::size_t>(k * 7 + l)] = sums[k][l];
      matrix[static_cast<std::size_t>(l * 7 + k)] = sums[k][l];
    }
    gradient[static_cast<std::size_t>(k)] = sums[k][7];
  }
}
#endif

bool HasAvx2AndFma() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
#else
  return false;
#endif
}

}  // namespace

void Columns::Assign(std::span<const MoffatPsf::Sample> samples) {
  const std::size_t n = samples.size();
  x.resize(n);
  y.resize(n);
  value.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = samples[i].X;
    y[i] = samples[i].Y;
    value[i] = samples[i].Value;
  }
}

void Terms::Resize(std::size_t n) {
  u.resize(n);
  v.resize(n);
  q.resize(n);
  f.resize(n);
  inverseQ.resize(n);
}

double Cost(const MoffatPsf::Parameters& p, const Columns& samples, Terms& terms) {
#if defined(__x86_64__)
  if (HasAvx2AndFma()) return CostAvx2(p, samples, terms);
#endif
  return CostAnyCpu(p, samples, terms);
}

void NormalEquations(const MoffatPsf::Parameters& p, const Columns& samples, const Terms& terms,
                     std::array<double, 49>& matrix, std::array<double, 7>& gradient) {
#if defined(__x86_64__)
  if (HasAvx2AndFma()) return NormalEquationsAvx2(p, samples, terms, matrix, gradient);
#endif
  NormalEquationsPlain(p, samples, terms, matrix, gradient);
}

void NormalEquationsPlain(const MoffatPsf::Parameters& p, const Columns& samples, const Terms& terms,
                          std::array<double, 49>& matrix, std::array<double, 7>& gradient) {
  constexpr int kParameters = 7;
  matrix = {};
  gradient = {};
  const double a = p[kAmplitude];
  const double a1 = p[kAlpha1];
  const double a2 = p[kAlpha2];
  // The per-sample quotients as products with reciprocals taken once.
  const double inverse1 = 1 / (a1 * a1);
  const double inverse2 = 1 / (a2 * a2);
  const double inverse1Cube = 1 / (a1 * a1 * a1);
  const double inverse2Cube = 1 / (a2 * a2 * a2);
  for (std::size_t i = 0; i < samples.Size(); ++i) {
    const double u = terms.u[i];
    const double v = terms.v[i];
    const double fq = terms.f[i];
    const double g = -4 * a * fq * terms.inverseQ[i];
    // (-2u) / a1^2 is -(2u / a1^2) to the bit, so each is taken once.
    const double du = 2 * u * inverse1;
    const double dv = 2 * v * inverse2;
    const double j[kParameters] = {
        fq,
        1,
        g * (dv * terms.sin - du * terms.cos),
        g * (-du * terms.sin - dv * terms.cos),
        g * (-2 * u * u * inverse1Cube),
        g * (-2 * v * v * inverse2Cube),
        g * 2 * u * v * (inverse1 - inverse2),
    };
    const double r = samples.value[i] - (p[kBackground] + a * fq);
    for (int k = 0; k < kParameters; ++k) {
      gradient[static_cast<std::size_t>(k)] += j[k] * r;
      for (int l = k; l < kParameters; ++l) matrix[static_cast<std::size_t>(k * kParameters + l)] += j[k] * j[l];
    }
  }
  for (int k = 0; k < kParameters; ++k)
    for (int l = 0; l < k; ++l)
      matrix[static_cast<std::size_t>(k * kParameters + l)] = matrix[static_cast<std::size_t>(l * kParameters + k)];
}

}  // namespace Brannic::Engine::MoffatKernels
