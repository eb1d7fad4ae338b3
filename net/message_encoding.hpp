#pragma once
// The message encoding of the game's own message bodies: 8-bit integers as one byte; 16-, 32- and
// 64-bit integers as one byte below 251, else the marker 251, 252 or 253 and 2, 4 or 8 bytes
// little-endian (the shortest form when written, any form the field's width allows when read);
// floats little-endian; booleans and option tags 0 or 1; texts as a 64-bit byte length and UTF-8;
// sequences as a 64-bit count; enumerations as a 32-bit variant index then the variant's fields;
// records field after field; entity references as their 64-bit bits.
//
// On the wire a body is preceded by its length as an RFC 9000 variable-length integer. The
// networking library writes that length itself (after the message kind) when it sends, so the codec
// it is given handles the body only; to_bytes and from_bytes handle length and body together.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/fatal.hpp"
#include "engine/base/math.hpp"
#include "engine/base/result.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/netcode/bytes.hpp"
#include "engine/netcode/protocol.hpp"
#include "net/compact.hpp"
#include "net/entity_refs.hpp"
#include "net/wire_fields.hpp"
#include "net/wire_variant.hpp"

namespace brindlemar::net {

// One value in the message encoding: its exact size, write, read (failures stick in the reader),
// and the fewest bytes any value takes.
template <class T>
struct MessageField;

template <>
struct MessageField<std::uint8_t> {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(std::uint8_t) { return 1; }
  static void write(Writer& w, std::uint8_t v) { w.u8(v); }
  static void read(Reader& r, std::uint8_t& v) { v = r.u8(); }
};

template <>
struct MessageField<bool> {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(bool) { return 1; }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static void read(Reader& r, bool& v) { v = r.boolean(); }
};

template <class U, VarWidth W>
struct MessageUnsigned {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(U v) { return engine::netcode::compact_varint_size(v); }
  static void write(Writer& w, U v) { w.compact_varint(v); }
  static void read(Reader& r, U& v) { v = static_cast<U>(r.compact_varint(W)); }
};
template <>
struct MessageField<std::uint16_t> : MessageUnsigned<std::uint16_t, VarWidth::U16> {};
template <>
struct MessageField<std::uint32_t> : MessageUnsigned<std::uint32_t, VarWidth::U32> {};
template <>
struct MessageField<std::uint64_t> : MessageUnsigned<std::uint64_t, VarWidth::U64> {};

template <>
struct MessageField<float> {
  static constexpr std::size_t kMinSize = 4;
  static std::size_t size(float) { return 4; }
  static void write(Writer& w, float v) { w.f32_le(v); }
  static void read(Reader& r, float& v) { v = r.f32_le(); }
};

template <>
struct MessageField<std::string> {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(const std::string& s) { return engine::netcode::compact_varint_size(s.size()) + s.size(); }
  static void write(Writer& w, const std::string& s) { w.text_compact(s); }
  static void read(Reader& r, std::string& s) { s = r.text_compact(); }
};

template <>
struct MessageField<engine::ecs::Entity> {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(engine::ecs::Entity e) { return engine::netcode::compact_varint_size(e.to_bits()); }
  static void write(Writer& w, engine::ecs::Entity e) { w.compact_varint(e.to_bits()); }
  static void read(Reader& r, engine::ecs::Entity& e) {
    e = engine::ecs::Entity::from_bits(r.compact_varint(VarWidth::U64));
  }
};

template <class T>
struct MessageField<std::optional<T>> {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(const std::optional<T>& v) { return 1 + (v ? MessageField<T>::size(*v) : 0); }
  static void write(Writer& w, const std::optional<T>& v) {
    w.option_tag(v.has_value());
    if (v) MessageField<T>::write(w, *v);
  }
  static void read(Reader& r, std::optional<T>& v) {
    v.reset();
    if (!r.option_tag()) return;
    T value{};
    MessageField<T>::read(r, value);
    if (r.ok()) v = std::move(value);
  }
};

template <class T>
struct MessageField<std::vector<T>> {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(const std::vector<T>& v) {
    std::size_t n = engine::netcode::compact_varint_size(v.size());
    for (const T& e : v) n += MessageField<T>::size(e);
    return n;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.compact_varint(v.size());
    for (const T& e : v) MessageField<T>::write(w, e);
  }
  static void read(Reader& r, std::vector<T>& v) {
    const std::size_t n = r.count_compact(MessageField<T>::kMinSize);
    v.clear();
    v.reserve(n);
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
      T e{};
      MessageField<T>::read(r, e);
      v.push_back(std::move(e));
    }
  }
};

