// The batched exponential of the Gaussian weights against std::exp, bit for
// bit, on the arguments the weights take and on those it leaves to std::exp.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/measure/ExpBatch.h"

using Brannic::Engine::ExpBatch;

TEST(ExpBatchTest, GivesTheBitsOfStdExp) {
  RecordProperty("vectorised", ExpBatch::Vectorised() ? "yes" : "no");
  std::vector<double> in;
  // -r^2 / 2W over a stamp's offsets from a centre off the grid, for weight
  // variances from narrow to wide.
  for (const double variance : {0.7, 1.44, 2.1, 4.98, 11.9, 30.0})
    for (int i = -20; i <= 20; ++i)
      for (int j = -20; j <= 20; ++j) {
        const double u = j - 0.3125;
        const double v = i + 0.41;
        in.push_back(-(u * u + v * v) / (2 * variance));
      }
  // The edges of the range the batch covers, and what lies beyond it.
  const double inf = std::numeric_limits<double>::infinity();
  for (const double x : {0.0, -0.0, 0x1p-54, -0x1p-54, 0x1.fffffffffffffp-55, 511.999, 512.0, -512.0, -745.2, 709.9,
                         710.0, -1e-300, 5e-324, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1.0, -1.0})
    in.push_back(x);
  // Every count of leftovers after whole groups of four.
  for (std::size_t count = in.size() - 7; count <= in.size(); ++count) {
    SCOPED_TRACE(testing::Message() << count << " arguments");
    std::vector<double> fast(count);
    std::vector<double> plain(count);
    ExpBatch::Exp(in.data(), fast.data(), count);
    ExpBatch::ExpPlain(in.data(), plain.data(), count);
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fast[i]), std::bit_cast<std::uint64_t>(plain[i])) << "exp(" << in[i] << ")";
  }
}
