/*
 * Turns texts, numbers and nesting into JSON, appended to a string. A Writer call that adds a
 * value first goes through BeforeValue, which settles the comma and line break, and then appends
 * its token. UTF-8 and UTF-16 texts are decoded separately and meet in AppendCodePoint, where the
 * escaping mode decides the bytes. The order of calls is the caller's duty and is not checked:
 * Name needs an open object and must be followed by one value, and every Begin needs its matching
 * End.
 */
#include "storage/json/JsonWriter.h"

#include <charconv>
#include <cmath>

namespace Brannic::App::Json {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char32_t kReplacement = 0xFFFD;

void AppendUnitEscape(std::string& out, char16_t unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

// The escapes both modes share: the characters JSON itself requires escaped.
// Returns false when `c` needs none of them.
bool AppendControlEscape(std::string& out, char32_t c) {
  switch (c) {
    case '\b': out += "\\b"; return true;
    case '\t': out += "\\t"; return true;
    case '\n': out += "\\n"; return true;
    case '\f': out += "\\f"; return true;
    case '\r': out += "\\r"; return true;
    default:
      if (c < 0x20) {
        AppendUnitEscape(out, static_cast<char16_t>(c));
        return true;
      }
      return false;
  }
}

bool IsHtmlUnsafe(char32_t c) {
  return c == '"' || c == '&' || c == '\'' || c == '+' || c == '<' || c == '>' || c == '`';
}

// Expects no surrogate, since it does not check for one; both decoders put U+FFFD in its place
// beforehand. U+00E9 gives the bytes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Appends one code point (or, from a QString, one lone surrogate) escaped.
void AppendCodePoint(std::string& out, char32_t c, Escaping escaping) {
  // Must come before the HtmlSafe range test below, which would let a bare backslash through.
  if (c == '\\') {
    out += "\\\\";
    return;
  }
  if (AppendControlEscape(out, c)) return;
  if (escaping == Escaping::Minimal) {
    if (c == '"') {
      out += "\\\"";
    } else {
      AppendUtf8(out, c);
    }
    return;
  }
  // The bound is 0x7F, not 0x80, so that U+007F is escaped too.
  if (c < 0x7F && !IsHtmlUnsafe(c)) {
    out += static_cast<char>(c);
  } else if (c < 0x10000) {
    AppendUnitEscape(out, static_cast<char16_t>(c));
  } else {
    // U+1F600 leaves v = 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00.
    const char32_t v = c - 0x10000;
    AppendUnitEscape(out, static_cast<char16_t>(0xD800 + (v >> 10)));
    AppendUnitEscape(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  }
}

// Decodes the UTF-8 sequence at `i`; an ill-formed sequence yields U+FFFD and
// consumes its maximal valid prefix (at least one byte).
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  // `i` must lie inside `s`, as the lead byte is read without a bounds check.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t c = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    // A stray continuation byte, 0xC0, 0xC1 or anything above 0xF4 can start no sequence, so one
    // byte is consumed.
    ++i;
    return kReplacement;
  }
  std::size_t k = i + 1;
  for (int n = 1; n < length; ++n, ++k) {
    const unsigned char b = k < s.size() ? byte(k) : 0;
    const bool ok = k < s.size() && (n == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF));
    if (!ok) {
      // The byte that broke the sequence is not consumed: 0xE2 0x82 followed by "A" gives one
      // U+FFFD, and the "A" is read next as itself.
      i = k;
      return kReplacement;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i = k;
  return c;
}

}  // namespace

void AppendString(std::string& out, std::string_view utf8, Escaping escaping) {
  out += '"';
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Runs of plain characters, the common case, are copied whole.
    const std::size_t start = i;
    while (i < utf8.size()) {
      const unsigned char b = static_cast<unsigned char>(utf8[i]);
      // Bytes from 0x7F up end the run in Minimal mode as well, so that they pass through
      // DecodeUtf8 and broken ones are replaced, not copied.
      if (b < 0x20 || b >= 0x7F || b == '\\' || b == '"' ||
          (escaping == Escaping::HtmlSafe && IsHtmlUnsafe(b)))
        break;
      ++i;
    }
    out.append(utf8.data() + start, i - start);
    // DecodeUtf8 moves `i` on by at least one byte, which is what lets the outer loop end.
    if (i < utf8.size()) AppendCodePoint(out, DecodeUtf8(utf8, i), escaping);
  }
  out += '"';
}

