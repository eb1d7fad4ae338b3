#pragma once
// Client: the most entities one server link may hold replicated at once. Each replicated entity
// costs the client memory whatever the server's reason for it, so a server that spawns without end
// would grow the client without end; one that goes past this figure is disconnected with
// DisconnectReason::ReplicationBudgetExceeded and what it replicated is despawned. The largest real
// match, three teams of eight on the glacier, holds 45 (24 players, 3 Nexus nodes, 18 pools); with
// every player's runes at their cap and walls up it would be a few hundred. An entity needs no budget
// of its own for components: it holds at most one of each registered component. Kept in a header of
// its own so the disconnect reason's text, in the connection core, can name the figure.
#include <cstddef>

namespace engine::netcode {

inline constexpr std::size_t kMaxReplicatedEntities = 4096;

}  // namespace engine::netcode
