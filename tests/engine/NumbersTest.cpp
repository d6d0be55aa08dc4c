/*
 * Checks decimal rounding and text-to-number parsing with tables of inputs and exact expected
 * results. Doubles and 64-bit integers come back as optionals, while the 32-bit parser returns a
 * status and writes its value through a reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/base/Numbers.h"

using namespace Brannic::Engine;

TEST(RoundToTest, RoundsHalvesToEvenAndLeavesHugeValues) {
  // Ties go to the even digit: 1.125 to 2 decimals is 112.5 hundredths, which gives 112 and so
  // 1.12.
  struct Row {
    double value;
    int decimals;
    double expected;
  } rows[] = {
      {1.125, 2, 1.12}, {1.135, 2, 1.14},  {2.5, 0, 2.0},       {3.5, 0, 4.0},   {-2.5, 0, -2.0},
      {0.25, 1, 0.2},   {45.04, 1, 45.0},  {1.41421, 3, 1.414}, {12.345, 4, 12.345},
      {1e16 + 2, 2, 1e16 + 2}, {-3e17, 1, -3e17},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " to " << row.decimals);
    // Compared without tolerance, so the result must be the very double that the decimal literal
    // denotes.
    EXPECT_EQ(RoundTo(row.value, row.decimals), row.expected);
  }
  EXPECT_TRUE(std::isnan(RoundTo(std::numeric_limits<double>::quiet_NaN(), 2)));
  EXPECT_EQ(RoundTo(std::numeric_limits<double>::infinity(), 2), std::numeric_limits<double>::infinity());
}

TEST(ParseDoubleTest, AcceptsCultureNeutralNumbersOnly) {
  // A magnitude too large for a double still parses, as a signed infinity; the value of a rejected
  // row is not looked at.
  struct Row {
    const char* text;
    bool ok;
    double value;
  } rows[] = {
      {"300.0", true, 300.0}, {" -1.5e3 ", true, -1500.0}, {"+.5", true, 0.5}, {"5.", true, 5.0},
      {"1E-2", true, 0.01},   {"1e400", true, INFINITY},   {"-1e400", true, -INFINITY},
      {"Infinity", true, INFINITY}, {"-infinity", true, -INFINITY},
      {"", false, 0}, {"  ", false, 0}, {"1,5", false, 0}, {"1,000", false, 0}, {"0x10", false, 0},
      {"abc", false, 0}, {"1e", false, 0}, {".", false, 0}, {"inf", false, 0}, {"12 34", false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = ParseDouble(row.text);
    // Must be an ASSERT: a mismatch ends the test before an empty result could be dereferenced
    // below.
    ASSERT_EQ(parsed.has_value(), row.ok);
    if (row.ok) {
      EXPECT_EQ(*parsed, row.value);
    }
  }
  // Kept out of the table because NaN never equals itself.
  EXPECT_TRUE(std::isnan(*ParseDouble("NaN")));
}

TEST(ParseIntTest, SeparatesMalformedFromOutOfRange) {
  std::int32_t v = 0;
  EXPECT_EQ(ParseInt32(" 42 ", v), IntParse::Ok);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(ParseInt32("-2147483648", v), IntParse::Ok);
  EXPECT_EQ(v, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(ParseInt32("2147483647", v), IntParse::Ok);
  EXPECT_EQ(ParseInt32("2147483648", v), IntParse::Overflow);
  EXPECT_EQ(ParseInt32("-2147483649", v), IntParse::Overflow);
  for (const char* bad : {"", "-", "1.0", "1e3", "0x1", "1 2", "T"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseInt32(bad, v), IntParse::Format);
  }
  EXPECT_EQ(ParseInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(ParseInt64("9223372036854775808").has_value());
}
