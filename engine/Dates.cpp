/*
 * Turns an ISO-style date text into a UTC instant in one walk from left to right. ParseUtcDateTime
 * trims the text and hands it to a Cursor, whose Take and Number consume input only on a match, so
 * optional parts can be tried in turn. A malformed part, a value out of range or leftover text
 * gives nullopt. The zone offset is read last and subtracted from the assembled time.
 */
#include "engine/Dates.h"

namespace Brannic::Engine {
namespace {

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
    // Too few characters left, or a non-digit below, leaves both the position and `value`
    // untouched.
    if (m_pos + static_cast<std::size_t>(digits) > m_text.size()) return false;
    int v = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = m_text[m_pos + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    m_pos += static_cast<std::size_t>(digits);
    value = v;
    return true;
  }
  bool IsDigit() const { return Peek() >= '0' && Peek() <= '9'; }
  // Has no end check of its own: call it only after Peek or IsDigit has seen a character.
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
  using namespace std::chrono;
  Cursor c(Trim(text));
  int y = 0, mo = 0, d = 0;
  if (!c.Number(4, y) || !c.Take('-') || !c.Number(2, mo) || !c.Take('-') || !c.Number(2, d)) return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // Refuses days the calendar lacks, such as 2023-02-29 or month 00.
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
          if (place < 7) fraction = fraction * 10 + (c.Peek() - '0');
          ++place;
          c.Skip();
        }
        // Pads to seven places so that the number counts ticks: ".25" gives 25 after two places,
        // and five more zeros make 2500000, a quarter of a second.
        for (; place < 7; ++place) fraction *= 10;
      }
    }
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  }

  std::int64_t offsetMinutes = 0;
  if (c.Take('Z')) {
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
    offsetMinutes = (negative ? -1 : 1) * (oh * 60 + om);
  }
  if (!c.AtEnd()) return std::nullopt;

  UtcTime t = time_point_cast<Ticks>(sys_days{date}) + hours{h} + minutes{mi} + seconds{s} + Ticks{fraction};
  // A positive offset means local time is ahead of UTC, hence the minus: 2024-03-01T00:30+02:00
  // becomes 2024-02-29 22:30.
  return t - minutes{offsetMinutes};
}

}  // namespace Brannic::Engine
