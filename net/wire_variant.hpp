#pragma once
// An enumeration with fields, in either encoding: the variant index, then the fields of that
// alternative. The two encodings differ only in how the index is written (Index: LEB128 in the
// compact encoding, marker bytes in the message encoding) and in the codec of each field (Field:
// Compact or MessageField), so the rest is written once: an index past the last alternative is an
// invalid value in both, and an alternative is read whole before it replaces the value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "engine/netcode/bytes.hpp"

namespace brindlemar::net {

// Index: static write(Writer&, std::uint64_t), static std::uint64_t read(Reader&) at 32-bit width,
// and static size(std::uint64_t) where Field sizes what it writes.
template <template <class> class Field, class Index, class... Alts>
struct WireVariant {
  using V = std::variant<Alts...>;
  static constexpr std::size_t kMinSize = 1 + std::min({Field<Alts>::kMinSize...});
  static std::size_t size(const V& v) {
    return Index::size(v.index()) +
           std::visit([](const auto& alt) { return Field<std::decay_t<decltype(alt)>>::size(alt); }, v);
  }
  static void write(engine::netcode::Writer& w, const V& v) {
    Index::write(w, v.index());
    std::visit([&](const auto& alt) { Field<std::decay_t<decltype(alt)>>::write(w, alt); }, v);
  }
  static void read(engine::netcode::Reader& r, V& v) {
    const std::uint64_t index = Index::read(r);
    if (index >= sizeof...(Alts)) r.fail(engine::netcode::DecodeError::InvalidValue);
    if (!r.ok()) return;
    read_alternative(r, v, static_cast<std::size_t>(index), std::index_sequence_for<Alts...>{});
  }

 private:
  template <std::size_t... I>
  static void read_alternative(engine::netcode::Reader& r, V& v, std::size_t index, std::index_sequence<I...>) {
    ((index == I ? read_as<I>(r, v) : void()), ...);
  }
  template <std::size_t I>
  static void read_as(engine::netcode::Reader& r, V& v) {
    std::variant_alternative_t<I, V> alt{};
    Field<decltype(alt)>::read(r, alt);
    v.template emplace<I>(std::move(alt));
  }
};

}  // namespace brindlemar::net
