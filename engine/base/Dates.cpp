/*
 * Converts between ISO 8601 text and a wall-clock time in ticks with an optional zone offset.
 * Parsing is one forward pass over the trimmed text, date first, then time, then zone, and each
 * step returns nullopt as soon as the text stops fitting. The UTC form is built on that pass and
 * only subtracts the offset, whereas formatting prints wall time and offset as given, without
 * converting.
 */
#include "engine/base/Dates.h"

#include <cstdio>

namespace Brannic::Engine {
namespace {

// Reads the text left to right without backing up. Peek gives '\0' at the end, so Take and IsDigit
// simply fail there and callers need no bounds check of their own.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : m_text(text) {}
  bool AtEnd() const { return m_pos == m_text.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++m_pos;
    return true;
  }
  // Exactly `digits` decimal digits.
  bool Number(int digits, int& value) {
    if (m_pos + static_cast<std::size_t>(digits) > m_text.size()) return false;
    int v = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = m_text[m_pos + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    // Position and value change only once every digit has passed, so a failed read leaves both as
    // they were.
    m_pos += static_cast<std::size_t>(digits);
    value = v;
    return true;
  }
  bool IsDigit() const { return Peek() >= '0' && Peek() <= '9'; }
  void Skip() { ++m_pos; }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<UtcTime> ParseUtcDateTime(std::string_view text) {
  const auto parts = ParseDateTimeParts(text);
  if (!parts) return std::nullopt;
  // 12:00 at +02:00 is 12:00 minus 120 minutes, hence 10:00 UTC.
  return parts->Wall - parts->Offset.value_or(std::chrono::minutes{0});
}

std::optional<DateTimeParts> ParseDateTimeParts(std::string_view text) {
  using namespace std::chrono;
  Cursor c(Trim(text));
  int y = 0, mo = 0, d = 0;
  if (!c.Number(4, y) || !c.Take('-') || !c.Number(2, mo) || !c.Take('-') || !c.Number(2, d)) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Rejects days the calendar lacks, such as 2023-02-29, before sys_days is formed from them.
  if (!date.ok()) return std::nullopt;

  int h = 0, mi = 0, s = 0;
  std::int64_t fraction = 0;  // ticks
  if (c.Take('T') || c.Take(' ')) {
    if (!c.Number(2, h) || !c.Take(':') || !c.Number(2, mi)) return std::nullopt;
    if (c.Take(':')) {
      if (!c.Number(2, s)) return std::nullopt;
      if (c.Take('.')) {
        if (!c.IsDigit()) return std::nullopt;
        int place = 0;
        while (c.IsDigit()) {
          // Scales the digits to ticks: ".25" gives 25 after two places, and five more factors of
          // ten make 2,500,000.
          if (place < 7) fraction = fraction * 10 + (c.Peek() - '0');
          ++place;
          c.Skip();
        }
        for (; place < 7; ++place) fraction *= 10;
      }
    }
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  }

  std::optional<minutes> offset;
  if (c.Take('Z')) {
    offset = minutes{0};
  } else if (c.Peek() == '+' || c.Peek() == '-') {
    const bool negative = c.Peek() == '-';
    c.Skip();
    int oh = 0, om = 0;
    if (!c.Number(2, oh)) return std::nullopt;
    if (c.Take(':')) {
      if (!c.Number(2, om)) return std::nullopt;
    } else if (c.IsDigit()) {
      if (!c.Number(2, om)) return std::nullopt;
    }
    if (oh > 14 || om > 59) return std::nullopt;
    // The sign covers hours and minutes together: "-05:30" is -330 minutes.
    offset = minutes{(negative ? -1 : 1) * (oh * 60 + om)};
  }
  if (!c.AtEnd()) return std::nullopt;

  const UtcTime wall = time_point_cast<Ticks>(sys_days{date}) + hours{h} + minutes{mi} + seconds{s} + Ticks{fraction};
  return DateTimeParts{wall, offset};
}

std::string FormatIsoDateTime(UtcTime wall, std::optional<std::chrono::minutes> offset, bool utcDesignator) {
  using namespace std::chrono;
  // floor rounds toward the past, so times before 1970 still leave a non-negative remainder since
  // midnight.
  const auto day = floor<days>(wall);
  const year_month_day date{day};
  const Ticks sinceMidnight = wall - day;
  const hh_mm_ss<Ticks> time{sinceMidnight};
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                        static_cast<int>(time.seconds().count()));
  std::string text(buffer, static_cast<std::size_t>(n));
  std::int64_t fraction = time.subseconds().count();  // 0 .. 9,999,999
  if (fraction != 0) {
    // The digit count keeps the leading zeros: 500 ticks shrink to 5 with five digits left,
    // printed as ".00005".
    int digits = 7;
    while (fraction % 10 == 0) fraction /= 10, --digits;
    n = std::snprintf(buffer, sizeof buffer, ".%0*lld", digits, static_cast<long long>(fraction));
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (offset) {
    const auto total = offset->count();
    if (total == 0 && utcDesignator) {
      text += 'Z';
    } else {
      // Splitting the magnitude keeps a minus sign out of the minutes field.
      const auto magnitude = total < 0 ? -total : total;
      n = std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld", total < 0 ? '-' : '+',
                        static_cast<long long>(magnitude / 60), static_cast<long long>(magnitude % 60));
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return text;
}

}  // namespace Brannic::Engine
