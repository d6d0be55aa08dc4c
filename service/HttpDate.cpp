/*
 * Reads an HTTP date by trying three fixed layouts in turn, each written as a chain of cursor
 * steps that stops at its first mismatch. Every layout starts its own Cursor at the beginning of
 * the trimmed text, so whatever a failed attempt consumed is forgotten before the next. The fields
 * of a complete chain go to Make, the one place where the numbers are checked as a calendar date
 * and a time of day. The cursor looks into the caller's bytes without copying them; the returned
 * QDateTime keeps no tie to them.
 */
#include "service/HttpDate.h"

#include <array>
#include <string_view>


namespace Brannic::App::Sync {
namespace {

constexpr std::array<std::string_view, 7> kShortDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays{"Monday", "Tuesday", "Wednesday", "Thursday",
                                                    "Friday", "Saturday", "Sunday"};
// The order counts: the index plus one is the month number, so "Nov" at index 10 becomes 11.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the text; every Take* consumes on success only.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos == m_text.size(); }

  bool Take(char c) {
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }

  // Exactly `count` digits.
  bool TakeDigits(int count, int& value) {
    // The length is checked before a character is read, and neither the position nor `value`
    // changes until all digits have passed. Asctime relies on this to try one digit after two have
    // failed.
    if (m_pos + static_cast<std::size_t>(count) > m_text.size()) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
      const char c = m_text[m_pos + static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    m_pos += static_cast<std::size_t>(count);
    value = v;
    return true;
  }

  // One of `names`, ignoring case; its index in `names`.
  template <std::size_t N>
  bool TakeName(const std::array<std::string_view, N>& names, int& index) {
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view name = names[i];
      if (m_pos + name.size() > m_text.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k) {
        const char a = m_text[m_pos + k];
        const char b = name[k];
        // Setting bit 0x20 turns an ASCII capital into its small letter: 'S' (0x53) becomes 's'
        // (0x73). The names hold letters only, so no other character can match one this way.
        same = (a | 0x20) == (b | 0x20);
      }
      if (same) {
        m_pos += name.size();
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  bool TakeWord(std::string_view word) {
    // substr stops at the end of the text, so a remainder shorter than `word` compares unequal.
    // Unlike in the names, case counts here: "gmt" is refused.
    if (m_text.substr(m_pos, word.size()) != word) return false;
    m_pos += word.size();
    return true;
  }

  // "HH:MM:SS"
  bool TakeTime(int& h, int& m, int& s) {
    return TakeDigits(2, h) && Take(':') && TakeDigits(2, m) && Take(':') && TakeDigits(2, s);
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

// QDate and QTime refuse what the digit count lets through, such as 31 February or hour 24. Only
// second 60 is lowered: 23:59:60 becomes 23:59:59, while 61 gives nullopt.
std::optional<QDateTime> Make(int year, int month, int day, int h, int m, int s) {
  // A leap second names the last second of its minute.
  if (s == 60) s = 59;
  const QDate date(year, month, day);
  const QTime time(h, m, s);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, Qt::UTC);
}

std::optional<QDateTime> ImfFixdate(std::string_view text) {
  Cursor c(text);
  int dayName = 0, day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
  if (c.TakeName(kShortDays, dayName) && c.Take(',') && c.Take(' ') && c.TakeDigits(2, day) && c.Take(' ') &&
      c.TakeName(kMonths, month) && c.Take(' ') && c.TakeDigits(4, year) && c.Take(' ') && c.TakeTime(h, m, s) &&
      c.Take(' ') && c.TakeWord("GMT") && c.AtEnd())
    return Make(year, month + 1, day, h, m, s);
  return std::nullopt;
}

std::optional<QDateTime> Rfc850(std::string_view text, const QDateTime& utcNow) {
  Cursor c(text);
  int dayName = 0, day = 0, month = 0, yy = 0, h = 0, m = 0, s = 0;
  if (!(c.TakeName(kLongDays, dayName) && c.Take(',') && c.Take(' ') && c.TakeDigits(2, day) && c.Take('-') &&
        c.TakeName(kMonths, month) && c.Take('-') && c.TakeDigits(2, yy) && c.Take(' ') && c.TakeTime(h, m, s) &&
        c.Take(' ') && c.TakeWord("GMT") && c.AtEnd()))
    return std::nullopt;
  const int nowYear = utcNow.date().year();
  // With `utcNow` in 2024, 94 first becomes 2094, which is past 2074 and so drops to 1994; 74
  // stays 2074.
  int year = nowYear - nowYear % 100 + yy;
  if (year > nowYear + 50) year -= 100;
  return Make(year, month + 1, day, h, m, s);
}

std::optional<QDateTime> Asctime(std::string_view text) {
  Cursor c(text);
  int dayName = 0, day = 0, month = 0, year = 0, h = 0, m = 0, s = 0;
  if (!(c.TakeName(kShortDays, dayName) && c.Take(' ') && c.TakeName(kMonths, month) && c.Take(' ')))
    return std::nullopt;
  // The day of the month is two digits or a blank and one digit.
  if (!(c.TakeDigits(2, day) || (c.Take(' ') && c.TakeDigits(1, day)))) return std::nullopt;
  if (c.Take(' ') && c.TakeTime(h, m, s) && c.Take(' ') && c.TakeDigits(4, year) && c.AtEnd())
    return Make(year, month + 1, day, h, m, s);
  return std::nullopt;
}

}  // namespace

std::optional<QDateTime> ParseHttpDate(QByteArrayView text, const QDateTime& utcNow) {
  const QByteArrayView trimmed = text.trimmed();
  const std::string_view view(trimmed.data(), static_cast<std::size_t>(trimmed.size()));
  // The order does not affect the result, as no text fits two forms: a short day name and a comma,
  // a long one and a comma, or a short one and a blank.
  if (auto date = ImfFixdate(view)) return date;
  if (auto date = Rfc850(view, utcNow)) return date;
  return Asctime(view);
}

}  // namespace Brannic::App::Sync
