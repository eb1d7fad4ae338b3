#pragma once
// The shared protocol as one plugin, and the player input plugin that follows it. Both ends add
// them in this order right after their networking plugin (client or server): the order of every
// registration is part of what both ends must agree on.
//
//   app.add_plugins(engine::netcode::NetServerPlugin{}, ProtocolPlugin{}, player_input_plugin(), NetInputApplyPlugin{});
#include "engine/app/app.hpp"
#include "engine/netcode/input.hpp"
#include "net/player_input.hpp"

namespace brindlemar::net {

// register_channels, then register_components.
struct ProtocolPlugin {
  void build(engine::app::App& app) const;
};

// The networking library's per-tick input of PlayerInput: an input message with every send, each
// carrying the inputs of the last five ticks until the link has measured its packet loss, then of as
// few as three: enough that every copy of a tick's input is lost at most once in 100 000 ticks. Each
// tick's input is 38 bytes, 2.3 kB/s a copy while the player turns, so the copies are most of the
// upload.
engine::netcode::NetInputPlugin<PlayerInput> player_input_plugin();

inline constexpr std::uint32_t kInputRedundancy = 5;
inline constexpr std::uint32_t kMinInputRedundancy = 3;

}  // namespace brindlemar::net
