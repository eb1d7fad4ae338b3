#pragma once
// The per-tick input of one player, as the networking library's input plugin carries it (38 bytes
// each: floats little-endian, booleans 0 or 1, the spell slot as it stands), and InputFrame, the
// protocol's own message form of one tick's input, which this client registers but never sends.
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "engine/base/math.hpp"
#include "engine/netcode/input.hpp"
#include "net/compact.hpp"
#include "net/message_encoding.hpp"

namespace brindlemar::net {

struct PlayerInput {
  engine::Vec3 wish_dir{0.0f};  // world space, any length
  engine::Vec3 aim{0.0f};       // aim direction of a cast
  float yaw = 0.0f;             // radians
  float pitch = 0.0f;
  bool jump = false;
  bool run = false;
  bool descend = false;
  bool fire = false;       // a cast is requested
  std::uint8_t spell = 0;  // spellbook slot, unchecked
  bool bias = false;       // a capture is requested
  friend bool operator==(const PlayerInput&, const PlayerInput&) = default;
};

template <>
struct WireFields<PlayerInput> {
  using T = PlayerInput;
  static constexpr std::tuple members{&T::wish_dir, &T::aim,  &T::yaw,  &T::pitch, &T::jump,
                                      &T::run,      &T::descend, &T::fire, &T::spell, &T::bias};
};

inline constexpr std::size_t kPlayerInputBytes = 38;
static_assert(Compact<PlayerInput>::kMinSize == kPlayerInputBytes);

// The encoding of one input inside the input plugin's per-tick records.
engine::netcode::InputCodec<PlayerInput> player_input_codec();

using PlayerInputMessage = engine::netcode::InputMessage<PlayerInput>;

// PlayerInput's fields but `bias`, behind a tick number.
struct InputFrame {
  std::uint32_t tick = 0;
  engine::Vec3 wish_dir{0.0f};
  engine::Vec3 aim{0.0f};
  float yaw = 0.0f;
  float pitch = 0.0f;
  bool jump = false;
  bool run = false;
  bool descend = false;
  bool fire = false;
  std::uint8_t spell = 0;
  friend bool operator==(const InputFrame&, const InputFrame&) = default;
};

template <>
struct WireFields<InputFrame> {
  using T = InputFrame;
  static constexpr std::tuple members{&T::tick, &T::wish_dir, &T::aim,     &T::yaw,  &T::pitch,
                                      &T::jump, &T::run,      &T::descend, &T::fire, &T::spell};
};

}  // namespace brindlemar::net
