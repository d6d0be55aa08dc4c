#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Brannic::Engine {

// Exact order statistics of whole numbers 0 .. 65535, the pixel values of
// 16-bit (and smaller) integer frames and the differences between them, by
// counting: one pass over the values fills the histogram, and a median or a
// median absolute deviation is then a short walk over the counts around the
// answer. Against selection over the values (Stats::Median, RadixMedian)
// this saves every pass but the first, which is where the frame's background
// spends its time.
//
// The answers are those Stats::Median gives for the same numbers widened to
// double: the order of the values is all a median depends on, and whole
// numbers below 2^16 (and their halves) are exact in double, so the
// deviations and sums here involve no rounding. A zero answer is +0.
//
// Holds 65,536 counters (256 KiB); make one per thread and reuse it. Not
// thread-safe.
class WholeNumberHistogram {
 public:
  static constexpr std::uint32_t kLargest = 65535;

  WholeNumberHistogram() : m_counts(std::size_t{kLargest} + 1, 0) {}

  // Counts `v` and returns true when it is a whole number in 0 .. 65535;
  // otherwise counts nothing and returns false (NaN and the infinities
  // included).
  bool Add(float v) {
    if (!(v >= 0.0f && v <= static_cast<float>(kLargest))) return false;
    const auto u = static_cast<std::uint32_t>(v);
    if (static_cast<float>(u) != v) return false;
    ++m_counts[u];
    m_lo = u < m_lo ? u : m_lo;
    m_hi = u > m_hi ? u : m_hi;
    ++m_count;
    return true;
  }

  // Counts every value and returns true when all are whole numbers in
  // 0 .. 65535; otherwise returns false, having counted some of them (Clear
  // forgets those). Faster than Add one by one: the values are checked and
  // converted in a loop the compiler vectorises, and only then counted.
  bool AddAll(std::span<const float> values);

  // Values per group of the overload below.
  static constexpr std::size_t kGroup = 64;
  // The same, noting besides the largest value of each group of kGroup
  // values (the last may be shorter) in groupLargest[0 .. ceil(size / kGroup)),
  // for a caller that then looks at groups only where a value can exceed a
  // limit. The notes are meaningful only when it returns true.
  bool AddAll(std::span<const float> values, std::uint32_t* groupLargest);

  // Forgets every value, clearing only the counters that were used.
  void Clear();
  // The same, given the very values that were counted: cheaper than Clear
  // for a few values spread far apart.
  void Clear(std::span<const float> counted);

  // Number of values counted.
  std::size_t Count() const { return m_count; }
  // The largest value counted; 0 when none is.
  std::uint32_t Largest() const { return m_count > 0 ? m_hi : 0; }

  // The median of the values: the middle one, or the mean of the two middle
  // ones for an even count; 0 for none.
  double Median() const;

  // The median of |v - centre| over the values, the difference taken in
  // double; 0 for none. `centre` must lie within the values' range (a median
  // of them does).
  double DeviationMedian(double centre) const;

  // The number of values at most `limit` and the sum of their squares: exact
  // (the same in any order of summation) below 2^21 values.
  struct Squares {
    std::size_t Count = 0;
    double Sum = 0;
  };
  Squares SquaresUpTo(double limit) const;

  // The sum of the values, exact below 2^37 values.
  double Sum() const;

 private:
  // The value of rank `rank` (0-based, ascending).
  std::uint32_t ValueOfRank(std::size_t rank) const;

  std::vector<std::uint32_t> m_counts;
  std::uint32_t m_lo = kLargest;  // smallest value counted
  std::uint32_t m_hi = 0;         // largest value counted
  std::size_t m_count = 0;
};

}  // namespace Brannic::Engine
