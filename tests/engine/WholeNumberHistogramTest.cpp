/*
 * Compares the medians of a counting histogram for 16-bit whole numbers with those that
 * Stats::Median finds from the same values. Random samples of several shapes go in both singly and
 * in bulk, and one histogram is cleared and reused between them. A second test covers which floats
 * are accepted at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "engine/stats/Stats.h"
#include "engine/stats/WholeNumberHistogram.h"

using namespace Brannic::Engine;

namespace {

// Stricter than ==: no tolerance, and 0.0 differs from -0.0.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(WholeNumberHistogramTest, AgreesWithTheSelectionMedians) {
  // Sky-like, bimodal (a star filling half a tile), flat, two values, and
  // one value; odd and even counts; centres on a value and between two.
  std::mt19937 rng(5);
  // Values are drawn evenly from lo to hi, except that a share of about starShare becomes 65535.
  struct Row {
    const char* name;
    std::size_t count;
    std::uint32_t lo;
    std::uint32_t hi;
    double starShare;
  } rows[] = {
      {"sky, even", 4096, 950, 1050, 0},   {"sky, odd", 4095, 950, 1050, 0},
      {"sky with stars", 5001, 990, 1010, 0.3}, {"half star", 1000, 100, 110, 0.5},
      {"two values", 64, 7, 8, 0},           {"one value", 9, 65535, 65535, 0},
      {"zeros and the top", 10, 0, 0, 0.5},  {"wide", 777, 0, 65535, 0},
  };
  // Shared by all rows, so counts left behind by Clear would spoil the next row.
  WholeNumberHistogram histogram;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::uniform_int_distribution<std::uint32_t> sky(row.lo, row.hi);
    std::uniform_real_distribution<double> coin(0, 1);
    std::vector<double> values;
    std::vector<float> floats;
    for (std::size_t i = 0; i < row.count; ++i) {
      const std::uint32_t v = coin(rng) < row.starShare ? 65535 : sky(rng);
      values.push_back(v);
      floats.push_back(static_cast<float>(v));
    }
    // The first half one by one, the rest at once.
    const std::size_t half = floats.size() / 2;
    for (std::size_t i = 0; i < half; ++i) ASSERT_TRUE(histogram.Add(floats[i]));
    ASSERT_TRUE(histogram.AddAll(std::span<const float>(floats).subspan(half)));
    // Median gets a writable pointer, so it works on a copy.
    std::vector<double> copy = values;
    const double median = Stats::Median(copy.data(), copy.size());
    EXPECT_TRUE(SameBits(histogram.Median(), median));
    // From here on the list holds absolute deviations; a median between two values makes them end
    // in .5.
    for (double& v : values) v = std::fabs(v - median);
    EXPECT_TRUE(SameBits(histogram.DeviationMedian(median), Stats::Median(values.data(), values.size())));
    histogram.Clear();
    EXPECT_EQ(histogram.Count(), 0u);
  }
}

TEST(WholeNumberHistogramTest, RefusesWhatIsNotAWholeNumberOfSixteenBits) {
  WholeNumberHistogram histogram;
  for (float v : {-1.0f, 0.5f, 65536.0f, 1e9f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(histogram.Add(v));
  }
  // Refused values must not be counted.
  EXPECT_EQ(histogram.Count(), 0u);
  for (float v : {-1.0f, 0.5f, 65535.5f, 65536.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(v);
    std::vector<float> values(300, 7.0f);
    values[290] = v;  // in the second chunk of the loop
    EXPECT_FALSE(histogram.AddAll(values));
    // Cleared after each refusal, so the test does not depend on what a failed AddAll leaves
    // behind.
    histogram.Clear();
  }
  // Negative zero counts as 0, so the median is (0 + 3) / 2.
  EXPECT_TRUE(histogram.AddAll(std::vector<float>{-0.0f, 3.0f}));
  EXPECT_EQ(histogram.Median(), 1.5);
  histogram.Clear();
  EXPECT_TRUE(histogram.Add(-0.0f));
  EXPECT_TRUE(histogram.Add(65535.0f));
  // Both ends of the range were counted: (0 + 65535) / 2.
  EXPECT_EQ(histogram.Median(), 32767.5);
}
