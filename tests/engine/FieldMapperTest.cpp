#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "engine/measure/FieldMapper.h"

using namespace Brannic::Engine;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Star Measured(double x, double y, double fwhm, double wellip = 0.02, double angle = 0) {
  Star s;
  s.X = x;
  s.Y = y;
  s.Fwhm = fwhm;
  s.WEllip = wellip;
  s.Angle = angle;
  return s;
}

// `count` usable stars spread over a width x height frame.
std::vector<Star> Spread(int count, int width, int height) {
  std::vector<Star> stars;
  for (int i = 0; i < count; ++i) stars.push_back(Measured((i * 37 % width) + 0.5, (i * 53 % height) + 0.5, 3));
  return stars;
}

}  // namespace

TEST(FieldMapperTest, NeedsFortyUsableStars) {
  std::vector<Star> stars = Spread(39, 600, 400);
  // None of these count: saturated, no FWHM, FWHM not above 0, no shape.
  Star saturated = Measured(10, 10, 3);
  saturated.Saturated = true;
  for (const Star& s : {saturated, Measured(10, 10, kNaN), Measured(10, 10, 0), Measured(10, 10, -2),
                        Measured(10, 10, 3, kNaN)})
    stars.push_back(s);
  EXPECT_EQ(FieldMapper::Measured(stars).size(), 39u);
  EXPECT_FALSE(FieldMapper::ShapeOf(stars, 600, 400, 6).has_value());
  stars.push_back(Measured(300, 200, 3));
  EXPECT_TRUE(FieldMapper::ShapeOf(stars, 600, 400, 6).has_value());
  EXPECT_FALSE(FieldMapper::ShapeOf(stars, 0, 400, 6).has_value());
  EXPECT_FALSE(FieldMapper::ShapeOf(stars, 600, -1, 6).has_value());
}

TEST(FieldMapperTest, RowsFollowTheAspectRatio) {
  struct Row {
    int width;
    int height;
    std::optional<int> rows;
  } rows[] = {
      {6000, 4000, 4},
      {4000, 4000, 6},
      {6000, 1000, 2},  // round(1) = 1, raised to 2
      {6248, 4176, 4},
      {4000, 5000, 8},  // 7.5 rounds half to even
      {4000, 4999, 7},
      {1, 100000, std::nullopt},  // 600,000 rows: beyond any real frame
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
    const auto shape = FieldMapper::ShapeOf(Spread(40, row.width, row.height), row.width, row.height, 6);
    ASSERT_EQ(shape.has_value(), row.rows.has_value());
    if (!shape) continue;
    EXPECT_EQ(shape->Cols, 6);
    EXPECT_EQ(shape->Rows, *row.rows);
    EXPECT_EQ(shape->Fwhm.size(), static_cast<std::size_t>(6 * *row.rows));
  }
}

TEST(FieldMapperTest, CellsAndZonesCountRowsFromTheBottom) {
  // A 600 x 400 frame: 6 x 4 cells of 100 pixels, zones of 200 x 133.
  std::vector<Star> stars;
  for (int i = 0; i < 35; ++i) stars.push_back(Measured(10, 10, 3));  // top left: cell row 3, zone 6
  // The bottom-right pixel: cell row 0, last column; zone 2.
  for (double fwhm : {1.5, 2.0, 2.5}) stars.push_back(Measured(599, 399, fwhm, 0.1, 30));
  // Two stars only: cell (row 1, column 2) has no value; zone 4.
  for (int i = 0; i < 2; ++i) stars.push_back(Measured(250, 250, 5, 0.04, 90));

  const auto shape = FieldMapper::ShapeOf(stars, 600, 400, 6);
  ASSERT_TRUE(shape.has_value());
  ASSERT_EQ(shape->Rows, 4);
  // The frame median is 3; values relative to it, to 3 decimals.
  std::vector<double> fwhm(24, 0);
  fwhm[0 * 6 + 5] = 0.667;  // 2 / 3
  fwhm[3 * 6 + 0] = 1;
  EXPECT_EQ(shape->Fwhm, fwhm);

  // Means of e cos 2a and -e sin 2a (rows grow downward), to 4 decimals.
  EXPECT_EQ(shape->Count, (std::vector<int>{0, 0, 3, 0, 2, 0, 35, 0, 0}));
  EXPECT_EQ(shape->E1, (std::vector<double>{0, 0, 0.05, 0, -0.04, 0, 0.02, 0, 0}));
  EXPECT_EQ(shape->E2, (std::vector<double>{0, 0, -0.0866, 0, 0, 0, 0, 0, 0}));
}

TEST(FieldMapperTest, CellValuesNeedThreeStarsAndStayInsideTheGrid) {
  // Positions outside the frame (or NaN) are held to the edge cells.
  const std::vector<Star> stars = {Measured(-5, 500, 1), Measured(kNaN, kNaN, 2), Measured(0, 99, 4),
                                   Measured(700, -3, 7), Measured(599, 0, 8), Measured(650, 2, 9)};
  const std::vector<double> values = FieldMapper::CellValues(stars, 600, 100, 2, 2);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 2);  // bottom left: 1, 2, 4
  EXPECT_TRUE(std::isnan(values[1]));
  EXPECT_TRUE(std::isnan(values[2]));
  EXPECT_EQ(values[3], 8);  // top right: 7, 8, 9
}
