#pragma once

#include <QChar>
#include <QStringView>

// Code-point helpers shared by the target guesser's hand-written tests. A
// digit is any Unicode decimal digit (QChar::isDigit on whole code points, so
// a digit outside the Basic Multilingual Plane counts as one digit), the same
// set the guesser's expressions match with \d under Unicode properties.
namespace Brannic::App::TargetGuessText {

// The code point at `i` and how many UTF-16 units it takes.
inline char32_t CodePointAt(QStringView text, qsizetype i, qsizetype* width) {
  const QChar c = text[i];
  if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
    *width = 2;
    return QChar::surrogateToUcs4(c, text[i + 1]);
  }
  *width = 1;
  return c.unicode();
}

// The number of digits when the text is digits only; -1 when it holds
// anything else; 0 for an empty text.
inline int DigitCount(QStringView text) {
  int count = 0;
  for (qsizetype i = 0, width = 1; i < text.size(); i += width) {
    if (!QChar::isDigit(CodePointAt(text, i, &width))) return -1;
    ++count;
  }
  return count;
}

// The UTF-16 index of the first digit, or -1.
inline qsizetype FirstDigit(QStringView text) {
  for (qsizetype i = 0, width = 1; i < text.size(); i += width)
    if (QChar::isDigit(CodePointAt(text, i, &width))) return i;
  return -1;
}

inline bool StartsWithDigit(QStringView text) { return FirstDigit(text.left(2)) == 0; }

inline bool EndsWithDigit(QStringView text) {
  if (text.isEmpty()) return false;
  const qsizetype last = text.size() - 1;
  if (text.size() >= 2 && text[last].isLowSurrogate() && text[last - 1].isHighSurrogate())
    return QChar::isDigit(QChar::surrogateToUcs4(text[last - 1], text[last]));
  return QChar::isDigit(text[last].unicode());
}

}  // namespace Brannic::App::TargetGuessText

#include <QStringList>

#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <algorithm>
#include <vector>

namespace Brannic::App::TargetGuessText {

// The separators of folder-name tokens and of what follows a date or a
// designation (the callers say which of them they take).
inline bool IsOneOf(QChar c, std::u16string_view set) { return set.find(c.unicode()) != std::u16string_view::npos; }

// QString::toLower (locale-independent), with a quick path for ASCII text,
// the usual case for folder names: same result, no case tables.
inline QString Lower(const QString& text) {
  bool upper = false;
  for (const QChar c : text) {
    if (c.unicode() >= 0x80) return text.toLower();
    upper = upper || (c >= u'A' && c <= u'Z');
  }
  if (!upper) return text;
  QString lower(text.size(), Qt::Uninitialized);
  QChar* out = lower.data();
  for (const QChar c : text) *out++ = (c >= u'A' && c <= u'Z') ? QChar(char16_t(c.unicode() + 32)) : c;
  return lower;
}

// Whether the text ends in '_', '-' or '.' and at least three digits: a frame
// counter. Exactly what FrameIndexPattern matches.
inline bool EndsWithFrameIndex(QStringView text) {
  int digits = 0;
  qsizetype i = text.size();
  while (i > 0) {
    qsizetype start = i - 1;
    if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) --start;
    qsizetype width = 1;
    if (!QChar::isDigit(CodePointAt(text, start, &width))) break;
    ++digits;
    i = start;
  }
  return digits >= 3 && i > 0 && (text[i - 1] == u'_' || text[i - 1] == u'-' || text[i - 1] == u'.');
}

inline std::u16string_view View(QStringView text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

// The words of one list for equality tests, looked up without building a
// QString. The list must outlive the set (the lists are function statics).
class WordSet {
 public:
  explicit WordSet(const QStringList& words) {
    for (const QString& word : words) m_byLength[std::min<qsizetype>(word.size(), kLongest)].push_back(View(word));
  }
  // The lists are small (at most 49 words, a handful of any one length), so
  // comparing with the words of the text's length beats hashing the text.
  bool Contains(QStringView text) const {
    if (text.size() >= kLongest) return ContainsIn(m_byLength[kLongest], View(text));
    return ContainsIn(m_byLength[text.size()], View(text));
  }

 private:
  static constexpr qsizetype kLongest = 32;  // the last bucket holds every longer word
  static bool ContainsIn(const std::vector<std::u16string_view>& words, std::u16string_view text) {
    for (const std::u16string_view word : words)
      if (word == text) return true;
    return false;
  }
  std::array<std::vector<std::u16string_view>, kLongest + 1> m_byLength;
};

// The words of one list bucketed by their first UTF-16 unit, for "starts
// with" and plain substring tests: each position of the text is compared
// only with the words that begin with its character. The list must outlive
// the scan.
class WordScan {
 public:
  explicit WordScan(const QStringList& words) {
    for (const QString& word : words) {
      if (word.isEmpty()) continue;
      const char16_t first = word[0].unicode();
      (first < m_ascii.size() ? m_ascii[first] : m_other[first]).push_back(View(word));
    }
  }

  bool StartOf(QStringView text) const { return !text.isEmpty() && MatchAt(View(text), 0); }

  bool FoundIn(QStringView text) const {
    const std::u16string_view t = View(text);
    for (std::size_t i = 0; i < t.size(); ++i)
      if (MatchAt(t, i)) return true;
    return false;
  }

 private:
  bool MatchAt(std::u16string_view text, std::size_t at) const {
    const char16_t c = text[at];
    const std::vector<std::u16string_view>* bucket = nullptr;
    if (c < m_ascii.size()) {
      bucket = &m_ascii[c];
    } else if (!m_other.empty()) {
      const auto it = m_other.find(c);
      if (it != m_other.end()) bucket = &it->second;
    }
    if (!bucket) return false;
    const std::size_t left = text.size() - at;
    for (const std::u16string_view word : *bucket) {
      // The second character first: many words share their first.
      if (word.size() > left || (word.size() > 1 && word[1] != text[at + 1])) continue;
      if (text.compare(at, word.size(), word) == 0) return true;
    }
    return false;
  }

  std::array<std::vector<std::u16string_view>, 128> m_ascii;
  std::unordered_map<char16_t, std::vector<std::u16string_view>> m_other;
};

}  // namespace Brannic::App::TargetGuessText
