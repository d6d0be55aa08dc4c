#pragma once

// The events of a JSON text as our strict scanner (sessions/JsonScanner.h)
// and nlohmann-json report them, one text per event in the same form, so that
// the two readers can be compared event by event (the scanner's test suite and
// its fuzz target).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Corvane::Test {

// A number as its exact bits (hexadecimal floating point), so that -0.0 and
// the last binary digit count.
inline std::string NumberEvent(double number) {
  char text[64];
  std::snprintf(text, sizeof text, "n%a", number);
  return text;
}

// An event with its text: a tag letter, then the text.
inline std::string Tagged(char tag, std::string_view text) {
  std::string event(1, tag);
  event.append(text);
  return event;
}

// JsonScanner's handler, recording.
struct ScannerEvents {
  std::vector<std::string> events;
  bool Null() { return Add("null"); }
  bool Boolean(bool b) { return Add(b ? "true" : "false"); }
  bool Number(double number) { return Add(NumberEvent(number)); }
  bool String(std::string_view text) { return Add(Tagged('s', text)); }
  bool Key(std::string_view text) { return Add(Tagged('k', text)); }
  bool StartObject() { return Add("{"); }
  bool EndObject() { return Add("}"); }
  bool StartArray() { return Add("["); }
  bool EndArray() { return Add("]"); }
  bool Add(std::string event) {
    events.push_back(std::move(event));
    return true;
  }
};

// The types a handler of nlohmann-json's SAX reader declares.
struct NlohmannSaxTypes {
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;
};

// nlohmann-json's SAX events in the same form; integers converted to double
// as the scanner converts them.
struct NlohmannEvents : NlohmannSaxTypes {
  std::vector<std::string> events;
  bool null() { return Add("null"); }
  bool boolean(bool b) { return Add(b ? "true" : "false"); }
  bool number_integer(std::int64_t i) { return Add(NumberEvent(static_cast<double>(i))); }
  bool number_unsigned(std::uint64_t u) { return Add(NumberEvent(static_cast<double>(u))); }
  bool number_float(double d, const std::string&) { return Add(NumberEvent(d)); }
  bool string(std::string& s) { return Add(Tagged('s', s)); }
  bool binary(binary_t&) { return false; }
  bool key(std::string& s) { return Add(Tagged('k', s)); }
  bool start_object(std::size_t) { return Add("{"); }
  bool end_object() { return Add("}"); }
  bool start_array(std::size_t) { return Add("["); }
  bool end_array() { return Add("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
  bool Add(std::string event) {
    events.push_back(std::move(event));
    return true;
  }
};

// nlohmann-json's verdict on a strict text (no comments), as the program's
// readers take it: nlohmann-json stops at a NUL byte as at the end of the
// text, the readers refuse any raw NUL (no JSON text holds one).
inline bool NlohmannAccepts(std::string_view text) {
  return text.find('\0') == std::string_view::npos && nlohmann::json::accept(text);
}

// nlohmann-json's events of a strict text; false when NlohmannAccepts is.
template <typename Handler>
bool NlohmannScan(std::string_view text, Handler& events) {
  return text.find('\0') == std::string_view::npos &&
         nlohmann::json::sax_parse(text, &events, nlohmann::json::input_format_t::json, true, false);
}

}  // namespace Corvane::Test
