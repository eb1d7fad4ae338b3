#pragma once
// The record reader behind every effect file record. A record is declared once, as a table of its
// keys in declaration order with each key's presence; from the table come both of its JSON forms:
// an object by key (any order, a repeated key refused, unknown keys skipped or refused) and an
// array of its values in declaration order. Errors are worded as the format's readers word them
// ("missing field `k`", "duplicate field `k`", "invalid length 9, expected struct PathDef with 12
// elements", "unknown variant `x`, expected one of ...") and remember where the offending value
// starts. Internal to the format library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"

namespace brindlemar::client::nif_effect::format::detail {

using Ref = core::json::Document::Ref;
using Member = core::json::Document::Member;

// Carries the first failure of a read; every read returns false once it has failed.
class Reader {
 public:
  bool fail(std::size_t offset, std::string message);
  bool failed() const { return failed_; }
  const std::string& message() const { return message_; }
  std::size_t offset() const { return offset_; }
  // Untagged values try their forms in turn; a form that does not fit leaves nothing behind.
  void forget_failure();

  // "invalid type: {what v is}, expected {expected}" at v.
  bool invalid_type(Ref v, std::string_view expected);
  // "invalid length {length}, expected {expected}" at offset.
  bool invalid_length(std::size_t offset, std::size_t length, std::string_view expected);

 private:
  bool failed_ = false;
  std::string message_;
  std::size_t offset_ = 0;
};

// How a JSON value is named in errors: "null", "boolean `true`", "integer `-1`", "floating point
// `2.5`", "string \"x\"", "sequence", "map".
std::string describe(Ref v);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string word_list(std::span<const std::string_view> words);

bool read(Reader& r, Ref v, float& out);
bool read(Reader& r, Ref v, double& out);
bool read(Reader& r, Ref v, bool& out);
bool read(Reader& r, Ref v, std::string& out);
bool read(Reader& r, Ref v, std::uint8_t& out);
bool read(Reader& r, Ref v, std::uint16_t& out);
bool read(Reader& r, Ref v, std::uint32_t& out);
bool read(Reader& r, Ref v, std::uint64_t& out);
bool read(Reader& r, Ref v, std::int32_t& out);

// A unit enum: the string naming its variant, or an object whose single key names it with null.
bool read_word(Reader& r, Ref v, std::string_view type, std::span<const std::string_view> words,
               std::size_t& index);

template <class E>
  requires std::is_enum_v<E>
bool read_enum(Reader& r, Ref v, std::string_view type, std::span<const std::string_view> words,
               E& out) {
  std::size_t index = 0;
  if (!read_word(r, v, type, words, index)) return false;
  out = static_cast<E>(index);
  return true;
}

// Absent or null is none.
template <class T>
bool read(Reader& r, Ref v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  return read(r, v, out.emplace());
}

// Any length; null is not a list.
template <class T>
bool read(Reader& r, Ref v, std::vector<T>& out) {
  if (v.kind() != core::json::Value::Kind::Array) return r.invalid_type(v, "a sequence");
  out.clear();
  out.reserve(v.size());
  for (const Ref item : v.items())
    if (!read(r, item, out.emplace_back())) return false;
  return true;
}

std::string array_of_length(std::size_t n);

// Exactly N entries.
template <class T, std::size_t N>
bool read(Reader& r, Ref v, std::array<T, N>& out) {
  if (v.kind() != core::json::Value::Kind::Array) return r.invalid_type(v, array_of_length(N));
  std::size_t i = 0;
  for (const Ref item : v.items()) {
    if (i == N) return r.invalid_length(item.offset(), v.size(), array_of_length(N));
    if (!read(r, item, out[i++])) return false;
  }
  if (i < N) return r.invalid_length(v.offset(), i, array_of_length(N));
  return true;
}

// A pair written [first, second], as visibility steps and colour-over-life entries are.
template <class A, class B>
bool read_pair(Reader& r, Ref v, A& first, B& second) {
  constexpr std::string_view kExpected = "a tuple of size 2";
  if (v.kind() != core::json::Value::Kind::Array) return r.invalid_type(v, kExpected);
  if (v.size() != 2) {
    if (v.size() < 2) return r.invalid_length(v.offset(), v.size(), kExpected);
    auto it = v.items().begin();
    ++it;
    ++it;
    return r.invalid_length((*it).offset(), v.size(), kExpected);
  }
  auto it = v.items().begin();
  if (!read(r, *it, first)) return false;
  ++it;
  return read(r, *it, second);
}

// ---- Records --------------------------------------------------------------------------------

enum class Presence : std::uint8_t {
  Required,   // a missing key is "missing field"
  Optional,   // absent or null is none; may be left off the end of the array form
  Defaulted,  // absent takes the default, null is refused; may be left off the end of the array
  Nullable,   // absent or null is none in an object; the array form must hold it (null for none)
};

template <class R>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read)(Reader&, Ref, R&);
};

template <class R>
struct Schema {
  std::string_view name;  // errors expect "struct {name}" and "struct {name} with {n} elements"
  std::span<const Field<R>> fields;
  bool refuse_unknown = false;  // an unknown key is an error instead of being skipped
};

