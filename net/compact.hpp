#pragma once
// The compact encoding of replicated component payloads, of the projectile state and of the
// records inside them: unsigned integers as LEB128 (7 bits a byte, low group first; at most 3, 5 or
// 10 bytes for 16, 32 and 64 bits), signed 16-bit zig-zag mapped first, floats little-endian,
// one-byte booleans and option tags, enumerations as a LEB128 variant index then the variant's
// fields, sequences as a LEB128 count then the elements, records field after field, entity
// references as their 64-bit bits.
//
// Compact<T> gives write (never fails), read (a failure sticks in the reader; the value is then
// unspecified) and kMinSize, the fewest bytes any value takes: a sequence count that cannot fit in
// the bytes left is refused before anything is reserved for it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/netcode/bytes.hpp"
#include "engine/netcode/protocol.hpp"
#include "net/entity_refs.hpp"
#include "net/wire_fields.hpp"
#include "net/wire_variant.hpp"

namespace brindlemar::net {

using engine::netcode::ByteSpan;
using engine::netcode::Bytes;
using engine::netcode::DecodeError;
using engine::netcode::Reader;
using engine::netcode::VarWidth;
using engine::netcode::Writer;

template <class T>
struct Compact;

// One value read from the reader; nothing when it fails.
template <class T>
std::optional<T> read_compact(Reader& r) {
  T v{};
  Compact<T>::read(r, v);
  if (!r.ok()) return std::nullopt;
  return v;
}

template <class P>
struct MemberType;
template <class C, class M>
struct MemberType<M C::*> {
  using type = M;
};

template <>
struct Compact<std::uint8_t> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, std::uint8_t v) { w.u8(v); }
  static void read(Reader& r, std::uint8_t& v) { v = r.u8(); }
};

template <>
struct Compact<bool> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, bool v) { w.boolean(v); }
  static void read(Reader& r, bool& v) { v = r.boolean(); }
};

template <class U, VarWidth W>
struct CompactUnsigned {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, U v) { w.leb128(v); }
  static void read(Reader& r, U& v) { v = static_cast<U>(r.leb128(W)); }
};
template <>
struct Compact<std::uint16_t> : CompactUnsigned<std::uint16_t, VarWidth::U16> {};
template <>
struct Compact<std::uint32_t> : CompactUnsigned<std::uint32_t, VarWidth::U32> {};
template <>
struct Compact<std::uint64_t> : CompactUnsigned<std::uint64_t, VarWidth::U64> {};

// 0, -1, 1, -2 travel as 0, 1, 2, 3.
template <>
struct Compact<std::int16_t> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, std::int16_t v) {
    w.leb128(static_cast<std::uint16_t>((v * 2) ^ (v >> 15)));
  }
  static void read(Reader& r, std::int16_t& v) {
    const auto u = static_cast<std::uint16_t>(r.leb128(VarWidth::U16));
    v = static_cast<std::int16_t>((u >> 1) ^ (0u - (u & 1u)));
  }
};

template <>
struct Compact<float> {
  static constexpr std::size_t kMinSize = 4;
  static void write(Writer& w, float v) { w.f32_le(v); }
  static void read(Reader& r, float& v) { v = r.f32_le(); }
};

template <>
struct Compact<double> {
  static constexpr std::size_t kMinSize = 8;
  static void write(Writer& w, double v) { w.f64_le(v); }
  static void read(Reader& r, double& v) { v = r.f64_le(); }
};

// Vectors and rotations: their floats in order, x, y, z (and w), no count.
template <>
struct WireFields<engine::Vec3> {
  static constexpr std::tuple members{&engine::Vec3::x, &engine::Vec3::y, &engine::Vec3::z};
};
template <>
struct WireFields<engine::Quat> {
  static constexpr std::tuple members{&engine::Quat::x, &engine::Quat::y, &engine::Quat::z, &engine::Quat::w};
};

