#pragma once

// JSON contracts: one declaration per record drives both the writer and the
// reader, so every contract is stated once, in member order.
//
// A record's contract is a table of members, each a JSON name, the C++ member
// (or, for a computed member, its getter), the codec of its type and flags:
//
//   const Json::Record<PlateSolution> kPlate{
//       Json::Field("RaDeg", &PlateSolution::RaDeg),
//       ...
//       Json::Computed("HasWcs", &PlateSolution::HasWcs),  // written, never read
//   };
//   const Json::Record<FrameResult> kResult{
//       Json::Field("Plate", &FrameResult::Plate, Json::RecordOf(kPlate)),  // optional<> wrapped for you
//       Json::Field("FocalLength", &Equipment::FocalLength, Json::NullAsZeroCodec{}),  // converter on one member
//       Json::Field("SensorWidth", &Request::SensorWidth).OmitWhenAbsent(),  // left out when absent
//   };
//   std::string text = Json::Serialize(kResult, result, options);
//   std::optional<FrameResult> back = Json::Deserialize(text, kResult, options);  // nullopt for "null"
//
// Writing: an object with every member in table order (computed members ask
// their getter at that moment); absent optionals as null unless the member is
// marked OmitWhenAbsent.
//
// Reading: the record is default-constructed, then every member of the JSON
// object is taken in text order: a name equal, character for character, to a
// declared JSON name sets that member; any other name, and the name of a
// computed member, is skipped with its whole value. A member that is absent
// keeps its default. Any value that does not fit its member (JsonCodecs.h for
// the rules) fails the whole read with one ReadError: nothing partly read is
// handed on. The error message never quotes the input. Under
// Misfit::KeepOthers (Options) such a member keeps the value it had instead
// and the rest is read, unless the member is marked Essential:
//
//   Json::Field("Path", &RecentFolder::Path).Essential(),  // no folder without its path
//
// A contract is immutable once built: reading and writing through one
// contract from many threads at once is safe. Build tables as function-local
// statics (made once, thread-safe) or namespace-scope constants.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/json/JsonCodecs.h"
#include "storage/json/JsonValue.h"
#include "storage/json/JsonWriter.h"

namespace Brannic::App::Json {

template <typename T>
class Record;

// The codec of a nested record: its contract's table.
template <typename T>
struct RecordCodec {
  using ValueType = T;
  const Record<T>* record = nullptr;

  void Write(Writer& w, const T& v) const { record->Write(w, v); }
  // A JSON null gives a default record (the member has no "absent").
  void Read(const Value& json, T& v, const Options& options) const {
    v = T{};
    if (!json.IsNull()) record->Read(json, v, options);
  }
};

template <typename T>
RecordCodec<T> RecordOf(const Record<T>& record) {
  return RecordCodec<T>{&record};
}

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct ListElement {
  using type = void;
};
template <typename T>
struct ListElement<std::vector<T>> {
  using type = T;
};
template <typename T>
struct ListElement<QList<T>> {
  using type = T;
};

// Fits a codec of some type to a member of type M by wrapping it in optional
// or list codecs as M requires: a RecordOf(kPlate) serves an
// std::optional<PlateSolution> member, a NullAsZeroCodec an optional<double>.
template <typename M, typename C>
auto Adapt(C codec) {
  if constexpr (std::is_same_v<M, typename C::ValueType>) {
    return codec;
  } else if constexpr (IsOptional<M>::value) {
    auto inner = Adapt<typename M::value_type>(codec);
    return OptionalCodec<decltype(inner)>{inner};
  } else {
    using Element = typename ListElement<M>::type;
    static_assert(!std::is_void_v<Element>, "the codec does not fit the member's type");
    auto inner = Adapt<Element>(codec);
    return ListCodec<decltype(inner), M>{inner};
  }
}

}  // namespace detail

enum MemberFlags : unsigned {
  kNone = 0,
  kComputed = 1u << 0,        // written from a getter, never read
  kOmitWhenAbsent = 1u << 1,  // an absent optional is left out, name and all
  kEssential = 1u << 2,       // a value that does not fit fails the record, even under Misfit::KeepOthers
};

// One declared member of record T. Type-erased so that a table can list
// members of any type; build them with Field and Computed.
template <typename T>
class MemberDecl {
 public:
  struct Access {
    virtual ~Access() = default;
    virtual void Write(Writer& w, const T& record) const = 0;
    virtual void Read(const Value& json, T& record, const Options& options) const = 0;
    virtual bool IsAbsent(const T& record) const = 0;
  };

  MemberDecl(std::string name, unsigned flags, std::shared_ptr<const Access> access)
      : m_name(std::move(name)), m_flags(flags), m_access(std::move(access)) {}

  // Leaves the member out of the written text while it is absent.
  MemberDecl OmitWhenAbsent() && {
    m_flags |= kOmitWhenAbsent;
    return std::move(*this);
  }

  // The record means nothing without this member: under Misfit::KeepOthers a
  // value of it that does not fit still fails the record (which a list then
  // leaves out). An absent member keeps its default as any other.
  MemberDecl Essential() && {
    m_flags |= kEssential;
    return std::move(*this);
  }

  const std::string& Name() const { return m_name; }
  bool IsComputed() const { return (m_flags & kComputed) != 0; }
  bool IsEssential() const { return (m_flags & kEssential) != 0; }
  bool IsOmitted(const T& record) const { return (m_flags & kOmitWhenAbsent) != 0 && m_access->IsAbsent(record); }
  const Access& Get() const { return *m_access; }

 private:
  std::string m_name;
  unsigned m_flags;
  std::shared_ptr<const Access> m_access;
};

