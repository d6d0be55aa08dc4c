/*
 * Checks the median, selection and maximum routines against small hand-worked cases and against a
 * full sort of random data, then checks the radix median against the plain one. NaN is ranked
 * below every number throughout, so the reference sort, the comparison helper and the partition
 * checks all follow that order. The random buffers come from generators with fixed seeds, which
 * makes a failing case repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/stats/RadixMedian.h"
#include "engine/stats/Stats.h"

using namespace Brannic::Engine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The k-th smallest by full sort, NaN first: the reference for selection.
double SortedAt(std::vector<double> values, std::size_t k) {
  // Plain < is not a valid ordering once NaN is present, and std::sort has undefined behaviour
  // without one. The second clause puts NaN first and treats all NaN as equal.
  std::sort(values.begin(), values.end(), [](double a, double b) { return a < b || (std::isnan(a) && !std::isnan(b)); });
  return values[k];
}

// Same value, NaN matching NaN.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Random buffers of the shapes the engine meets: integer sky with bright
// outliers (many duplicates), continuous values, and some NaN, infinities and
// signed zeros.
std::vector<double> RandomValues(std::mt19937_64& rng, std::size_t n, int kind) {
  std::vector<double> v(n);
  std::normal_distribution<double> sky(1000, 10);
  std::uniform_real_distribution<double> unit(-1, 1);
  // Rounding sky values with a spread of 10 leaves only a few dozen distinct numbers, so ties are
  // common; kinds 1 and 2 start out continuous.
  for (auto& x : v) x = kind == 0 ? std::rint(sky(rng)) : unit(rng);
  if (n > 0 && kind == 0)
    for (std::size_t i = 0; i < n / 50; ++i) v[rng() % n] = 1000 + static_cast<double>(rng() % 60000);
  // The count n / 4 + 1 is at least 1, so without the n > 0 test an empty buffer would reach rng()
  // % 0. Positions may repeat: 1000 values get at most 251 specials.
  if (n > 0 && kind == 2) {
    const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0};
    for (std::size_t i = 0; i < n / 4 + 1; ++i) v[rng() % n] = specials[rng() % 5];
  }
  return v;
}

}  // namespace

TEST(StatsTest, MedianOfSmallBuffers) {
  struct Row {
    const char* name;
    std::vector<double> values;
    double median;
  } rows[] = {
      {"odd count", {3, 1, 2}, 2},
      {"even count averages", {4, 1, 3, 2}, 2.5},
      {"no values", {}, 0},
      {"one value", {7}, 7},
      {"NaN sorts lowest", {kNaN, 5, 1}, 1},
      {"duplicates", {2, 2, 2, 1, 3, 2}, 2},
      {"lower middle is NaN", {kNaN, 1, kNaN, 5}, kNaN},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The pointer form reorders what it is given, so it works on a copy and the row stays intact
    // for the sequence form.
    std::vector<double> buffer = row.values;
    EXPECT_PRED2(Same, Stats::Median(buffer.data(), buffer.size()), row.median);
    EXPECT_PRED2(Same, Stats::Median(row.values), row.median);
  }
}

TEST(StatsTest, SequenceFormKeepsItsSourceAndBufferFormReorders) {
  const std::vector<double> source = {5, 4, 3, 2, 1};
  std::vector<double> copy = source;
  EXPECT_EQ(Stats::Median(copy), 3);
  EXPECT_EQ(copy, source);
  EXPECT_EQ(Stats::Median(copy.data(), copy.size()), 3);
  // The 3 is already in the middle, but 5 and 4 have to move behind it, so a correct partition
  // cannot leave this buffer as it was.
  EXPECT_NE(copy, source);
  // Floats are widened: the tile noise array is float32.
  const std::vector<float> floats = {1.5f, 0.5f};
  EXPECT_EQ(Stats::Median(floats), 1.0);
}

TEST(StatsTest, SelectMatchesSortAndPartitions) {
  std::mt19937_64 rng(42);
  for (int kind = 0; kind < 3; ++kind) {
    for (std::size_t n : {1u, 2u, 3u, 17u, 1000u}) {
      const std::vector<double> values = RandomValues(rng, n, kind);
      // Covers both ends and the middle; n is at least 1, so n - 1 cannot wrap around.
      for (std::size_t k : {std::size_t{0}, n / 2, n - 1}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " n " << n << " k " << k);
        std::vector<double> buffer = values;
        const double kth = Stats::Select(buffer.data(), n, k);
        ASSERT_PRED2(Same, kth, SortedAt(values, k));
        // Nothing before k ranks above the answer, nothing after it below.
        for (std::size_t i = 0; i < n; ++i) {
          // Both tests use the NaN-lowest order, since < alone is false whenever NaN is involved.
          // Values equal to the answer count as neither above nor below, so duplicates may lie on
          // either side of k.
          const bool above = kth < buffer[i] || (std::isnan(kth) && !std::isnan(buffer[i]));
          const bool below = buffer[i] < kth || (std::isnan(buffer[i]) && !std::isnan(kth));
          ASSERT_FALSE(i < k && above) << i;
          ASSERT_FALSE(i > k && below) << i;
        }
      }
    }
  }
}

TEST(StatsTest, MedianOf3IsTheMiddleOfEveryOrder) {
  std::array<double, 3> v = {1, 2, 3};
  do {
    // Starting from sorted order, next_permutation passes through all six orders and returns false
    // when it wraps back to the first.
    EXPECT_EQ(Stats::MedianOf3(v[0], v[1], v[2]), 2);
  } while (std::next_permutation(v.begin(), v.end()));
  EXPECT_EQ(Stats::MedianOf3(kNaN, 4, 9), 4);
}

TEST(StatsTest, MaxOrZero) {
  struct Row {
    const char* name;
    std::size_t size;
    float fill;
    std::size_t at;  // where `value` goes
    float value;
    double max;
  } rows[] = {
      {"all negative", 100, -5, 3, -1, 0},
      {"empty plane", 0, 0, 0, 0, 0},
      {"NaN is ignored", 100, 1, 7, std::numeric_limits<float>::quiet_NaN(), 1},
      {"last pixel of one full chunk", 65536, 1, 65535, 9, 9},
      {"first pixel of the second chunk", 65537, 1, 65536, 9, 9},
      {"infinity", 10, 1, 2, std::numeric_limits<float>::infinity(), kInf},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<float> plane(row.size, row.fill);
    // The empty plane has no pixel to overwrite. The rows with 65536 and 65537 pixels put the
    // maximum on either side of a chunk border, where a wrong bound would miss it.
    if (row.size > 0) plane[row.at] = row.value;
    EXPECT_EQ(Stats::MaxOrZero(plane), row.max);
  }
}

TEST(StatsTest, RadixMedianEqualsStatsMedian) {
  std::mt19937_64 rng(7);
  // Sizes around the direct-selection limit and a full 256-pixel tile.
  for (int kind = 0; kind < 3; ++kind) {
    // Odd sizes have one middle value and even sizes average two, so 2048 with 2049 and 65535 with
    // 65536 test both forms near each limit.
    for (std::size_t n : {0u, 1u, 2u, 5u, 2048u, 2049u, 5000u, 65535u, 65536u}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " n " << n);
      std::vector<double> values = RandomValues(rng, n, kind);
      std::vector<std::uint64_t> keys(n);
      // Keys are taken before the reference median reorders the values, so the radix version sees
      // them in the order they were drawn.
      for (std::size_t i = 0; i < n; ++i) keys[i] = RadixMedian::Key(values[i]);
      const double expected = Stats::Median(values.data(), n);
      EXPECT_PRED2(Same, RadixMedian::Median(keys.data(), n), expected);
    }
  }
  // Keys keep the order (NaN lowest) and give their values back.
  const double ordered[] = {kNaN, -kInf, -1e300, -1, -1e-300, 0, 1e-300, 1, 1e300, kInf};
  // Comparing neighbours is enough, because the order of unsigned keys is transitive.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(RadixMedian::Key(ordered[i]), RadixMedian::Key(ordered[i + 1])) << i;
    EXPECT_PRED2(Same, RadixMedian::Value(RadixMedian::Key(ordered[i])), ordered[i]);
  }
  // The two zeros have different bits but compare equal, so they must share one key or the radix
  // order would separate a tie.
  EXPECT_EQ(RadixMedian::Key(-0.0), RadixMedian::Key(0.0));
}