template <auto M>
struct MemberOf;
template <class R, class T, T R::*M>
struct MemberOf<M> {
  using Record = R;
  using Type = T;
};

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <auto M>
constexpr Field<typename MemberOf<M>::Record> field(std::string_view key, Presence presence) {
  using R = typename MemberOf<M>::Record;
  return {key, presence, [](Reader& r, Ref v, R& record) { return read(r, v, record.*M); }};
}

template <auto M>
constexpr auto required(std::string_view key) {
  return field<M>(key, Presence::Required);
}
template <auto M>
constexpr auto optional(std::string_view key) {
  static_assert(kIsOptional<typename MemberOf<M>::Type>, "an optional key holds an optional value");
  return field<M>(key, Presence::Optional);
}
template <auto M>
constexpr auto defaulted(std::string_view key) {
  static_assert(!kIsOptional<typename MemberOf<M>::Type>, "a defaulted key refuses null");
  return field<M>(key, Presence::Defaulted);
}
template <auto M>
constexpr auto nullable(std::string_view key) {
  static_assert(kIsOptional<typename MemberOf<M>::Type>, "a nullable key holds an optional value");
  return field<M>(key, Presence::Nullable);
}
// A presence flag: absent or null is false, any other value (skipped whole) is true.
template <auto M>
constexpr auto flag(std::string_view key) {
  using R = typename MemberOf<M>::Record;
  static_assert(std::is_same_v<typename MemberOf<M>::Type, bool>);
  return Field<R>{key, Presence::Optional, [](Reader&, Ref v, R& record) {
                    record.*M = !v.is_null();
                    return true;
                  }};
}

std::string struct_name(std::string_view name);
std::string struct_with(std::string_view name, std::size_t count);

template <class R>
bool unknown_field(Reader& r, const Member& m, const Schema<R>& s) {
  std::vector<std::string_view> keys;
  for (const auto& f : s.fields) keys.push_back(f.key);
  return r.fail(m.key_offset,
                "unknown field `" + std::string(m.key) + "`, expected " + word_list(keys));
}

// The object form from a run of members: known keys read once each, unknown ones skipped,
// refused, or set aside for a record flattened into this one; then the first missing required key
// in declaration order is reported at `at`, the object's start.
template <class R, class Members>
bool read_fields(Reader& r, std::size_t at, const Members& members, R& out, const Schema<R>& s,
                 std::vector<Member>* aside = nullptr) {
  std::uint64_t seen = 0;  // records have at most 64 keys
  std::unordered_set<std::string_view> unknown;  // to refuse a repeated unknown key too
  for (const Member m : members) {
    std::size_t i = 0;
    while (i < s.fields.size() && s.fields[i].key != m.key) ++i;
    if (i < s.fields.size()) {
      if (seen & (std::uint64_t{1} << i))
        return r.fail(m.key_offset, "duplicate field `" + std::string(m.key) + "`");
      seen |= std::uint64_t{1} << i;
      if (!s.fields[i].read(r, m.value, out)) return false;
    } else if (aside) {
      aside->push_back(m);
    } else if (s.refuse_unknown) {
      return unknown_field(r, m, s);
    } else if (!unknown.insert(m.key).second) {
      return r.fail(m.key_offset, "duplicate field `" + std::string(m.key) + "`");
    }
  }
  for (std::size_t i = 0; i < s.fields.size(); ++i)
    if (s.fields[i].presence == Presence::Required && !(seen & (std::uint64_t{1} << i)))
      return r.fail(at, "missing field `" + std::string(s.fields[i].key) + "`");
  return true;
}

// The array form: values in declaration order. Keys that are not required may be left off the
// end; the first missing key that must be there is reported as an invalid length at its index.
template <class R>
bool read_elements(Reader& r, Ref v, R& out, const Schema<R>& s) {
  std::size_t i = 0;
  for (const Ref item : v.items()) {
    if (i == s.fields.size())
      return r.invalid_length(item.offset(), v.size(), struct_with(s.name, s.fields.size()));
    if (!s.fields[i++].read(r, item, out)) return false;
  }
  for (; i < s.fields.size(); ++i) {
    const Presence p = s.fields[i].presence;
    if (p == Presence::Required || p == Presence::Nullable)
      return r.invalid_length(v.offset(), i, struct_with(s.name, s.fields.size()));
  }
  return true;
}

template <class R>
bool read_record(Reader& r, Ref v, R& out, const Schema<R>& s) {
  switch (v.kind()) {
    case core::json::Value::Kind::Object: return read_fields(r, v.offset(), v.members(), out, s);
    case core::json::Value::Kind::Array: return read_elements(r, v, out, s);
    default: return r.invalid_type(v, struct_name(s.name));
  }
}

// A record whose object also holds, side by side, every key of another record (`embedded`). Its
// own keys are read first and the others kept aside in order; the embedded record is then read
// from those alone, by its own rules. Object form only.
template <class R, class E>
bool read_flattened(Reader& r, Ref v, R& out, const Schema<R>& own, E R::*embedded) {
  if (v.kind() != core::json::Value::Kind::Object) return r.invalid_type(v, struct_name(own.name));
  std::vector<Member> aside;
  if (!read_fields(r, v.offset(), v.members(), out, own, &aside)) return false;
  return read_fields(r, v.offset(), std::span<const Member>(aside), out.*embedded);
}

}  // namespace brindlemar::client::nif_effect::format::detail
