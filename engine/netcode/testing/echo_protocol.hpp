#pragma once
// A small protocol for tests, the fuzzer, the benchmark and the standalone test server.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ecs/entity.hpp"
#include "engine/netcode/protocol.hpp"

namespace engine::netcode::testing {

struct ReliableChannel {};    // both ways, ordered and reliable
struct UnreliableChannel {};  // both ways, unordered and unreliable
struct UpChannel {};          // client to server, ordered and reliable

struct Text {  // both ways
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Numbered {  // both ways
  std::uint32_t n = 0;
  friend bool operator==(const Numbered&, const Numbered&) = default;
};
struct Blob {  // both ways; large ones travel as fragments
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Blob&, const Blob&) = default;
};
struct EntityRef {  // server to client, entity-mapped on receipt
  ecs::Entity entity;
  friend bool operator==(const EntityRef&, const EntityRef&) = default;
};
struct Hello {  // client to server only
  std::string name;
};

// Registers the channels and messages above in a fixed order.
void register_echo_protocol(Protocol& protocol);
// The finished protocol, built once.
const Protocol& echo_protocol();

}  // namespace engine::netcode::testing