// The variant index as a 32-bit integer: one byte up to 250.
struct MarkerIndex {
  static std::size_t size(std::uint64_t index) { return engine::netcode::compact_varint_size(index); }
  static void write(Writer& w, std::uint64_t index) { w.compact_varint(index); }
  static std::uint64_t read(Reader& r) { return r.compact_varint(VarWidth::U32); }
};
template <class... Alts>
struct MessageField<std::variant<Alts...>> : WireVariant<MessageField, MarkerIndex, Alts...> {};

template <WireRecord T>
struct MessageField<T> {
  static constexpr std::size_t kMinSize = std::apply(
      [](auto... member) {
        return (std::size_t{0} + ... + MessageField<typename MemberType<decltype(member)>::type>::kMinSize);
      },
      WireFields<T>::members);
  static std::size_t size(const T& v) {
    std::size_t n = 0;
    for_each_field(v, [&](const auto& field) { n += MessageField<std::decay_t<decltype(field)>>::size(field); });
    return n;
  }
  static void write(Writer& w, const T& v) {
    for_each_field(v, [&](const auto& field) { MessageField<std::decay_t<decltype(field)>>::write(w, field); });
  }
  static void read(Reader& r, T& v) {
    for_each_field(v, [&](auto& field) { MessageField<std::decay_t<decltype(field)>>::read(r, field); });
    if (r.ok() && !wire_valid(v)) r.fail(DecodeError::InvalidValue);
  }
};

// The body of a message, sized before it is written.
template <class M>
std::size_t body_size(const M& m) {
  return MessageField<M>::size(m);
}

template <class M>
void write_body(const M& m, Writer& w) {
  MessageField<M>::write(w, m);
}

// Reads one body from a reader that holds exactly it; bytes after the last field are ignored.
// Any failure inside the body is an invalid value.
template <class M>
std::optional<M> read_body(Reader& r) {
  M m{};
  MessageField<M>::read(r, m);
  if (!r.ok()) return std::nullopt;
  return m;
}

// The length of the body, then the body.
template <class M>
void to_bytes(const M& m, Writer& w) {
  const std::size_t n = body_size(m);
  w.buffer().reserve(w.size() + engine::netcode::quic_varint_size(n) + n);
  w.quic_varint(n);
  const std::size_t start = w.size();
  write_body(m, w);
  ENGINE_CHECK(w.size() - start == n, "net: a message body differs from its computed size");
}

// Reads the length and the body, leaving the reader after the body. A length beyond the bytes left
// is an unexpected end (the reader then stays after the length); anything wrong inside the body is
// an invalid value.
template <class M>
engine::Result<M, DecodeError> from_bytes(Reader& r) {
  const std::uint64_t n = r.quic_varint();
  if (!r.ok()) return engine::fail(r.error());
  if (n > r.remaining()) return engine::fail(DecodeError::UnexpectedEnd);
  Reader body = r.sub(static_cast<std::size_t>(n));
  std::optional<M> m = read_body<M>(body);
  if (!m) return engine::fail(DecodeError::InvalidValue);
  return std::move(*m);
}

template <class M>
Bytes message_bytes(const M& m) {
  Bytes out;
  Writer w(out);
  to_bytes(m, w);
  return out;
}

// The codec the networking library gets: the body only, since the library frames it with the
// message kind and the body length; with the message's entity references, when it has any.
template <class M>
engine::netcode::MessageCodec<M> message_codec() {
  engine::netcode::MessageCodec<M> codec{[](const M& m, Writer& w) { write_body(m, w); },
                                         [](Reader& r) { return read_body<M>(r); }};
  if constexpr (MapsEntities<M>) codec.map_entities = &EntityRefs<M>::map;
  return codec;
}

}  // namespace brindlemar::net
