#pragma once

// Codecs: how one C++ type is written to and read from JSON under a
// contract's Options. A codec is a small value with
//
//   using ValueType = T;
//   void Write(Writer& writer, const T& value) const;
//   void Read(const Value& json, T& value, const Options& options) const;  // throws ReadError
//
// Codecs compose (OptionalOf(ListOf(...))) and are what a member declaration
// holds, so a converter on one member is just another codec (see the
// NullAsZeroCodec below). DefaultCodec<T> picks the codec of
// the plain value types; records have no default and are named through
// RecordOf (JsonContract.h).
//
// Reading rules shared by every contract:
// - numbers only from JSON numbers; an integer member takes no fraction or
//   exponent and nothing outside its range; a double also takes "NaN",
//   "Infinity" and "-Infinity" (exactly so) when the options allow named
//   literals; a number whose magnitude overflows a double is an error;
// - true/false only from the two literals;
// - null is an error for bool and number members; it makes an optional absent,
//   and gives the empty value of a non-optional text, list or map (the C++
//   record has no "absent" for those);
// - any other kind of value for a member is an error, and so is a string
//   holding bytes that are not UTF-8 (which only a lenient parse lets
//   through: Misfit::KeepOthers), for a text value or a map key;
// - under Misfit::KeepOthers, an array element or a map entry in error is
//   left out and the rest of the array or map is read.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QList>
#include <QMap>
#include <QString>

#include "engine/base/Dates.h"
#include "storage/LocalDateTime.h"
#include "storage/json/JsonValue.h"
#include "storage/json/JsonWriter.h"

namespace Brannic::App::Json {

// Throws ReadError("expected <what>, found <kind>").
[[noreturn]] void ThrowKind(const char* expected, const Value& found);

struct BoolCodec {
  using ValueType = bool;
  void Write(Writer& w, const bool& v) const { w.Bool(v); }
  void Read(const Value& json, bool& v, const Options&) const;
};

struct Int32Codec {
  using ValueType = std::int32_t;
  void Write(Writer& w, const std::int32_t& v) const { w.Integer(v); }
  void Read(const Value& json, std::int32_t& v, const Options&) const;
};

// 64-bit integers under either spelling of the type (std::int64_t is long on
// this platform, qint64 long long).
template <typename I>
struct Int64Codec {
  static_assert(sizeof(I) == 8 && std::is_signed_v<I>);
  using ValueType = I;
  void Write(Writer& w, const I& v) const { w.Integer(static_cast<std::int64_t>(v)); }
  void Read(const Value& json, I& v, const Options& o) const;
};
void ReadInt64(const Value& json, std::int64_t& v);

template <typename I>
void Int64Codec<I>::Read(const Value& json, I& v, const Options&) const {
  std::int64_t read = 0;
  ReadInt64(json, read);
  v = static_cast<I>(read);
}

struct DoubleCodec {
  using ValueType = double;
  void Write(Writer& w, const double& v) const { w.Number(v); }
  void Read(const Value& json, double& v, const Options& options) const;
};

// A double that a JSON null reads as 0. Reads only numbers and null (never
// the named literals); writes the value as a plain number.
struct NullAsZeroCodec {
  using ValueType = double;
  void Write(Writer& w, const double& v) const { w.Number(v); }
  void Read(const Value& json, double& v, const Options& options) const;
};

struct StringCodec {
  using ValueType = std::string;
  void Write(Writer& w, const std::string& v) const { w.String(v); }
  void Read(const Value& json, std::string& v, const Options&) const;
};

struct QStringCodec {
  using ValueType = QString;
  void Write(Writer& w, const QString& v) const { w.String(QStringView(v)); }
  void Read(const Value& json, QString& v, const Options&) const;
};

// An instant in UTC, written "yyyy-MM-ddTHH:mm:ss.fffffffZ" (trailing zeros of
// the fraction dropped). Reading takes any ISO 8601 form ParseUtcDateTime
// knows and converts an offset to UTC.
struct UtcTimeCodec {
  using ValueType = Engine::UtcTime;
  void Write(Writer& w, const Engine::UtcTime& v) const;
  void Read(const Value& json, Engine::UtcTime& v, const Options&) const;
};

// A local date and time with the offset it was taken with
// ("2026-03-14T22:41:07.5531234+01:00"); one without an offset is written and
// read back without one.
struct LocalDateTimeCodec {
  using ValueType = LocalDateTime;
  void Write(Writer& w, const LocalDateTime& v) const;
  void Read(const Value& json, LocalDateTime& v, const Options&) const;
};

template <typename C>
struct OptionalCodec {
  using ValueType = std::optional<typename C::ValueType>;
  C inner{};

  void Write(Writer& w, const ValueType& v) const {
    if (v) {
      inner.Write(w, *v);
    } else {
      w.Null();
    }
  }
  void Read(const Value& json, ValueType& v, const Options& options) const {
    if (json.IsNull()) {
      v.reset();
      return;
    }
    v.emplace();
    inner.Read(json, *v, options);
  }
};

// A JSON array into any sequence container with push_back (std::vector, QList).
template <typename C, typename Container>
struct ListCodec {
  using ValueType = Container;
  C inner{};

