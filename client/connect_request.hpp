#pragma once
// A request to play online: the server to dial, who we are, and how the address text is resolved.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/result.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/netcode/address.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

inline constexpr std::uint16_t kDefaultGamePort = 10601;

// Resource: the session dials while it exists and no link does.
struct ConnectRequest {
  engine::netcode::Address server;
  std::uint64_t client_id = 0;
};

// Resource, present while the client has dialled a server: the link's entity. A Disconnect put on
// that entity hangs up.
struct ClientLink {
  engine::ecs::Entity entity;
};

// Resource: what the local player brings to the lobby.
struct ClientProfile {
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
  std::optional<sim::Team> team;
  std::uint8_t level = 1;
};

// The first address the text resolves to ("host:port", "[v6]:port", a numeric address), trying the
// text as it is, then with the default port. Blocks on the system resolver.
engine::Result<engine::netcode::Address, std::string> parse_server_addr(std::string_view text);

// Nanoseconds since the epoch (1 before it), wrapping, exclusive-or the process id.
std::uint64_t client_id(std::chrono::system_clock::time_point now, std::uint64_t pid);

}  // namespace brindlemar::client
