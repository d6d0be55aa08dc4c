// The stack medians' selection network against a plain selection of the same
// keys, on the vector path this processor takes and on the plain one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/artefacts/SelectionNetwork.h"

using Brannic::Engine::SelectionNetwork;

TEST(SelectionNetworkTest, LeavesTheKthSmallestKeyAtItsRank) {
  // Every count a stack can take up to well past the usual ones, and the
  // fainter-star stack's 300; spread keys, keys with many ties, and the
  // extremes of the range. Elements sit in rows longer than they are used.
  constexpr std::size_t kElements = 24;
  constexpr std::size_t kStride = 32;
  std::mt19937 random(7);
  std::vector<std::size_t> counts;
  for (std::size_t n = 1; n <= 130; ++n) counts.push_back(n);
  counts.push_back(300);
  for (const std::size_t n : counts) {
    for (const std::size_t k : {n / 2, std::size_t{0}, n - 1}) {
      SCOPED_TRACE(testing::Message() << "n " << n << ", k " << k);
      const SelectionNetwork network(n, k);
      std::vector<std::int32_t> keys(n * kStride);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::uint32_t r = random();
        switch (i / kStride % 3) {
          case 0: keys[i] = static_cast<std::int32_t>(r); break;
          case 1: keys[i] = static_cast<std::int32_t>(r % 5) - 2; break;
          default:
            keys[i] = r % 2 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
        }
      }
      std::vector<std::int32_t> plain = keys;
      std::vector<std::int32_t> fast = keys;
      network.RunPlain(plain.data(), kStride, kElements);
      network.Run(fast.data(), kStride, kElements);
      for (std::size_t j = 0; j < kElements; ++j) {
        std::vector<std::int32_t> column;
        for (std::size_t i = 0; i < n; ++i) column.push_back(keys[i * kStride + j]);
        std::nth_element(column.begin(), column.begin() + static_cast<std::ptrdiff_t>(k), column.end());
        ASSERT_EQ(plain[k * kStride + j], column[k]) << "element " << j;
        ASSERT_EQ(fast[k * kStride + j], column[k]) << "element " << j;
      }
      // What lies beyond the elements in use is left alone.
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = kElements; j < kStride; ++j) ASSERT_EQ(fast[i * kStride + j], keys[i * kStride + j]);
    }
  }
}
