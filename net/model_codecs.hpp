#pragma once
// Team, ClassKind and StatusEffect travel in the game model's own compact forms; these adapters let
// the payload codecs read and write them. A status effect whose payload holds a number that is not
// finite or is negative is refused: the rules' own admission refuses such effects, and a replicated
// one would bypass it (NaN damage never kills, a negative shield adds damage, an infinite slow
// puts a player at an infinite position).
#include <cmath>
#include <string_view>
#include <type_traits>
#include <variant>

#include "net/compact.hpp"
#include "sim/model/status_effect.hpp"
#include "sim/model/team.hpp"
#include "sim/model/wire.hpp"

namespace brindlemar::net {

// Reads with the model's decoder from the unread bytes, then moves past what it took.
template <class T, auto Decode>
void read_with_model(Reader& r, T& v) {
  sim::WireReader in(r.unread());
  const std::optional<T> got = Decode(in);
  if (!got) {
    r.fail(in.error() == sim::WireError::Truncated ? DecodeError::UnexpectedEnd : DecodeError::InvalidValue);
    return;
  }
  r.skip(in.position());
  v = *got;
}

template <>
struct Compact<sim::Team> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, sim::Team v) { sim::encode(w.buffer(), v); }
  static void read(Reader& r, sim::Team& v) { read_with_model<sim::Team, &sim::decode_team>(r, v); }
};

template <>
struct Compact<sim::ClassKind> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, sim::ClassKind v) { sim::encode(w.buffer(), v); }
  static void read(Reader& r, sim::ClassKind& v) { read_with_model<sim::ClassKind, &sim::decode_class_kind>(r, v); }
};

// Every number of the payload finite and not negative.
inline bool status_payload_sound(const sim::StatusEffect& effect) {
  return std::visit(
      [](const auto& payload) {
        bool sound = true;
        std::decay_t<decltype(payload)>::fields(payload, [&](std::string_view, const auto& field) {
          if constexpr (std::is_same_v<std::decay_t<decltype(field)>, float>)
            sound = sound && std::isfinite(field) && field >= 0.0f;
        });
        return sound;
      },
      effect.value);
}

// A duration or time left that a status effect may carry.
inline bool duration_sound(float seconds) { return std::isfinite(seconds) && seconds >= 0.0f; }

template <>
struct Compact<sim::StatusEffect> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, const sim::StatusEffect& v) { sim::encode(w.buffer(), v); }
  static void read(Reader& r, sim::StatusEffect& v) {
    read_with_model<sim::StatusEffect, &sim::decode_status_effect>(r, v);
    if (r.ok() && !status_payload_sound(v)) r.fail(DecodeError::InvalidValue);
  }
};

}  // namespace brindlemar::net