  void Write(Writer& w, const Container& v) const {
    w.BeginArray();
    for (const auto& item : v) inner.Write(w, item);
    w.EndArray();
  }
  void Read(const Value& json, Container& v, const Options& options) const;
};

// Prefixes the position of a failed element or member to the message, so the
// error says where in the contract the value did not fit.
[[noreturn]] void RethrowAt(const ReadError& error, const std::string& where);

template <typename C, typename Container>
void ListCodec<C, Container>::Read(const Value& json, Container& v, const Options& options) const {
  v = Container{};
  if (json.IsNull()) return;
  if (json.kind != Value::Kind::Array) ThrowKind("an array", json);
  v.reserve(static_cast<decltype(v.size())>(json.items.size()));
  for (std::size_t i = 0; i < json.items.size(); ++i) {
    typename Container::value_type item{};
    try {
      inner.Read(json.items[i], item, options);
    } catch (const ReadError& e) {
      if (options.misfit == Misfit::KeepOthers) continue;  // only this element is lost
      RethrowAt(e, "[" + std::to_string(i) + "]");
    }
    v.push_back(std::move(item));
  }
}

// A JSON object whose member names are the keys, into std::map or QMap keyed
// by std::string or QString. Keys compare exactly (case-sensitive); a repeated
// name keeps its last value, as reading member by member would.
template <typename C, typename Container>
struct MapCodec {
  using ValueType = Container;
  using Key = typename Container::key_type;
  C inner{};

  void Write(Writer& w, const Container& v) const {
    w.BeginObject();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if constexpr (std::is_same_v<Key, QString>) {
        w.Name(KeyUtf8(it));
      } else {
        w.Name(KeyOf(it));
      }
      inner.Write(w, ValueOf(it));
    }
    w.EndObject();
  }

  void Read(const Value& json, Container& v, const Options& options) const {
    v = Container{};
    if (json.IsNull()) return;
    if (json.kind != Value::Kind::Object) ThrowKind("an object", json);
    for (const Member& m : json.members) {
      typename C::ValueType item{};
      try {
        if (m.undecodableName) throw ReadError("expected a name, found bytes that are not UTF-8");
        inner.Read(m.value, item, options);
      } catch (const ReadError& e) {
        if (options.misfit == Misfit::KeepOthers) continue;  // only this entry is lost
        RethrowAt(e, "{}");  // the key is input text: never quoted
      }
      if constexpr (std::is_same_v<Key, QString>) {
        v.insert(QString::fromUtf8(m.name.data(), static_cast<qsizetype>(m.name.size())), std::move(item));
      } else {
        v.insert_or_assign(Key(m.name), std::move(item));
      }
    }
  }

 private:
  // std::map iterators dereference to pairs, QMap iterators to the value.
  template <typename It>
  static const auto& KeyOf(const It& it) {
    if constexpr (requires { it->first; }) {
      return it->first;
    } else {
      return it.key();
    }
  }
  template <typename It>
  static std::string KeyUtf8(const It& it) {
    return KeyOf(it).toStdString();
  }
  template <typename It>
  static const auto& ValueOf(const It& it) {
    if constexpr (requires { it->second; }) {
      return it->second;
    } else {
      return it.value();
    }
  }
};

// DefaultCodec<T>::type: the codec of a plain value type.
template <typename T, typename = void>
struct DefaultCodec;

template <> struct DefaultCodec<bool> { using type = BoolCodec; };
template <> struct DefaultCodec<std::int32_t> { using type = Int32Codec; };
template <> struct DefaultCodec<long> { using type = Int64Codec<long>; };
template <> struct DefaultCodec<long long> { using type = Int64Codec<long long>; };
template <> struct DefaultCodec<double> { using type = DoubleCodec; };
template <> struct DefaultCodec<std::string> { using type = StringCodec; };
template <> struct DefaultCodec<QString> { using type = QStringCodec; };
template <> struct DefaultCodec<Engine::UtcTime> { using type = UtcTimeCodec; };
template <> struct DefaultCodec<LocalDateTime> { using type = LocalDateTimeCodec; };
template <typename T>
struct DefaultCodec<std::optional<T>> { using type = OptionalCodec<typename DefaultCodec<T>::type>; };
template <typename T>
struct DefaultCodec<std::vector<T>> { using type = ListCodec<typename DefaultCodec<T>::type, std::vector<T>>; };
template <typename T>
struct DefaultCodec<QList<T>> { using type = ListCodec<typename DefaultCodec<T>::type, QList<T>>; };
template <typename K, typename T>
struct DefaultCodec<std::map<K, T>> { using type = MapCodec<typename DefaultCodec<T>::type, std::map<K, T>>; };
template <typename T>
struct DefaultCodec<QMap<QString, T>> { using type = MapCodec<typename DefaultCodec<T>::type, QMap<QString, T>>; };

template <typename T>
using DefaultCodecFor = typename DefaultCodec<T>::type;

}  // namespace Brannic::App::Json