namespace detail {

template <typename T, typename M, typename C>
class FieldAccess final : public MemberDecl<T>::Access {
 public:
  FieldAccess(M T::*member, C codec) : m_member(member), m_codec(std::move(codec)) {}
  void Write(Writer& w, const T& record) const override { m_codec.Write(w, record.*m_member); }
  void Read(const Value& json, T& record, const Options& options) const override {
    if (options.misfit == Misfit::FailRead) {
      m_codec.Read(json, record.*m_member, options);
      return;
    }
    // Read aside: a value that fails halfway (an optional emplaced, a list
    // cleared) must leave the member as it was. Every codec sets the whole
    // value it reads, so the start value of `read` does not matter.
    M read{};
    m_codec.Read(json, read, options);
    record.*m_member = std::move(read);
  }
  bool IsAbsent(const T& record) const override {
    if constexpr (IsOptional<M>::value) {
      return !(record.*m_member).has_value();
    } else {
      return false;
    }
  }

 private:
  M T::*m_member;
  C m_codec;
};

template <typename T, typename R, typename C>
class ComputedAccess final : public MemberDecl<T>::Access {
 public:
  ComputedAccess(R (T::*getter)() const, C codec) : m_getter(getter), m_codec(std::move(codec)) {}
  void Write(Writer& w, const T& record) const override { m_codec.Write(w, (record.*m_getter)()); }
  void Read(const Value&, T&, const Options&) const override {}
  bool IsAbsent(const T& record) const override {
    if constexpr (IsOptional<std::decay_t<R>>::value) {
      return !(record.*m_getter)().has_value();
    } else {
      return false;
    }
  }

 private:
  R (T::*m_getter)() const;
  C m_codec;
};

}  // namespace detail

// A stored member with the default codec of its type.
template <typename T, typename M>
MemberDecl<T> Field(std::string name, M T::*member) {
  using C = DefaultCodecFor<M>;
  return MemberDecl<T>(std::move(name), kNone, std::make_shared<detail::FieldAccess<T, M, C>>(member, C{}));
}

// A stored member with a codec of its own (a nested record, a converter); the
// codec is wrapped in optional and list codecs as the member's type needs.
template <typename T, typename M, typename C>
MemberDecl<T> Field(std::string name, M T::*member, C codec) {
  auto adapted = detail::Adapt<M>(std::move(codec));
  using A = decltype(adapted);
  return MemberDecl<T>(std::move(name), kNone,
                       std::make_shared<detail::FieldAccess<T, M, A>>(member, std::move(adapted)));
}

// A computed member: written from its getter, skipped when read.
template <typename T, typename R>
MemberDecl<T> Computed(std::string name, R (T::*getter)() const) {
  using C = DefaultCodecFor<std::decay_t<R>>;
  return MemberDecl<T>(std::move(name), kComputed,
                       std::make_shared<detail::ComputedAccess<T, R, C>>(getter, C{}));
}

// The contract of one record type: its members in written order.
template <typename T>
class Record {
 public:
  Record(std::initializer_list<MemberDecl<T>> members) : m_members(members) {
    for (const auto& m : m_members)
      if (!m.IsComputed()) m_byName.emplace(m.Name(), &m);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  void Write(Writer& w, const T& record) const {
    w.BeginObject();
    for (const auto& m : m_members) {
      if (m.IsOmitted(record)) continue;
      w.Name(m.Name());
      m.Get().Write(w, record);
    }
    w.EndObject();
  }

  // Reads the members of a JSON object into `record`, which the caller has
  // default-constructed.
  void Read(const Value& json, T& record, const Options& options) const {
    if (json.kind != Value::Kind::Object) ThrowKind("an object", json);
    for (const Member& member : json.members) {
      const auto it = m_byName.find(member.name);
      if (it == m_byName.end()) continue;
      try {
        it->second->Get().Read(member.value, record, options);
      } catch (const ReadError& e) {
        // The member kept its value (FieldAccess reads aside).
        if (options.misfit == Misfit::KeepOthers && !it->second->IsEssential()) continue;
        RethrowAt(e, "." + std::string(it->first));
      }
    }
  }

  std::size_t size() const { return m_members.size(); }

 private:
  std::vector<MemberDecl<T>> m_members;
  // Stored members by JSON name, compared exactly. Keys view the names held
  // in m_members, which never change after construction.
  std::unordered_map<std::string_view, const MemberDecl<T>*> m_byName;
};

// The JSON text of `value` under `options`. Throws WriteError only for a
// value without a JSON form under the options (NaN without named literals).
template <typename C>
std::string Serialize(const C& codec, const typename C::ValueType& value, const Options& options) {
  Writer writer(options);
  codec.Write(writer, value);
  return writer.Take();
}

template <typename T>
std::string Serialize(const Record<T>& record, const T& value, const Options& options) {
  return Serialize(RecordOf(record), value, options);
}

[[noreturn]] void ThrowAtTop(const ReadError& error);

// Reads one JSON text. The literal null gives nullopt; any other failure
// throws ReadError ("Invalid JSON value at $.Member: ...").
template <typename C>
std::optional<typename C::ValueType> Deserialize(std::string_view text, const C& codec, const Options& options) {
  // Member by member, a text value with bytes that are not UTF-8 costs only
  // that value, not the whole text.
  const Value json = Parse(text, options.maxDepth, /*lenientText=*/options.misfit == Misfit::KeepOthers);
  if (json.IsNull()) return std::nullopt;
  std::optional<typename C::ValueType> result(std::in_place);
  try {
    codec.Read(json, *result, options);
  } catch (const ReadError& e) {
    ThrowAtTop(e);
  }
  return result;
}

template <typename T>
std::optional<T> Deserialize(std::string_view text, const Record<T>& record, const Options& options) {
  return Deserialize(text, RecordOf(record), options);
}

}  // namespace Brannic::App::Json
