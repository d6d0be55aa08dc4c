/*
 * Converts parsed JSON values to C++ values and reports mismatches as ReadError. Each Read checks
 * the value first and assigns its target last, so a caller that catches the error still holds the
 * earlier value. Errors start as plain messages, gain a position at each RethrowAt on the way out
 * and get their final wording in ThrowAtTop. The two time codecs also write, leaving the format to
 * the engine's functions.
 */
#include "storage/json/JsonCodecs.h"

#include "storage/json/JsonContract.h"

#include <cmath>
#include <limits>

namespace Brannic::App::Json {
namespace {

std::optional<double> NamedLiteral(const std::string& text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

// A JSON number as a double. A literal too large for a double reaches here as
// an infinity from the lexer; it is refused, as a strict reader refuses it.
double NumberOf(const Value& json) {
  switch (json.kind) {
    // Above 2^53 a double cannot hold every integer, so 9007199254740993 is read as
    // 9007199254740992.
    case Value::Kind::Integer: return static_cast<double>(json.integer);
    case Value::Kind::Unsigned: return static_cast<double>(json.unsignedInteger);
    case Value::Kind::Float:
      if (!std::isfinite(json.floating)) throw ReadError("the number is outside the range of a double");
      return json.floating;
    default: ThrowKind("a number", json);
  }
}

}  // namespace

void ThrowKind(const char* expected, const Value& found) {
  throw ReadError(std::string("expected ") + expected + ", found " + found.KindName());
}

void RethrowAt(const ReadError& error, const std::string& where) {
  // Positions are collected innermost first while the error travels outwards:
  // "Frames: expected ..." becomes "[0].Frames: expected ...".
  std::string message = error.what();
  // A message that already starts with a position is joined directly, any other after a colon. So
  // `where` must itself start with one of these characters, or the next level out would take it
  // for plain text.
  const bool nested = !message.empty() && (message.front() == '.' || message.front() == '[' || message.front() == '{');
  throw ReadError(where + (nested ? "" : ": ") + message);
}

void ThrowAtTop(const ReadError& error) {
  const std::string message = error.what();
  const bool nested = !message.empty() && (message.front() == '.' || message.front() == '[' || message.front() == '{');
  // The message "[0].Frames: expected ..." becomes "Invalid JSON value at $[0].Frames: expected
  // ...", with $ for the root.
  throw ReadError(nested ? "Invalid JSON value at $" + message : "Invalid JSON value: " + message);
}

void BoolCodec::Read(const Value& json, bool& v, const Options&) const {
  if (json.kind != Value::Kind::Bool) ThrowKind("true or false", json);
  v = json.boolean;
}

// Reads through the 64-bit path first, so 3000000000 arrives intact and is refused here instead of
// wrapping when narrowed.
void Int32Codec::Read(const Value& json, std::int32_t& v, const Options&) const {
  std::int64_t wide = 0;
  ReadInt64(json, wide);
  if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
    throw ReadError("the integer is outside the 32-bit range");
  v = static_cast<std::int32_t>(wide);
}

void ReadInt64(const Value& json, std::int64_t& v) {
  switch (json.kind) {
    case Value::Kind::Integer: v = json.integer; return;
    case Value::Kind::Unsigned:
      // Compared as unsigned, before the cast: 9223372036854775808 is one above the signed maximum
      // and would turn negative.
      if (json.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw ReadError("the integer is outside the 64-bit range");
      v = static_cast<std::int64_t>(json.unsignedInteger);
      return;
    case Value::Kind::Float: throw ReadError("expected an integer, found a number with a fraction or exponent");
    default: ThrowKind("an integer", json);
  }
}

void DoubleCodec::Read(const Value& json, double& v, const Options& options) const {
  // A string counts as a number only when it is one of the three named literals and the option is
  // on; "12" is refused either way.
  if (json.kind == Value::Kind::String) {
    const auto literal = options.namedFloatingLiterals ? NamedLiteral(json.text) : std::nullopt;
    if (!literal) throw ReadError("expected a number, found a string");
    v = *literal;
    return;
  }
  v = NumberOf(json);
}

void NullAsZeroCodec::Read(const Value& json, double& v, const Options&) const {
  // A string is refused here even when it is a named literal, because the value goes straight to
  // NumberOf.
  v = json.IsNull() ? 0.0 : NumberOf(json);
}

void StringCodec::Read(const Value& json, std::string& v, const Options&) const {
  if (json.IsNull()) {
    v.clear();
    return;
  }
  if (json.kind != Value::Kind::String) ThrowKind("a string", json);
  if (json.undecodable) throw ReadError("expected a string, found bytes that are not UTF-8");
  v = json.text;
}

void QStringCodec::Read(const Value& json, QString& v, const Options&) const {
  if (json.IsNull()) {
    // This is a null QString, whereas "" below gives an empty one that is not null, so isNull
    // still tells them apart.
    v = QString();
    return;
  }
  if (json.kind != Value::Kind::String) ThrowKind("a string", json);
  if (json.undecodable) throw ReadError("expected a string, found bytes that are not UTF-8");
  v = QString::fromUtf8(json.text.data(), static_cast<qsizetype>(json.text.size()));
}

void UtcTimeCodec::Write(Writer& w, const Engine::UtcTime& v) const {
  w.PlainString(Engine::FormatIsoDateTime(v, std::chrono::minutes{0}, /*utcDesignator=*/true));
}

void UtcTimeCodec::Read(const Value& json, Engine::UtcTime& v, const Options&) const {
  if (json.kind != Value::Kind::String) ThrowKind("a date and time", json);
  const auto parsed = Engine::ParseUtcDateTime(json.text);
  if (!parsed) throw ReadError("expected an ISO 8601 date and time");
  v = *parsed;
}

void LocalDateTimeCodec::Write(Writer& w, const LocalDateTime& v) const {
  w.PlainString(Engine::FormatIsoDateTime(v.Wall, v.Offset, /*utcDesignator=*/false));
}

void LocalDateTimeCodec::Read(const Value& json, LocalDateTime& v, const Options&) const {
  if (json.kind != Value::Kind::String) ThrowKind("a date and time", json);
  const auto parts = Engine::ParseDateTimeParts(json.text);
  if (!parts) throw ReadError("expected an ISO 8601 date and time");
  // Wall time and offset are kept apart as parsed, with no conversion to UTC here, so Write can
  // give both back.
  v.Wall = parts->Wall;
  v.Offset = parts->Offset;
}

}  // namespace Brannic::App::Json
