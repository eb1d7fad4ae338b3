#pragma once
// A server reached without the lobby (--connect, Duel (online)) plays one arena, and nothing in the
// protocol names it; the lobby alone announces the arena of its matches. The server's Nexus nodes are
// replicated to every client, and each arena puts its nodes in places of its own, so a client that
// loaded another arena sees them stand elsewhere: it hangs up (a world it cannot walk in is no match),
// says which arena the server plays, and counts the attempt as failed.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/screens/lobby_ui/session.hpp"
#include "client/net/status.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/scene/transform.hpp"
#include "net/dial.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client::net_glue {

// How far a node may stand from where the arena puts it (world units).
inline constexpr float kNodePlaceTolerance = 0.5f;

struct ServerNode {
  using Fields = engine::ecs::Fields<const sim::BiasNode&, const engine::scene::Transform&>;
  const sim::BiasNode& node;
  const engine::scene::Transform& transform;
};

// The arena whose nodes stand where the server's do, if any of the catalogue.
std::optional<sim::MapId> arena_of_nodes(const std::vector<std::pair<sim::Team, engine::Vec3>>& nodes);

// The line shown when the server plays another arena (its arena unknown: none).
std::string other_arena_line(sim::MapId mine, std::optional<sim::MapId> servers);

// Per frame, in a match with a link; once per link, for a session without the lobby.
void check_server_arena(engine::ecs::Query<ServerNode, engine::ecs::With<engine::netcode::Replicated>> nodes,
                        engine::ecs::Res<sim::MapDef> map, engine::ecs::Res<net::ClientLink> link,
                        engine::ecs::ResMut<NetStatus> status,
                        std::optional<engine::ecs::Res<OnlineSession>> session,
                        engine::ecs::Local<std::optional<engine::ecs::Entity>> checked,
                        engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<NetStatusText>> lines,
                        engine::ecs::Commands commands);

}  // namespace brindlemar::client::net_glue
