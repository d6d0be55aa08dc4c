#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Brannic::Engine {

// Stats::Median by radix selection, for the tile background's two medians per
// tile, which dominate the cost of a frame's detection: quickselect spends
// most of its time on mispredicted comparisons, while a few histogram passes
// over order-preserving integer keys find the same order statistic in about
// half the time.
//
// The result is the value Stats::Median gives for the same numbers (NaN below
// every number, an even count averaging the two middle values, 0 for none),
// with two exceptions in the bits: a zero result is always +0, and a NaN
// result is the default NaN (a caller that keeps a median's bits mends
// those). Static, no state, any thread.
class RadixMedian {
 public:
  // Order-preserving key of a double: Key(a) < Key(b) exactly when a sorts
  // below b with NaN lowest; every NaN maps to 0, and -0 to the key of +0.
  static std::uint64_t Key(double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v + 0.0);  // -0 + 0 is +0
    const std::uint64_t flip = (bits >> 63) != 0 ? ~std::uint64_t{0} : std::uint64_t{1} << 63;
    return v != v ? 0 : bits ^ flip;
  }
  // The double of a key made by Key (the default NaN for 0).
  static double Value(std::uint64_t key);

  // The median of the values whose keys are keys[0 .. count). The keys are
  // only read.
  static double Median(const std::uint64_t* keys, std::size_t count);
  // The same, for callers that found the smallest key `lo` and the largest
  // key `hi` while making the keys (which saves a pass).
  static double Median(const std::uint64_t* keys, std::size_t count, std::uint64_t lo, std::uint64_t hi);
};

}  // namespace Brannic::Engine