// The sender's entity bits; the receiver maps them to its own entities afterwards.
template <>
struct Compact<engine::ecs::Entity> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, engine::ecs::Entity e) { w.leb128(e.to_bits()); }
  static void read(Reader& r, engine::ecs::Entity& e) { e = engine::ecs::Entity::from_bits(r.leb128()); }
};

// An enumeration without fields: the variant index, refused past the last variant.
template <class E, std::uint32_t Count>
struct CompactIndex {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, E v) { w.leb128(static_cast<std::uint32_t>(v)); }
  static void read(Reader& r, E& v) {
    const auto index = static_cast<std::uint32_t>(r.leb128(VarWidth::U32));
    if (index >= Count) r.fail(DecodeError::InvalidValue);
    v = r.ok() ? static_cast<E>(index) : E{};
  }
};

template <class T>
struct Compact<std::optional<T>> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const std::optional<T>& v) {
    w.option_tag(v.has_value());
    if (v) Compact<T>::write(w, *v);
  }
  static void read(Reader& r, std::optional<T>& v) {
    v.reset();
    if (r.option_tag()) v = read_compact<T>(r);
  }
};

template <class T>
struct Compact<std::vector<T>> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const std::vector<T>& v) {
    w.leb128(v.size());
    for (const T& e : v) Compact<T>::write(w, e);
  }
  static void read(Reader& r, std::vector<T>& v) {
    const std::size_t n = r.count_leb128(Compact<T>::kMinSize);
    v.clear();
    v.reserve(n);
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
      T e{};
      Compact<T>::read(r, e);
      v.push_back(std::move(e));
    }
  }
};

template <class T, std::size_t N>
struct Compact<std::array<T, N>> {
  static constexpr std::size_t kMinSize = N * Compact<T>::kMinSize;
  static void write(Writer& w, const std::array<T, N>& v) {
    for (const T& e : v) Compact<T>::write(w, e);
  }
  static void read(Reader& r, std::array<T, N>& v) {
    for (T& e : v) Compact<T>::read(r, e);
  }
};

// The variant index in LEB128.
struct LebIndex {
  static void write(Writer& w, std::uint64_t index) { w.leb128(index); }
  static std::uint64_t read(Reader& r) { return r.leb128(VarWidth::U32); }
};
template <class... Alts>
struct Compact<std::variant<Alts...>> : WireVariant<Compact, LebIndex, Alts...> {};

template <WireRecord T>
struct Compact<T> {
  static constexpr std::size_t kMinSize = std::apply(
      [](auto... member) {
        return (std::size_t{0} + ... + Compact<typename MemberType<decltype(member)>::type>::kMinSize);
      },
      WireFields<T>::members);
  static void write(Writer& w, const T& v) {
    for_each_field(v, [&](const auto& field) { Compact<std::decay_t<decltype(field)>>::write(w, field); });
  }
  static void read(Reader& r, T& v) {
    for_each_field(v, [&](auto& field) { Compact<std::decay_t<decltype(field)>>::read(r, field); });
    if (r.ok() && !wire_valid(v)) r.fail(DecodeError::InvalidValue);
  }
};

template <class T>
void write_compact(Writer& w, const T& v) {
  Compact<T>::write(w, v);
}

template <class T>
Bytes compact_bytes(const T& v) {
  Bytes out;
  Writer w(out);
  Compact<T>::write(w, v);
  return out;
}

// Encoder and decoder of one value as the networking library calls them: a replicated component's
// payload, or a message in this encoding. The decoder takes exactly one value: bytes left after it
// make it malformed. Entity references are paired on receipt where the value has any.
template <class C>
engine::netcode::MessageCodec<C> payload_codec() {
  engine::netcode::MessageCodec<C> codec{
      [](const C& value, Writer& w) { Compact<C>::write(w, value); },
      [](Reader& r) -> std::optional<C> {
        std::optional<C> value = read_compact<C>(r);
        if (value && !r.at_end()) {
          r.fail(DecodeError::InvalidValue);
          return std::nullopt;
        }
        return value;
      }};
  if constexpr (MapsEntities<C>) codec.map_entities = &EntityRefs<C>::map;
  return codec;
}

}  // namespace brindlemar::net
