#pragma once
// Server: how often replication goes out. Batches (and the ServerTick) are sent at most once in
// `every_ticks` ticks; each holds what changed since the one before. Absent: every tick.
#include <cstdint>
#include <optional>

#include "engine/netcode/timeline.hpp"

namespace engine::netcode {

struct ReplicationRate {
  std::uint32_t every_ticks = 1;
  std::optional<NetTick> last_sent;
};

}  // namespace engine::netcode
