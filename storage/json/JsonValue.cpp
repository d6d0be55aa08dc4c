#include "storage/json/JsonValue.h"

#include "storage/NativePaths.h"

#include <optional>

#include <nlohmann/json.hpp>

namespace Brannic::App::Json {
namespace {

// Builds a Value tree from nlohmann-json's SAX events. nlohmann's own DOM is
// not used: its objects are sorted maps (the text order and repeated names
// would be lost) and its error texts quote the input, which must never reach a
// message.
class Builder {
 public:
  using number_integer_t = std::int64_t;
  using number_unsigned_t = std::uint64_t;
  using number_float_t = double;
  using string_t = std::string;
  using binary_t = nlohmann::json::binary_t;

  // `undecodable`: the ordinals (in text order, names and values alike) of
  // the strings whose bytes were mended, ascending.
  Builder(int maxDepth, std::vector<std::size_t> undecodable)
      : m_maxDepth(maxDepth), m_undecodable(std::move(undecodable)) {}

  bool null() { return Put(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return Put(std::move(v));
  }
  bool number_integer(std::int64_t i) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.integer = i;
    return Put(std::move(v));
  }
  bool number_unsigned(std::uint64_t u) {
    Value v;
    v.kind = Value::Kind::Unsigned;
    v.unsignedInteger = u;
    return Put(std::move(v));
  }
  bool number_float(double d, const std::string&) {
    Value v;
    v.kind = Value::Kind::Float;
    v.floating = d;
    return Put(std::move(v));
  }
  bool string(std::string& s) {
    Value v;
    v.kind = Value::Kind::String;
    v.text = std::move(s);
    v.undecodable = NextStringUndecodable();
    return Put(std::move(v));
  }
  bool binary(binary_t&) { return false; }  // never produced by the JSON lexer

  bool start_object(std::size_t) { return Open(Value::Kind::Object); }
  bool key(std::string& name) {
    const bool undecodable = NextStringUndecodable();
    m_stack.back()->members.push_back(Member{std::move(name), Value{}, undecodable});
    return true;
  }
  bool end_object() {
    m_stack.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return Open(Value::Kind::Array); }
  bool end_array() {
    m_stack.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    m_failure = "The text is not valid JSON.";
    return false;
  }

  Value& Root() { return m_root; }
  const char* Failure() const { return m_failure; }

 private:
  // nlohmann hands names and string values over in text order, so the n-th
  // call here is the n-th string of the text.
  bool NextStringUndecodable() {
    const std::size_t ordinal = m_strings++;
    if (m_nextUndecodable < m_undecodable.size() && m_undecodable[m_nextUndecodable] == ordinal) {
      ++m_nextUndecodable;
      return true;
    }
    return false;
  }

  // The slot the next value fills: the root, the next array element, or the
  // member whose name was just read.
  Value* Slot() {
    if (m_stack.empty()) return &m_root;
    Value* parent = m_stack.back();
    if (parent->kind == Value::Kind::Array) {
      parent->items.emplace_back();
      return &parent->items.back();
    }
    return &parent->members.back().value;
  }

  bool Put(Value&& v) {
    *Slot() = std::move(v);
    return true;
  }

  bool Open(Value::Kind kind) {
    if (static_cast<int>(m_stack.size()) >= m_maxDepth) {
      m_failure = "The JSON text is nested too deeply.";
      return false;
    }
    Value* slot = Slot();
    slot->kind = kind;
    m_stack.push_back(slot);
    return true;
  }

  int m_maxDepth;
  std::vector<std::size_t> m_undecodable;
  std::size_t m_nextUndecodable = 0;
  std::size_t m_strings = 0;
  Value m_root;
  // Open containers, innermost last. Pointers stay valid: a container's
  // element vector only grows while that container is innermost, and the
  // pointers held are to the containers themselves, whose parents no longer
  // grow until they are closed.
  std::vector<Value*> m_stack;
  const char* m_failure = nullptr;
};

// Replaces every byte inside a string that does not begin or continue a
// UTF-8 sequence with U+FFFD and notes the ordinal of each string so mended.
// Bytes outside strings are left for the parser to refuse. Returns nothing
// when the text needs no mending.
std::optional<std::string> MendStrings(std::string_view text, std::vector<std::size_t>& mended) {
  std::optional<std::string> out;
  bool inString = false;
  std::size_t ordinal = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!inString) {
      if (c == '"') {
        inString = true;
      }
      if (out) out->push_back(c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      if (c == '"') {
        inString = false;
        ++ordinal;
      }
      // An escape's next byte is taken with it (an escaped quote ends nothing).
      const std::size_t n = (c == '\\' && i + 1 < text.size()) ? 2 : 1;
      if (out) out->append(text.substr(i, n));
      i += n;
      continue;
    }
    const std::size_t length = NativePaths::Utf8SequenceLength(text, i);
    if (length > 0) {
      if (out) out->append(text.substr(i, length));
      i += length;
      continue;
    }
    if (!out) out.emplace(text.substr(0, i));
    out->append("\xEF\xBF\xBD");
    if (mended.empty() || mended.back() != ordinal) mended.push_back(ordinal);
    ++i;
  }
  return out;
}

}  // namespace

const char* Value::KindName() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Integer:
    case Kind::Unsigned:
    case Kind::Float: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "a value";
}

Value Parse(std::string_view text, int maxDepth, bool lenientText) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  // nlohmann-json takes a NUL byte for the end of the text and would accept
  // whatever follows one ("{}\0junk", a file padded with zeros after a
  // crash); no JSON text holds a raw NUL.
  if (text.find('\0') != std::string_view::npos) throw ReadError("The text is not valid JSON.");
  std::vector<std::size_t> mendedStrings;
  std::optional<std::string> mended;
  if (lenientText) {
    mended = MendStrings(text, mendedStrings);
    if (mended) text = *mended;
  }
  Builder builder(maxDepth, std::move(mendedStrings));
  const bool ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) throw ReadError(builder.Failure() != nullptr ? builder.Failure() : "The text is not valid JSON.");
  return std::move(builder.Root());
}

}  // namespace Brannic::App::Json
