/*
 * Finds out, from where the replicated Nexus nodes stand, whether the server plays the arena this
 * client loaded. check_server_arena gathers the nodes and compares them with the loaded map. On a
 * mismatch it searches the catalogue for the arena that fits, hangs up, and replaces the status
 * text with a line naming that arena if one was found.
 */
#include "client/net/arena_check.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <glm/geometric.hpp>

#include "client/screens/menu/choices.hpp"
#include "client/net/status.hpp"
#include "engine/base/log.hpp"
#include "engine/netcode/link_entity.hpp"

namespace brindlemar::client::net_glue {

namespace {

bool placed_as(const sim::MapDef& def, const std::vector<std::pair<sim::Team, engine::Vec3>>& nodes) {
  for (const auto& [team, at] : nodes)
    if (glm::distance(def.nodes[static_cast<std::size_t>(team)], at) > kNodePlaceTolerance) return false;
  return true;
}

std::string arena_label(sim::MapId id) {
  for (const auto& c : ARENA_CHOICES)
    if (c.value == id) return std::string(c.label);
  // An arena that the menu does not offer still gets a name for the message.
  return std::string(sim::map_id_name(id));
}

}  // namespace

std::optional<sim::MapId> arena_of_nodes(const std::vector<std::pair<sim::Team, engine::Vec3>>& nodes) {
  // Builds every arena once: a moment, once, when the client already knows it cannot play.
  for (const sim::MapId id : sim::kMapIds)
    if (placed_as(sim::map_def(id), nodes)) return id;
  // Without a fit the result stays empty, and other_arena_line then words its message without the
  // server's arena.
  return std::nullopt;
}

std::string other_arena_line(sim::MapId mine, std::optional<sim::MapId> servers) {
  if (!servers) return fmt::format("The server plays another arena than {}: leave and choose its arena", arena_label(mine));
  return fmt::format("The server plays {}, not {}: leave and choose {}", arena_label(*servers), arena_label(mine),
                     arena_label(*servers));
}

void check_server_arena(engine::ecs::Query<ServerNode, engine::ecs::With<engine::netcode::Replicated>> nodes,
                        engine::ecs::Res<sim::MapDef> map, engine::ecs::Res<net::ClientLink> link,
                        engine::ecs::ResMut<NetStatus> status,
                        std::optional<engine::ecs::Res<OnlineSession>> session,
                        engine::ecs::Local<std::optional<engine::ecs::Entity>> checked,
                        engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<NetStatusText>> lines,
                        engine::ecs::Commands commands) {
  // The lobby loads the arena it announces.
  if (session || *checked == link->link) return;
  std::vector<std::pair<sim::Team, engine::Vec3>> seen;
  for (const ServerNode n : nodes) seen.emplace_back(n.node.team, n.transform.translation);
  // No node has arrived yet. The link is not marked as checked, so the next frame tries again.
  if (seen.empty()) return;
  *checked = link->link;
  if (placed_as(*map, seen)) return;
  const auto servers = arena_of_nodes(seen);
  ENGINE_WARN("net: the server's Nexus nodes stand where {} has none: the server plays {}; hanging up",
               sim::map_id_name(map->id), servers ? sim::map_id_name(*servers) : "another arena");
  // The link record stays, so the standing request is not dialled again; the attempt has failed.
  commands.entity(link->link).insert(engine::netcode::Disconnect{});
  // connection_failed reads this flag, which stops the local rules and brings up the leave hint.
  status->other_arena = true;
  for (const engine::ecs::Entity e : lines) commands.entity(e).despawn();
  spawn_status_text(commands, other_arena_line(map->id, servers));
}

}  // namespace brindlemar::client::net_glue
