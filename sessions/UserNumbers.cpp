/*
 * Turns numbers into text for a given locale. Each function changes the grouping option on a copy
 * of the locale, so the caller's object stays as it was, and leaves rounding and digit shapes to
 * QLocale.
 */
#include "sessions/UserNumbers.h"

namespace Brannic::App::UserNumbers {

namespace {

QLocale WithoutGrouping(const QLocale& locale) {
  QLocale copy(locale);
  copy.setNumberOptions(copy.numberOptions() | QLocale::OmitGroupSeparator);
  return copy;
}

}  // namespace

QString Fixed(double value, int decimals, const QLocale& locale) {
  return WithoutGrouping(locale).toString(value, 'f', decimals);
}

QString Trimmed(double value, int maxDecimals, const QLocale& locale) {
  const QLocale plain = WithoutGrouping(locale);
  QString text = plain.toString(value, 'f', maxDecimals);
  if (maxDecimals <= 0) return text;
  const QString point = plain.decimalPoint();
  const qsizetype at = text.lastIndexOf(point);
  if (at < 0) return text;
  // With three decimals, "2.500" has its separator at 1, so end moves from 5 to 3 and "2.5"
  // remains. "2.000" stops at 2, just after the separator, which is then cut too.
  qsizetype end = text.size();
  while (end > at + point.size() && text.at(end - 1) == plain.zeroDigit().at(0)) --end;
  if (end == at + point.size()) end = at;
  text.truncate(end);
  // "-0" is what "0.##" shows for a tiny negative value; the named format
  // shows "-0" too, so it stays.
  return text;
}

QString Grouped(long long value, const QLocale& locale) {
  QLocale copy(locale);
  copy.setNumberOptions(copy.numberOptions() & ~QLocale::OmitGroupSeparator);
  return copy.toString(value);
}

}  // namespace Brannic::App::UserNumbers
