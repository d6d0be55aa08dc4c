#include "engine/stats/RadixMedian.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "engine/stats/Stats.h"

namespace Brannic::Engine {
namespace {

// Digits of 13 bits: fine enough that one pass usually isolates the middle
// value of integer data even when bright stars stretch the tile's range, and
// two interleaved 8192-bin histograms still fit the first-level cache.
constexpr int kDigitBits = 13;
constexpr std::size_t kBins = std::size_t{1} << kDigitBits;
// Keys outside the current interval count in one extra bin.
constexpr std::size_t kOutside = kBins;
// Once the interval holds this few keys they are selected directly.
constexpr std::size_t kSmall = 2048;

bool LessNanFirst(double a, double b) { return a < b || (a != a && b == b); }

}  // namespace

double RadixMedian::Value(std::uint64_t key) {
  if (key == 0) return std::numeric_limits<double>::quiet_NaN();
  const std::uint64_t bits = (key >> 63) != 0 ? key ^ (std::uint64_t{1} << 63) : ~key;
  return std::bit_cast<double>(bits);
}

double RadixMedian::Median(const std::uint64_t* keys, std::size_t count) {
  std::uint64_t lo = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t hi = 0;
  for (std::size_t i = 0; i < count; ++i) {
    lo = std::min(lo, keys[i]);
    hi = std::max(hi, keys[i]);
  }
  return Median(keys, count, lo, hi);
}

double RadixMedian::Median(const std::uint64_t* keys, std::size_t count, std::uint64_t lo, std::uint64_t hi) {
  // Outline:
  //   1. [lo, hi] holds every key; rank k = count / 2 is the upper middle;
  //   2. histogram the 13 bits below the common prefix of lo and hi over the
  //      keys inside [lo, hi], and find the bin that holds rank k;
  //   3. shrink [lo, hi] to the smallest and largest key in that bin, noting
  //      the largest key below it (the lower middle value of an even count
  //      may be that one); repeat from 2 while the interval holds many keys of
  //      more than one value;
  //   4. select rank k among the few keys left, or take the single value.
  // Keys are never moved: each pass streams over them, and its data-dependent
  // work is arithmetic (selects, histogram increments), not branches, which
  // is what makes it faster than quickselect.
  if (count == 0) return 0;
  std::size_t k = count / 2;  // rank within [lo, hi]
  std::size_t inside = count;
  std::uint64_t below = 0;  // largest key below [lo, hi], once a pass found it

  // Two interleaved histograms (sky pixels crowd into a few bins, and one
  // histogram would stall on back-to-back increments of one counter), on the
  // heap: at 64 KiB they are too large for the stack of a small thread.
  std::vector<std::array<std::uint32_t, kBins + 1>> hists;
  if (lo != hi && inside > kSmall) hists.resize(2);
  while (lo != hi && inside > kSmall) {
    const int width = std::bit_width(lo ^ hi);
    const int shift = width > kDigitBits ? width - kDigitBits : 0;
    const std::uint64_t base = lo >> shift;
    const std::uint64_t first = lo;
    const std::uint64_t range = hi - lo;
    auto bin = [&](std::uint64_t key) {
      const std::uint64_t in = (key - first) <= range ? 1 : 0;
      return static_cast<std::size_t>((((key >> shift) - base) & (0 - in)) | (kOutside & (in - 1)));
    };
    for (auto& hist : hists) hist.fill(0);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
      ++hists[0][bin(keys[i])];
      ++hists[1][bin(keys[i + 1])];
    }
    if (i < count) ++hists[0][bin(keys[i])];
    std::size_t b = 0;
    std::size_t before = 0;
    for (;;) {
      const std::size_t here = std::size_t{hists[0][b]} + hists[1][b];
      if (before + here > k) {
        inside = here;
        break;
      }
      before += here;
      ++b;
    }
    k -= before;

    const std::uint64_t bucketLo = std::max(lo, (base + b) << shift);
    const std::uint64_t bucketSpan = std::min(hi, ((base + b) << shift) | ((std::uint64_t{1} << shift) - 1)) - bucketLo;
    lo = std::numeric_limits<std::uint64_t>::max();
    hi = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const std::uint64_t key = keys[j];
      const std::uint64_t in = (key - bucketLo) <= bucketSpan ? 1 : 0;
      const std::uint64_t under = key < bucketLo ? 1 : 0;
      lo = std::min(lo, key | (in - 1));
      hi = std::max(hi, key & (0 - in));
      below = std::max(below, key & (0 - under));
    }
  }

  double upper;
  double lower;
  if (lo == hi) {
    upper = Value(lo);
    lower = k > 0 ? upper : Value(below);
  } else {
    std::vector<double> few(std::min(count, kSmall));
    std::size_t n = 0;
    // The bound only matters for keys outside the promised [lo, hi].
    for (std::size_t i = 0; i < count && n < few.size(); ++i)
      if (keys[i] >= lo && keys[i] <= hi) few[n++] = Value(keys[i]);
    upper = Stats::Select(few.data(), n, k);
    // Select leaves the k values ranked below the answer in front of it.
    lower = k > 0 ? *std::max_element(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(k), LessNanFirst)
                  : Value(below);
  }
  return count % 2 == 1 ? upper : (upper + lower) / 2;
}

}  // namespace Brannic::Engine
