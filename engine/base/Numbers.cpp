/*
 * Rounds doubles and parses numbers from text independently of the process locale. Real numbers
 * pass through the special names, then a grammar check, then from_chars, with strtod_l as the
 * fallback for out-of-range values. Integers of both widths share one template, and the
 * optional-returning overloads fold its two failure kinds into nullopt.
 */
#include "engine/base/Numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace Brannic::Engine {
namespace {

// Returning early from this size on also keeps the scaling in RoundTo from overflowing, as 1e300
// at 10 decimals would.
constexpr double kUnroundedMagnitude = 1e16;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Checks the decimal grammar by hand, so that from_chars (which also accepts
// "inf", "nan" and hexadecimal-free forms we do not want) only ever sees text
// we have already accepted.
bool IsDecimalNumber(std::string_view s) {
  // The digit count spans both sides of the point, so "5." and ".5" pass while "." fails. An
  // exponent mark needs at least one digit after it.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// strtod under the "C" locale, for the rare values that from_chars reports as
// out of range: it yields the infinity or the (possibly zero) subnormal that the
// runtime parsers give. The process locale is never consulted.
double ParseOutOfRange(std::string_view s) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  // strtod_l needs a terminating NUL, which a string_view does not promise.
  const std::string copy(s);
  return strtod_l(copy.c_str(), nullptr, cLocale);
}

// All characters are checked before any arithmetic, so a long digit string with a stray letter
// reports Format, not Overflow. The output is written only on Ok.
template <typename T>
IntParse ParseInteger(std::string_view text, T& value) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return IntParse::Format;
  for (char c : s)
    if (!IsDigit(c)) return IntParse::Format;
  // Accumulate as a negative number so that the minimum value fits.
  T result = 0;
  for (char c : s) {
    const T digit = static_cast<T>(c - '0');
    // Tests before multiplying, since signed overflow is undefined. For 32 bits with -214748364 so
    // far, digit 8 gives the limit -214748364 and passes, reaching -2147483648; digit 9 gives
    // -214748363 and overflows.
    if (result < (std::numeric_limits<T>::min() + digit) / 10) return IntParse::Overflow;
    result = static_cast<T>(result * 10 - digit);
  }
  if (!negative) {
    // "2147483648" without a minus gets this far in 32 bits, but the minimum has no positive
    // counterpart.
    if (result == std::numeric_limits<T>::min()) return IntParse::Overflow;
    result = static_cast<T>(-result);
  }
  value = result;
  return IntParse::Ok;
}

}  // namespace

double RoundHalfEven(double value) { return std::nearbyint(value); }

double RoundTo(double value, int decimals) {
  if (!std::isfinite(value) || std::fabs(value) >= kUnroundedMagnitude) return value;
  const double scale = std::pow(10.0, decimals);
  // Ties are judged on the scaled product: 0.125 at two decimals becomes 12.5, then 12, then 0.12.
  return std::nearbyint(value * scale) / scale;
}

std::optional<double> ParseDouble(std::string_view text) {
  std::string_view s = Trim(text);
  if (s.empty()) return std::nullopt;
  if (EqualsIgnoreCase(s, "NaN")) return std::numeric_limits<double>::quiet_NaN();
  if (EqualsIgnoreCase(s, "Infinity") || EqualsIgnoreCase(s, "+Infinity"))
    return std::numeric_limits<double>::infinity();
  if (EqualsIgnoreCase(s, "-Infinity")) return -std::numeric_limits<double>::infinity();
  if (!IsDecimalNumber(s)) return std::nullopt;

  std::string_view body = s;
  bool negative = false;
  // from_chars rejects a leading plus, so the sign is removed here and applied at the end, which
  // also turns "-0" into negative zero.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves value unmodified in this case, so the text is parsed again: "1e400" becomes
  // infinity.
  if (ec == std::errc::result_out_of_range) {
    value = ParseOutOfRange(body);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

IntParse ParseInt64(std::string_view text, std::int64_t& value) { return ParseInteger(text, value); }
IntParse ParseInt32(std::string_view text, std::int32_t& value) { return ParseInteger(text, value); }

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::int32_t v = 0;
  if (ParseInteger(text, v) != IntParse::Ok) return std::nullopt;
  return v;
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
  std::int64_t v = 0;
  if (ParseInteger(text, v) != IntParse::Ok) return std::nullopt;
  return v;
}

}  // namespace Brannic::Engine
