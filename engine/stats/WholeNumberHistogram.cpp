#include "engine/stats/WholeNumberHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Brannic::Engine {

namespace {

// 2^23: a float of at least this has no fraction bits left.
constexpr float kWholeShift = 8388608.0f;

// The counting of AddAll over raw arrays, built twice below: for any x86-64
// processor and for one with AVX2, where the range test's 32-bit minimum and
// maximum are single instructions (SSE2 has none) and eight values go at a
// time. Whole-number arithmetic and exact float steps only, so both builds
// count the same.
//
// With `groupLargest`, also notes the largest value of each group of
// kGroup values (the last group may be shorter).
__attribute__((always_inline)) inline bool CountWhole(const float* values, std::size_t size, std::uint32_t* counts,
                                                     std::uint32_t& lowest, std::uint32_t& highest,
                                                     std::size_t& total, std::uint32_t* groupLargest) {
  // Values per pass: the converted chunk stays in the first-level cache.
  constexpr std::size_t kChunk = 256;
  constexpr std::size_t kGroup = WholeNumberHistogram::kGroup;
  static_assert(kChunk % kGroup == 0);
  constexpr std::uint32_t kLargest = WholeNumberHistogram::kLargest;
  std::int32_t converted[kChunk];
  for (std::size_t start = 0; start < size; start += kChunk) {
    const std::size_t n = std::min(kChunk, size - start);
    const float* in = values + start;
    std::int32_t valid = 1;
    auto lo = static_cast<std::int32_t>(lowest);
    auto hi = static_cast<std::int32_t>(highest);
    for (std::size_t i = 0; i < n; ++i) {
      // Adding 2^23 rounds a value of 0 .. 65535 to a whole number, which
      // then stands in the low mantissa bits; subtracting 2^23 again gives
      // the value back exactly when it was whole. Out of range (and NaN)
      // fails the range test. No conversion instruction is involved, so the
      // compiler may run the loop four values at a time.
      const float v = in[i];
      const float shifted = v + kWholeShift;
      const bool whole = (v >= 0.0f) & (v <= static_cast<float>(kLargest)) & (shifted - kWholeShift == v);
      valid &= whole ? 1 : 0;
      const auto u = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(shifted) & kLargest);
      converted[i] = u;
      lo = u < lo ? u : lo;
      hi = u > hi ? u : hi;
    }
    if (valid == 0) return false;
    if (groupLargest != nullptr) {
      for (std::size_t g = 0; g < n; g += kGroup) {
        const std::size_t end = std::min(n, g + kGroup);
        std::int32_t groupHi = 0;
        for (std::size_t i = g; i < end; ++i) groupHi = converted[i] > groupHi ? converted[i] : groupHi;
        groupLargest[(start + g) / kGroup] = static_cast<std::uint32_t>(groupHi);
      }
    }
    lowest = static_cast<std::uint32_t>(lo);
    highest = static_cast<std::uint32_t>(hi);
    for (std::size_t i = 0; i < n; ++i) ++counts[static_cast<std::size_t>(converted[i])];
    total += n;
  }
  return true;
}

bool CountWholeAnyCpu(const float* values, std::size_t size, std::uint32_t* counts, std::uint32_t& lowest,
                      std::uint32_t& highest, std::size_t& total, std::uint32_t* groupLargest) {
  return CountWhole(values, size, counts, lowest, highest, total, groupLargest);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool CountWholeAvx2(const float* values, std::size_t size, std::uint32_t* counts,
                                                    std::uint32_t& lowest, std::uint32_t& highest,
                                                    std::size_t& total, std::uint32_t* groupLargest) {
  return CountWhole(values, size, counts, lowest, highest, total, groupLargest);
}
#endif

}  // namespace

bool WholeNumberHistogram::AddAll(std::span<const float> values) { return AddAll(values, nullptr); }

