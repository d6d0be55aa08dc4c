#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Brannic::App::Json {

// Reading failed: the text is not JSON, is nested too deeply, or a value does
// not fit its member. The message never quotes the input (texts may hold
// secrets); it names where in the contract the value failed.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Member;

// One parsed JSON value. Objects keep their members in text order, repeats
// included, so a reader sees them as the text gives them. Numbers keep the
// lexer's kind: a number without fraction or exponent is Integer (negative)
// or Unsigned (non-negative), any other is Float.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  // String: the text held bytes that are not UTF-8 (read leniently only);
  // `text` has U+FFFD in their place and no codec takes it as a text.
  bool undecodable = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double floating = 0;
  std::string text;             // String
  std::vector<Value> items;     // Array
  std::vector<Member> members;  // Object

  bool IsNull() const { return kind == Kind::Null; }
  bool IsNumber() const { return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Float; }
  // A short name of the kind for messages ("a string", "an object", ...).
  const char* KindName() const;
};

struct Member {
  std::string name;
  Value value;
  bool undecodableName = false;  // as Value::undecodable, for the name
};

// Parses one strict JSON text (RFC 8259): exactly one value with only white
// space around it; no comments, no trailing commas, no bare NaN, no NUL byte
// anywhere; strings must be valid UTF-8 and escapes valid (no lone surrogates). A UTF-8 byte-order
// mark at the start is skipped. Objects and arrays nested deeper than
// `maxDepth` are rejected. Throws ReadError; thread-safe.
//
// With `lenientText`, a string (value or name) holding bytes that are not
// UTF-8 does not fail the parse: it is kept with U+FFFD in their place and
// marked undecodable, so that only the value holding it is lost. Such bytes
// outside a string still fail it.
Value Parse(std::string_view text, int maxDepth, bool lenientText = false);

}  // namespace Brannic::App::Json
