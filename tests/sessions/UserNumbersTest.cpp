/*
 * Checks number formatting against fixed strings in one table, passing a locale with each case so
 * the machine's own settings cannot change a result.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "sessions/UserNumbers.h"

using namespace Brannic::App;

// 2.5 with no decimals must give 3, where rounding to even would give 2. Trimmed rounds first, so
// 2.456 becomes 2,46 in German, and it leaves 12345 without separators where Grouped writes
// 12,345.
TEST(UserNumbersTest, FormatsInTheGivenCultureWithoutGrouping) {
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const QLocale de(QLocale::German, QLocale::Germany);
  struct Case {
    const char* name;
    QString got;
    QString want;
  } cases[] = {
      {"fixed en", UserNumbers::Fixed(1600, 2, en), "1600.00"},
      {"fixed de", UserNumbers::Fixed(1600, 2, de), "1600,00"},
      {"fixed half away from zero", UserNumbers::Fixed(2.5, 0, en), "3"},
      {"trimmed keeps digits", UserNumbers::Trimmed(2.456, 2, de), "2,46"},
      {"trimmed drops zeros", UserNumbers::Trimmed(2.5, 2, en), "2.5"},
      {"trimmed drops separator", UserNumbers::Trimmed(300.0, 2, en), "300"},
      {"trimmed large", UserNumbers::Trimmed(12345.0, 2, en), "12345"},
      {"grouped", UserNumbers::Grouped(12345, en), "12,345"},
      {"grouped de", UserNumbers::Grouped(1234567, de), "1.234.567"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}