bool WholeNumberHistogram::AddAll(std::span<const float> values, std::uint32_t* groupLargest) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return CountWholeAvx2(values.data(), values.size(), m_counts.data(), m_lo, m_hi, m_count, groupLargest);
#endif
  return CountWholeAnyCpu(values.data(), values.size(), m_counts.data(), m_lo, m_hi, m_count, groupLargest);
}

void WholeNumberHistogram::Clear() {
  if (m_count > 0) std::fill(m_counts.begin() + m_lo, m_counts.begin() + m_hi + 1, 0u);
  m_lo = kLargest;
  m_hi = 0;
  m_count = 0;
}

void WholeNumberHistogram::Clear(std::span<const float> counted) {
  for (float v : counted) m_counts[static_cast<std::uint32_t>(v)] = 0;
  m_lo = kLargest;
  m_hi = 0;
  m_count = 0;
}

std::uint32_t WholeNumberHistogram::ValueOfRank(std::size_t rank) const {
  // Sky values crowd just above the smallest value, stars thin out far above
  // the median: the walk from the bottom is short.
  std::size_t below = 0;
  std::uint32_t v = m_lo;
  for (;; ++v) {
    below += m_counts[v];
    if (below > rank) return v;
  }
}

double WholeNumberHistogram::Median() const {
  if (m_count == 0) return 0;
  const std::size_t m = m_count / 2;
  const double upper = ValueOfRank(m);
  if (m_count % 2 == 1) return upper;
  const double lower = ValueOfRank(m - 1);
  return (upper + lower) / 2;
}

double WholeNumberHistogram::DeviationMedian(double centre) const {
  if (m_count == 0) return 0;
  // Deviations grow from the centre outward on both sides, so merging the
  // two walks (down from the centre, up from just above it) visits the values
  // in the order of their deviations. A value equal to the centre counts on
  // the lower side.
  const std::size_t m = m_count / 2;
  const std::size_t lowerRank = m_count % 2 == 1 ? m : m - 1;
  auto below = static_cast<std::int64_t>(std::floor(centre));  // next value down
  std::int64_t above = below + 1;                              // next value up
  std::size_t seen = 0;
  double lowerDeviation = 0;
  for (;;) {
    // Skip empty counters; a side that ran past the values is exhausted.
    while (below >= m_lo && m_counts[static_cast<std::size_t>(below)] == 0) --below;
    while (above <= m_hi && m_counts[static_cast<std::size_t>(above)] == 0) ++above;
    const bool haveBelow = below >= static_cast<std::int64_t>(m_lo);
    const bool haveAbove = above <= static_cast<std::int64_t>(m_hi);
    const double downDeviation = haveBelow ? std::fabs(static_cast<double>(below) - centre) : INFINITY;
    const double upDeviation = haveAbove ? std::fabs(static_cast<double>(above) - centre) : INFINITY;
    const bool takeBelow = downDeviation <= upDeviation;
    const double deviation = takeBelow ? downDeviation : upDeviation;
    const std::size_t here = m_counts[static_cast<std::size_t>(takeBelow ? below : above)];
    if (seen <= lowerRank && lowerRank < seen + here) lowerDeviation = deviation;
    if (seen + here > m) return m_count % 2 == 1 ? deviation : (deviation + lowerDeviation) / 2;
    seen += here;
    if (takeBelow) {
      --below;
    } else {
      ++above;
    }
  }
}

WholeNumberHistogram::Squares WholeNumberHistogram::SquaresUpTo(double limit) const {
  Squares out;
  for (std::uint32_t v = m_lo; v <= m_hi && v <= limit; ++v) {
    const std::uint32_t n = m_counts[v];
    if (n == 0) continue;
    const double d = v;
    out.Count += n;
    out.Sum += static_cast<double>(n) * (d * d);
  }
  return out;
}

double WholeNumberHistogram::Sum() const {
  double sum = 0;
  if (m_count == 0) return sum;
  for (std::uint32_t v = m_lo; v <= m_hi; ++v) sum += static_cast<double>(m_counts[v]) * v;
  return sum;
}

}  // namespace Brannic::Engine
