#pragma once

#include <concepts>
#include <cstddef>
#include <ranges>
#include <span>
#include <vector>

namespace Brannic::Engine {

// The engine's statistical helpers. Every median the engine reports is
// Stats::Median, and every robust spread is kRobustSigma times a median
// absolute deviation, so that all stages agree on what "median" means.
//
// Ordering: NaN sorts below every number and equal to any other NaN, so a
// buffer with NaNs still has a well-defined k-th smallest value.
//
// All members are static, keep no state and are safe on any thread.
class Stats {
 public:
  // Gaussian sigma per median absolute deviation.
  static constexpr double kRobustSigma = 1.4826;

  // The median of values[0 .. count): the middle value for an odd count, the
  // mean of the two middle values for an even count, 0 for no values.
  // Reorders those values in place (expected linear time, no sort).
  static double Median(double* values, std::size_t count);

  // The upper median of values[0 .. count): the element at index count / 2
  // of the values sorted ascending (for an even count the upper of the two
  // middle values, not their mean), 0 for no values. The stacked-star
  // measures use it so that every stack value and profile level is one of
  // the values it was taken from. Reorders those values in place.
  static double UpperMedian(double* values, std::size_t count);

  // The median of a copy of `values` (any range of numbers, widened to double);
  // the source is not changed.
  template <std::ranges::input_range Range>
    requires std::convertible_to<std::ranges::range_value_t<Range>, double>
  static double Median(const Range& values) {
    std::vector<double> copy;
    if constexpr (std::ranges::sized_range<Range>) copy.reserve(std::ranges::size(values));
    for (const auto& v : values) copy.push_back(static_cast<double>(v));
    return Median(copy.data(), copy.size());
  }

  // The k-th smallest (0-based) of values[0 .. count), by three-way quickselect
  // with median-of-three pivots. Reorders those values in place; afterwards no
  // value before index k is above the answer and none after it is below.
  // Requires k < count.
  static double Select(double* values, std::size_t count, std::size_t k);

  // The middle one of three values.
  static double MedianOf3(double a, double b, double c);

  // The largest value of the plane, or 0 when no value is above 0 (NaN never
  // counts). Runs a data-parallel loop over 65,536-pixel chunks; the result
  // does not depend on scheduling.
  static double MaxOrZero(std::span<const float> plane);
};

}  // namespace Brannic::Engine
