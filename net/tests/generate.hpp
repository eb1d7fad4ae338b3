/*
 * Turns one seeded random stream into values of whatever wire type a test asks for. make
 * value-initializes an object and passes it to fill, where overload resolution picks the rule for
 * its type; records, options, sequences and variants call back into fill or make for their parts
 * until plain numbers are reached. Every draw advances the same engine, so the values depend on
 * the seed and also on the order of all calls before them.
 */
#pragma once
// Random values of the wire types, for round trips: every integer width at every length, present
// and absent options, every variant, short sequences, and only values the decoders accept.
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <variant>
#include <vector>

#include "net/component_payloads.hpp"

namespace brindlemar::net::testing {

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  template <class T>
  T make() {
    T v{};
    fill(v);
    return v;
  }

 private:
  // Shifting a 64-bit value by 64 is undefined, so the full width takes the raw draw. For n = 0
  // the mask is 0 and the result is 0.
  std::uint64_t bits(int n) { return n >= 64 ? rng_() : rng_() & ((std::uint64_t{1} << n) - 1); }
  // Any length of the width: a random number of significant bits.
  std::uint64_t integer(int width) { return bits(static_cast<int>(rng_() % (width + 1))); }
  bool coin() { return rng_() & 1; }
  // Gives 0 to n - 1; n must not be 0, as it is the divisor.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  float number(bool non_negative) {
    const float v = std::uniform_real_distribution<float>(0.0f, 1000.0f)(rng_);
    return non_negative || coin() ? v : -v;
  }

  void fill(std::uint8_t& v) { v = static_cast<std::uint8_t>(bits(8)); }
  void fill(bool& v) { v = coin(); }
  void fill(std::uint16_t& v) { v = static_cast<std::uint16_t>(integer(16)); }
  // Lengths of 0 to 7 bits come up in 8 of 33 draws and fit in one byte on the wire. A uniform
  // 32-bit value would be that small about once in 33 million draws.
  void fill(std::uint32_t& v) { v = static_cast<std::uint32_t>(integer(32)); }
  void fill(std::uint64_t& v) { v = integer(64); }
  // Negative only when all 16 bits are drawn and the top one is set, about one draw in 34.
  void fill(std::int16_t& v) { v = static_cast<std::int16_t>(integer(16)); }
  // Not negative, so a float is sound wherever it lands (durations, times left).
  void fill(float& v) { v = number(true); }
  void fill(double& v) { v = static_cast<double>(number(false)); }
  void fill(engine::Vec3& v) { v = {number(false), number(false), number(false)}; }
  void fill(engine::Quat& q) { q = engine::Quat(number(false), number(false), number(false), number(false)); }
  void fill(engine::ecs::Entity& e) {
    // Keeps the index below 2^20 and the generation below 256.
    e = coin() ? engine::ecs::Entity::PLACEHOLDER
               : engine::ecs::Entity{static_cast<std::uint32_t>(bits(20)), static_cast<std::uint32_t>(bits(8))};
  }
  // The counts 3 here and 4 for the classes are written out, so a team or class added to its table
  // is not drawn until they are raised.
  void fill(sim::Team& t) { t = sim::kTeams[below(3)]; }
  void fill(sim::ClassKind& c) { c = sim::kClassKinds[below(4)]; }
  void fill(sim::MapId& m) { m = sim::kMapIds[below(std::size(sim::kMapIds))]; }
  void fill(sim::VolleyLayout& l) { l = static_cast<sim::VolleyLayout>(below(3)); }
  void fill(sim::StatusEffect& e) {
    // zero_of picks the alternative from the kind; the visit then fills that alternative's own
    // fields by type.
    e = sim::StatusEffect::zero_of(static_cast<sim::StatusEffectKind>(below(sim::kStatusEffectKindCount)));
    std::visit([&](auto& p) { std::decay_t<decltype(p)>::fields(p, [&](std::string_view, auto& f) { fill(f); }); },
               e.value);
  }
  // Inside the 24 bits that travel.
  void fill(NetPose& p) {
    // 24 random bits give 0 to 16,777,215; taking away 2^23 moves that to -8,388,608 to 8,388,607.
    for (std::int32_t* c : {&p.x, &p.y, &p.z})
      *c = static_cast<std::int32_t>(bits(24)) - (std::int32_t{1} << 23);
    fill(p.yaw);
    p.pitch = static_cast<std::int16_t>(bits(16));
  }
  template <class T>
  void fill(std::optional<T>& v) {
    // Relies on v arriving empty, as it does from make; on the other side of the coin it is left
    // as it was.
    if (coin()) v = make<T>();
  }
  template <class T>
  void fill(std::vector<T>& v) {
    v.resize(below(4));
    for (T& e : v) fill(e);
  }
  template <class T, std::size_t N>
  void fill(std::array<T, N>& v) {
    for (T& e : v) fill(e);
  }
  template <class... Alts>
  void fill(std::variant<Alts...>& v) {
    fill_alternative(v, below(sizeof...(Alts)), std::index_sequence_for<Alts...>{});
  }
  template <class V, std::size_t... I>
  void fill_alternative(V& v, std::size_t index, std::index_sequence<I...>) {
    ((index == I ? (void)(v = make<std::variant_alternative_t<I, V>>()) : void()), ...);
  }
  // The fallback for plain records. A type whose fields have limits of their own needs a
  // non-template overload, which wins over this one as NetPose's does.
  template <WireRecord T>
  void fill(T& v) {
    for_each_field(v, [&](auto& field) { fill(field); });
  }

  std::mt19937_64 rng_;
};

}  // namespace brindlemar::net::testing