void AppendString(std::string& out, QStringView text, Escaping escaping) {
  out += '"';
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = text[i].unicode();
    // A valid surrogate pair is one character. A lone surrogate is no
    // character at all: written as U+FFFD, as broken UTF-8 is, since its \u
    // escape would make a text that no strict reader (ours included) accepts.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      const char32_t next = text[i + 1].unicode();
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of `i` keeps
        // the low half from being read again as a lone surrogate.
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    // A joined pair is at least 0x10000 by now, so this catches just the lone halves.
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    AppendCodePoint(out, c, escaping);
  }
  out += '"';
}

bool AppendNumber(std::string& out, double value, bool namedLiterals) {
  if (!std::isfinite(value)) {
    if (!namedLiterals) return false;
    out += std::isnan(value) ? "\"NaN\"" : (value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    return true;
  }
  if (value == 0 && std::signbit(value)) {
    out += "-0.0";
    return true;
  }
  // The shortest form of a double needs at most 24 characters, so the conversion cannot run out of
  // room. to_chars writes no terminating NUL; the length comes from result.ptr.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
  return true;
}

void AppendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void Writer::NewLine(std::size_t depth) {
  m_out += '\n';
  m_out.append(depth * 2, ' ');
}

void Writer::BeforeValue() {
  // Name has already written the comma and line break for this member, so the value follows
  // directly. Clearing the flag gives the next array element its own comma again.
  if (m_afterName) {
    m_afterName = false;
    return;
  }
  if (m_levels.empty()) return;
  Level& level = m_levels.back();
  if (!level.empty) m_out += ',';
  level.empty = false;
  if (m_options.layout == Layout::Indented) NewLine(m_levels.size());
}

// BeforeValue has to run before the push: the comma belongs to the enclosing level, not to the new
// one.
void Writer::Open(char bracket, bool isObject) {
  BeforeValue();
  m_out += bracket;
  m_levels.push_back(Level{isObject, true});
}

void Writer::Close(char bracket) {
  // The level is popped before the line break, so the closing bracket lines up with the line that
  // opened it. An empty level gets no break, which yields {} and []. At least one level must be
  // open.
  const bool empty = m_levels.back().empty;
  m_levels.pop_back();
  if (!empty && m_options.layout == Layout::Indented) NewLine(m_levels.size());
  m_out += bracket;
}

void Writer::BeginObject() { Open('{', true); }
void Writer::EndObject() { Close('}'); }
void Writer::BeginArray() { Open('[', false); }
void Writer::EndArray() { Close(']'); }

void Writer::Name(std::string_view name) {
  Level& level = m_levels.back();
  if (!level.empty) m_out += ',';
  // Set here because BeforeValue returns early for the value after a name and would not mark the
  // level as used.
  level.empty = false;
  if (m_options.layout == Layout::Indented) NewLine(m_levels.size());
  AppendString(m_out, name, m_options.escaping);
  m_out += m_options.layout == Layout::Indented ? ": " : ":";
  m_afterName = true;
}

void Writer::String(std::string_view utf8) {
  BeforeValue();
  AppendString(m_out, utf8, m_options.escaping);
}

void Writer::String(QStringView text) {
  BeforeValue();
  AppendString(m_out, text, m_options.escaping);
}

void Writer::PlainString(std::string_view ascii) {
  BeforeValue();
  m_out += '"';
  m_out += ascii;
  m_out += '"';
}

void Writer::Number(double value) {
  BeforeValue();
  // By the time this throws, the comma or the member's name is already in m_out, so the text is
  // left without its value.
  if (!AppendNumber(m_out, value, m_options.namedFloatingLiterals))
    throw WriteError("A NaN or infinite number cannot be written as JSON under these options.");
}

void Writer::Integer(std::int64_t value) {
  BeforeValue();
  AppendInteger(m_out, value);
}

void Writer::Bool(bool value) {
  BeforeValue();
  m_out += value ? "true" : "false";
}

void Writer::Null() {
  BeforeValue();
  m_out += "null";
}

}  // namespace Brannic::App::Json
