/*
 * Checks the binary form of star lists and grids by calling the cache's static writers and readers
 * directly, with no database involved. One test pins which stars survive the cap and in what
 * order; the other feeds the readers cut and hostile bytes and expects an Error rather than a huge
 * allocation or a partial result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/base/Error.h"
#include "storage/SampleResults.h"
#include "storage/ScanCache.h"

using namespace Brannic::App;
using namespace Brannic::Engine;

TEST(ScanCacheBlobTest, StarsKeepTheBrightestThousandInSinglePrecision) {
  std::vector<Star> stars;
  for (int i = 0; i < 1500; ++i) {
    Star s;
    s.X = 0.1 * i;  // not exactly representable in single precision
    // 7 and 1500 share no factor, so (i * 7) % 1500 takes each value from 0 to 1499 once; the
    // three lowest are raised to the shared top flux.
    s.Flux = (i * 7) % 1500 < 3 ? 1e9 : static_cast<double>((i * 7) % 1500);  // three ties at the top
    s.Saturated = i % 2 == 1;
    stars.push_back(s);
  }
  const auto blob = ScanCache::WriteStars(stars);
  // A four-byte count, then 49 bytes for each of the 1000 stars kept.
  EXPECT_EQ(blob.size(), 4u + 49u * 1000u);
  const auto back = ScanCache::ReadStars(blob);
  ASSERT_EQ(back.size(), 1000u);
  // The three equal brightest first, in their list order, then by flux down.
  EXPECT_EQ(back[0].X, static_cast<float>(stars[0].X));
  EXPECT_EQ(back[1].X, static_cast<float>(0.1 * 643));   // (643 * 7) % 1500 == 1
  EXPECT_EQ(back[2].X, static_cast<float>(0.1 * 1286));  // (1286 * 7) % 1500 == 2
  for (std::size_t i = 3; i < back.size(); ++i) ASSERT_GT(back[i - 1].Flux, back[i].Flux);
  // After the three ties 997 places are left, filled by the fluxes 1499 down to 503.
  EXPECT_EQ(back.back().Flux, 503.0);  // flux 502 and below fell away
  for (const Star& s : back) {
    // X was 0.1 * i, so rounding ten times X recovers the list index in spite of the lost
    // precision.
    const auto original = static_cast<std::size_t>(std::lround(s.X * 10));
    ASSERT_EQ(s.Saturated, stars[original].Saturated);
    ASSERT_TRUE(std::isnan(s.Fwhm));  // unmeasured fields stay NaN
  }
}

TEST(ScanCacheBlobTest, DamagedBlobsAreRejectedBeforeAllocating) {
  const auto stars = ScanCache::WriteStars(Corvane::Test::MeasuredLight("/a.fits", 1, 3).Stars);
  ASSERT_EQ(stars.size(), 4u + 3u * 49u);
  // Tries each proper prefix, from no bytes at all to one byte short.
  for (std::size_t n = 0; n < stars.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ScanCache::ReadStars(std::span(stars.data(), n)), Error);
  }
  std::vector<unsigned char> negative = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_THROW(ScanCache::ReadStars(negative), Error);
  // A count of 2147483647 stars with three bytes behind it: the count has to be checked against
  // the length before memory is reserved.
  std::vector<unsigned char> huge = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
  EXPECT_THROW(ScanCache::ReadStars(huge), Error);

  const Grid grid = Grid::FromArray({1.5f, -2.25f, 3.0f, 4.0f, 5.0f, 6.5f}, 2, 3);
  const auto blob = ScanCache::WriteGrid(grid);
  ASSERT_EQ(blob.size(), 8u + 6u * 4u);
  const Grid back = ScanCache::ReadGrid(blob);
  EXPECT_EQ(back.Rows, 2);
  EXPECT_EQ(back.Cols, 3);
  EXPECT_EQ(back.Values, grid.Values);
  for (std::size_t n = 0; n < blob.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ScanCache::ReadGrid(std::span(blob.data(), n)), Error);
  }
  // In the second row 0 * -2 is 0, so a check of the product alone would let the negative column
  // count through.
  struct Row {
    const char* name;
    std::vector<unsigned char> blob;
  } bad[] = {
      {"negative rows", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"negative columns with zero rows", {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"largest sizes", {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}},
  };
  for (const auto& row : bad) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(ScanCache::ReadGrid(row.blob), Error);
  }
  // Zero rows with nine columns is valid: the eight size bytes are the whole blob.
  const Grid empty = ScanCache::ReadGrid(std::vector<unsigned char>{0, 0, 0, 0, 9, 0, 0, 0});
  EXPECT_EQ(empty.Cols, 9);
  EXPECT_TRUE(empty.Values.empty());
}
