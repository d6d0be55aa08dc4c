#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Brannic::App {

// A strict JSON reader (RFC 8259) that hands each value of a text in memory
// to a handler as it is read, without building a document tree. It accepts
// exactly what the storage JSON reader accepts (nlohmann-json, strict, no
// comments): one value with only white space around it, a UTF-8 byte-order
// mark allowed at the very start; no comments, trailing commas, bare NaN or
// Infinity, leading zeros or plus signs; strings valid UTF-8 (no overlong
// forms, surrogates or code points past U+10FFFF) without raw control
// characters, escapes valid (\u surrogates only as a high-low pair); numbers
// that round to a finite double (unless the scanner is told to pass numbers
// past the double range on as infinities).
//
// It exists because the session files are large and mostly white space and
// numbers: nlohmann-json reads one character at a time into token buffers and
// converts numbers with strtod, which made the reading slower than Python's.
//
// The handler has these members; each returns false to stop the scan, which
// then reports the text as refused:
//   bool Null();  bool Boolean(bool);
//   bool Number(double);             // integers too, converted to double
//   bool String(std::string_view);   // unescaped; valid during the call only
//   bool Key(std::string_view);      // an object member's name, likewise
//   bool StartObject();  bool EndObject();  bool StartArray();  bool EndArray();
// Numbers are converted as nlohmann-json and Python's json do: correctly
// rounded to the nearest double, an integer without fraction or exponent
// never negative zero ("-0" is 0).
//
// Not thread-safe; one scanner per text.
class JsonScanner {
 public:
  // What a number past the largest double does: refuses the text, as the
  // storage JSON reader does, or reaches the handler as an infinity of its
  // sign (for readers that take such a value as absent and keep the rest).
  enum class HugeNumbers { Refuse, AsInfinity };

  // What an ill-formed UTF-8 sequence inside a string does: refuses the
  // text, as the storage JSON reader does, or reaches the handler as one
  // U+FFFD per maximal subpart (for readers that would rather keep a file
  // with one damaged name than lose all of it). Outside strings any byte
  // that is not JSON is refused either way.
  enum class BadUtf8 { Refuse, Replace };

  // `maxDepth`: objects and arrays nested deeper than this are refused.
  JsonScanner(std::string_view text, int maxDepth, HugeNumbers huge = HugeNumbers::Refuse,
              BadUtf8 badUtf8 = BadUtf8::Refuse)
      : m_p(text.data()), m_end(text.data() + text.size()), m_maxDepth(maxDepth), m_huge(huge), m_badUtf8(badUtf8) {}

  // Reads the whole text; true when it is one strict JSON value and the
  // handler never asked to stop.
  template <typename Handler>
  bool Scan(Handler& handler);

 private:
  void SkipSpace() {
    while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
  }
  bool Literal(std::string_view word);
  // At the opening quote; on success the unescaped text (a view into the
  // input, or into m_scratch when it held escapes) and the position past the
  // closing quote.
  bool ReadString(std::string_view& text);
  bool ReadEscapedRest(const char* start);
  bool ReadNumber(double& number);
  // The length of the valid UTF-8 sequence at m_p (a byte 0x80 or above), or 0.
  std::size_t Utf8SequenceLength() const;
  std::size_t Utf8Sequence(std::size_t& valid) const;
  // At an ill-formed sequence: with BadUtf8::Replace, appends U+FFFD to
  // m_scratch and passes the sequence's maximal subpart; else false.
  bool AppendInvalidUtf8();

  const char* m_p;
  const char* m_end;
  int m_maxDepth;
  HugeNumbers m_huge;
  BadUtf8 m_badUtf8;
  std::string m_scratch;
  // Open containers, innermost last: true for an object.
  std::vector<bool> m_open;
};

template <typename Handler>
bool JsonScanner::Scan(Handler& handler) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (std::string_view(m_p, static_cast<std::size_t>(m_end - m_p)).substr(0, kBom.size()) == kBom) m_p += kBom.size();

  // Reading alternates between expecting a value (or, in an object, a
  // member's name before it) and what may follow a value; containers are
  // kept on m_open rather than on the call stack, so depth costs no recursion.
  enum class Next { Value, FirstValueOrEnd, Key, FirstKeyOrEnd, AfterValue };
  Next next = Next::Value;
  std::string_view text;
  for (;;) {
    SkipSpace();
    switch (next) {
      case Next::FirstKeyOrEnd:
      case Next::Key:
        if (m_p == m_end) return false;
        if (*m_p == '}' && next == Next::FirstKeyOrEnd) {
          ++m_p;
          m_open.pop_back();
          if (!handler.EndObject()) return false;
          next = Next::AfterValue;
          continue;
        }
        if (*m_p != '"' || !ReadString(text) || !handler.Key(text)) return false;
        SkipSpace();
        if (m_p == m_end || *m_p != ':') return false;
        ++m_p;
        next = Next::Value;
        continue;

      case Next::FirstValueOrEnd:
      case Next::Value:
        if (m_p == m_end) return false;
        switch (*m_p) {
          case '{':
          case '[': {
            const bool object = *m_p == '{';
            if (static_cast<int>(m_open.size()) >= m_maxDepth) return false;
            ++m_p;
            m_open.push_back(object);
            if (!(object ? handler.StartObject() : handler.StartArray())) return false;
            next = object ? Next::FirstKeyOrEnd : Next::FirstValueOrEnd;
            continue;
          }
          case ']':
            if (next != Next::FirstValueOrEnd) return false;
            ++m_p;
            m_open.pop_back();
            if (!handler.EndArray()) return false;
            break;
          case '"':
            if (!ReadString(text) || !handler.String(text)) return false;
            break;
          case 't':
            if (!Literal("true") || !handler.Boolean(true)) return false;
            break;
          case 'f':
            if (!Literal("false") || !handler.Boolean(false)) return false;
            break;
          case 'n':
            if (!Literal("null") || !handler.Null()) return false;
            break;
          default: {
            double number = 0;
            if (!ReadNumber(number) || !handler.Number(number)) return false;
            break;
          }
        }
        next = Next::AfterValue;
        continue;

      case Next::AfterValue:
        if (m_open.empty()) return m_p == m_end;
        if (m_p == m_end) return false;
        if (*m_p == ',') {
          ++m_p;
          next = m_open.back() ? Next::Key : Next::Value;
          continue;
        }
        if (*m_p != (m_open.back() ? '}' : ']')) return false;
        ++m_p;
        if (!(m_open.back() ? handler.EndObject() : handler.EndArray())) return false;
        m_open.pop_back();
        continue;
    }
  }
}

}  // namespace Brannic::App
