#pragma once

#include <QLocale>
#include <QString>

namespace Brannic::App {

// The one formatter for numbers a user reads. Every function takes the culture
// explicitly; callers pass QLocale() (the user's current culture, which a test
// can set with QLocale::setDefault) or QLocale::c() for invariant text. No
// digit grouping unless the name says so. Digits come from
// QLocale::toString(v, 'f', n), whose rounding of the decimal expansion sends
// halves away from zero like the named number formats; the value is never
// rounded beforehand.
namespace UserNumbers {

// Exactly `decimals` fractional digits ("F2": '2,46' under de_DE).
QString Fixed(double value, int decimals, const QLocale& locale = QLocale());

// At most `maxDecimals` fractional digits, trailing zeros and a bare
// separator dropped ("0.##": 2.5 -> '2.5', 2.0 -> '2', 2.456 -> '2.46').
QString Trimmed(double value, int maxDecimals, const QLocale& locale = QLocale());

// Whole number with the culture's digit grouping ("N0": 12345 -> '12,345').
QString Grouped(long long value, const QLocale& locale = QLocale());

}  // namespace UserNumbers
}  // namespace Brannic::App
