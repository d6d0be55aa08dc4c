#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QStringView>

namespace Brannic::App::Json {

// How texts are escaped on writing. Every reader decodes any valid escape, so
// the choice only changes the bytes, never the value read back.
enum class Escaping {
  // The escaping the program's JSON files and messages use: printable ASCII as
  // it stands, except the quotation mark, "&", "'", "+", "<", ">" and "`" as
  // \u escapes (upper-case hex) and the backslash as two backslashes; backspace,
  // tab, line feed, form feed and carriage return as \b \t \n \f \r; every other
  // character below U+0020 or above U+007E as \u and its UTF-16 code unit (a
  // character beyond U+FFFF as its two surrogates). The output is pure ASCII.
  HtmlSafe,
  // Only what JSON requires: the quotation mark and the backslash with a
  // backslash, control characters as \b \t \n \f \r or \u00XX, everything else
  // as UTF-8.
  Minimal,
};

enum class Layout {
  Compact,   // no white space between tokens
  Indented,  // two spaces a level, one member or element a line, lines ended by "\n"
};

// What a reader does with a value that does not fit its member (a text where
// a number belongs, null for a bool, an array where an object belongs).
enum class Misfit {
  // The whole read fails: nothing partly read is handed on.
  FailRead,
  // The member keeps the value it had (its default, unless the same name came
  // before), an array element or map entry that does not fit is left out, and
  // everything else is read. A nested record that is not an object counts as
  // one misfit value; a member marked Essential that does not fit makes its
  // whole record one. Malformed JSON, and a top level that is not an object
  // where a record belongs, still fail the read. For files the user keeps
  // (settings), where one bad value must not cost every other.
  KeepOthers,
};

// The settings of one JSON contract, shared by its writer and its reader.
struct Options {
  Layout layout = Layout::Compact;
  Escaping escaping = Escaping::HtmlSafe;
  // Floating-point members write and accept the JSON strings "NaN",
  // "Infinity" and "-Infinity" for the values JSON numbers cannot hold. When
  // off, writing such a value fails and reading such a string is an error.
  bool namedFloatingLiterals = false;
  // Deepest nesting of objects and arrays a reader accepts.
  int maxDepth = 64;
  // What a reader does with a value that does not fit its member.
  Misfit misfit = Misfit::FailRead;
};

// Writing failed: a value has no JSON form under the contract's options (a
// NaN or infinity without named literals).
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Appends `text` as a JSON string literal, quotes included. Bytes that are not
// valid UTF-8, and lone surrogates of a QString, are written as U+FFFD, so the
// text always reads back.
void AppendString(std::string& out, std::string_view utf8, Escaping escaping);
void AppendString(std::string& out, QStringView text, Escaping escaping);

// Appends a double in the shortest form that reads back to the same value
// (std::to_chars; 1280.0 as 1280, 0.1 as 0.1, -0.0 as -0.0 so that the sign
// survives a reader that takes "-0" for the integer 0). NaN and the
// infinities become the strings "NaN", "Infinity" and "-Infinity" when
// `namedLiterals` is set; otherwise nothing is appended and false returned.
bool AppendNumber(std::string& out, double value, bool namedLiterals);

void AppendInteger(std::string& out, std::int64_t value);

// A streaming writer of one JSON value into a string. Keeps track of commas
// and, for the indented layout, of line breaks and indentation, the way the
// program's files have always been laid out ("name": value; empty objects and
// arrays as {} and []). Not thread-safe; one per text.
class Writer {
 public:
  explicit Writer(const Options& options) : m_options(options) {}

  const Options& GetOptions() const { return m_options; }

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The name of the next member of the open object (UTF-8).
  void Name(std::string_view name);

  void String(std::string_view utf8);
  void String(QStringView text);
  // A text the caller formatted from a fixed ASCII alphabet that JSON never
  // escapes (dates and times: digits, "-", ":", ".", "T", "Z", "+"), written
  // without escaping, as date-time values always are ("+01:00", not
  // "\u002B01:00").
  void PlainString(std::string_view ascii);
  // Throws WriteError for NaN or an infinity when named literals are off.
  void Number(double value);
  void Integer(std::int64_t value);
  void Bool(bool value);
  void Null();

  const std::string& Text() const { return m_out; }
  std::string Take() { return std::move(m_out); }

 private:
  struct Level {
    bool isObject = false;
    bool empty = true;
  };

  void BeforeValue();
  void Open(char bracket, bool isObject);
  void Close(char bracket);
  void NewLine(std::size_t depth);

  Options m_options;
  std::string m_out;
  std::vector<Level> m_levels;
  bool m_afterName = false;
};

}  // namespace Brannic::App::Json
