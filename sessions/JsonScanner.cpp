#include "sessions/JsonScanner.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Brannic::App {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Integers of at most this many digits are summed exactly in 64 bits.
constexpr std::ptrdiff_t kExactIntegerDigits = 18;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// A number std::from_chars found out of range: past the largest double
// (strtod gives an infinity) or below the smallest, which strtod rounds to
// zero or a subnormal as nlohmann-json does. strtod_l with the C locale,
// because the application's locale may use a decimal comma. False only when
// the C locale cannot be had.
bool OutOfRangeNumber(const char* begin, const char* end, double& number) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (cLocale == static_cast<locale_t>(nullptr)) return false;
  const std::string text(begin, end);
  number = strtod_l(text.c_str(), nullptr, cLocale);
  return true;
}

}  // namespace

bool JsonScanner::Literal(std::string_view word) {
  if (static_cast<std::size_t>(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
    return false;
  m_p += word.size();
  return true;
}

bool JsonScanner::ReadString(std::string_view& text) {
  const char* const start = ++m_p;
  // Most texts hold no escape: they are handed on as a view of the input.
  while (m_p != m_end) {
    const auto c = static_cast<unsigned char>(*m_p);
    if (c == '"') {
      text = std::string_view(start, static_cast<std::size_t>(m_p - start));
      ++m_p;
      return true;
    }
    if (c == '\\') {
      if (!ReadEscapedRest(start)) return false;
      text = m_scratch;
      return true;
    }
    if (c < 0x20) return false;
    if (c < 0x80) {
      ++m_p;
    } else {
      const std::size_t length = Utf8SequenceLength();
      if (length == 0) {
        // A text with a replaced byte is no longer a view of the input.
        if (m_badUtf8 == BadUtf8::Refuse || !ReadEscapedRest(start)) return false;
        text = m_scratch;
        return true;
      }
      m_p += length;
    }
  }
  return false;
}

// From the first backslash (or ill-formed UTF-8 byte) to the closing quote,
// into m_scratch.
bool JsonScanner::ReadEscapedRest(const char* start) {
  m_scratch.assign(start, m_p);
  const auto readCodeUnit = [this](std::uint32_t& unit) {
    if (m_end - m_p < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(m_p[i]);
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    m_p += 4;
    return true;
  };
  while (m_p != m_end) {
    const auto c = static_cast<unsigned char>(*m_p);
    if (c == '"') {
      ++m_p;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      const std::size_t length = Utf8SequenceLength();
      if (length == 0) {
        if (!AppendInvalidUtf8()) return false;
        continue;
      }
      m_scratch.append(m_p, length);
      m_p += length;
      continue;
    }
    ++m_p;
    if (c != '\\') {
      m_scratch.push_back(static_cast<char>(c));
      continue;
    }
    if (m_p == m_end) return false;
    const char escape = *m_p++;
    switch (escape) {
      case '"': m_scratch.push_back('"'); break;
      case '\\': m_scratch.push_back('\\'); break;
      case '/': m_scratch.push_back('/'); break;
      case 'b': m_scratch.push_back('\b'); break;
      case 'f': m_scratch.push_back('\f'); break;
      case 'n': m_scratch.push_back('\n'); break;
      case 'r': m_scratch.push_back('\r'); break;
      case 't': m_scratch.push_back('\t'); break;
      case 'u': {
        std::uint32_t code = 0;
        if (!readCodeUnit(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate first
        if (code >= 0xD800 && code <= 0xDBFF) {
          // A high surrogate counts only with its low half escaped right after it.
          std::uint32_t low = 0;
          if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
          m_p += 2;
          if (!readCodeUnit(low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(m_scratch, code);
        break;
      }
      default: return false;
    }
  }
  return false;
}

std::size_t JsonScanner::Utf8SequenceLength() const {
  std::size_t valid = 0;
  return Utf8Sequence(valid);
}

// The well-formed sequences of Unicode's table 3-7: no overlong forms, no
// surrogates, nothing past U+10FFFF. For an ill-formed one, `valid` is the
// length of its maximal subpart (at least 1): the bytes that one U+FFFD
// stands for under Unicode's recommended practice, as decoders such as
// QStringDecoder and Python's replace them.
std::size_t JsonScanner::Utf8Sequence(std::size_t& valid) const {
  valid = 1;
  const auto at = [this](std::size_t i) { return static_cast<unsigned char>(m_p[i]); };
  const auto within = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
  const auto left = static_cast<std::size_t>(m_end - m_p);
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char secondLow = 0x80, secondHigh = 0xBF;
  if (within(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (within(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (within(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (left < 2 || !within(at(1), secondLow, secondHigh)) return 0;
  valid = 2;
  for (; valid < length; ++valid)
    if (valid == left || !within(at(valid), 0x80, 0xBF)) return 0;
  return length;
}

bool JsonScanner::AppendInvalidUtf8() {
  if (m_badUtf8 == BadUtf8::Refuse) return false;
  std::size_t valid = 0;
  Utf8Sequence(valid);
  m_scratch.append("\xEF\xBF\xBD");  // U+FFFD
  m_p += valid;
  return true;
}

bool JsonScanner::ReadNumber(double& number) {
  const char* const begin = m_p;
  const bool negative = *m_p == '-';
  if (negative) ++m_p;
  const char* const digits = m_p;
  if (m_p == m_end || !IsDigit(*m_p)) return false;
  if (*m_p++ != '0')
    while (m_p != m_end && IsDigit(*m_p)) ++m_p;
  const char* const integerEnd = m_p;
  if (m_p != m_end && *m_p == '.') {
    ++m_p;
    if (m_p == m_end || !IsDigit(*m_p)) return false;
    while (m_p != m_end && IsDigit(*m_p)) ++m_p;
  }
  if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
    ++m_p;
    if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
    if (m_p == m_end || !IsDigit(*m_p)) return false;
    while (m_p != m_end && IsDigit(*m_p)) ++m_p;
  }

  if (m_p == integerEnd && integerEnd - digits <= kExactIntegerDigits) {
    // Summed exactly, then converted with one rounding: the same double as
    // the text's, and 0 rather than -0 for "-0", as an integer has no sign
    // of zero.
    std::int64_t sum = 0;
    for (const char* d = digits; d != integerEnd; ++d) sum = sum * 10 + (*d - '0');
    number = static_cast<double>(negative ? -sum : sum);
    return true;
  }
  const auto [end, error] = std::from_chars(begin, m_p, number);
  if (error == std::errc::result_out_of_range) {
    // Past the largest double: refused as nlohmann-json refuses it, unless
    // the reader takes it as an infinity.
    return OutOfRangeNumber(begin, m_p, number) && (std::isfinite(number) || m_huge == HugeNumbers::AsInfinity);
  }
  return error == std::errc() && end == m_p;
}

}  // namespace Brannic::App
