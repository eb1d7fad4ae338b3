#pragma once
// Client: how much one server link may make the client keep. Whatever the server's reason, each
// replicated entity, each entity the client predicts and each entry of a list inside a component
// costs the client memory, so a server without bounds would grow the client without end. A batch
// past any of these figures disconnects the link with the reason that names it, and what the link
// replicated is despawned. Kept in a header of its own so the reasons' texts, in the connection
// core, can name the figures.
//
// Entities: the largest real match, three teams of eight on the glacier, holds 45 (24 players, 3
// Nexus nodes, 18 pools); with every player's runes at their cap and walls up it would be a few
// hundred. An entity holds at most one of each registered component.
//
// Predicted entities: a client predicts its own player, and an honest server asks for nothing else;
// its runes (9 at most) and walls, were a server to predict them too, stay far below. Each keeps 64
// ticks of history of every predicted component, about 40 KB, and with a full status list 310 KB:
// 4096 of them would be 1.3 GB, 64 are 20 MB.
//
// List entries: the game's only replicated lists are an actor's status effects (its own list and
// the view others get of it). The rules give an actor at most 24: one entry of each of the twelve
// kinds a buff or a hit grants that keep one entry, a resistance for each of the 11 elements and
// one bleeding; the kinds that stack are granted by no rule. Bots on the glacier, three teams of
// eight, never held more than 6. A list of 64 costs 4 KB; one of 10,000 (120 KB on the wire) costs
// 640 KB, and 66 times that on a predicted entity.
#include <cstddef>

namespace engine::netcode {

inline constexpr std::size_t kMaxReplicatedEntities = 4096;
inline constexpr std::size_t kMaxPredictedEntities = 64;
inline constexpr std::size_t kMaxReplicatedListLength = 64;

}  // namespace engine::netcode
