#pragma once
// The sentences of the combat log, told from the local player's side, and the systems that collect
// them from the rules' messages (the same offline and online).
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/hud/chat_log/log.hpp"
#include "client/base/content.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/markers.hpp"
#include "net/session_messages.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {

// What a player is called: "{team} {class}", "{team} player", the class alone, or nothing.
std::optional<std::string> display_name(std::optional<sim::Team> team, std::optional<sim::ClassKind> kind,
                                        const data::GameContent& content);

struct NamedPlayer {
  using Fields = engine::ecs::Fields<const sim::Team*, const sim::ClassKind*>;
  const sim::Team* team;
  const sim::ClassKind* class_kind;
};
using PlayerNames = engine::ecs::Query<NamedPlayer, engine::ecs::With<sim::Player>>;
// None for an entity that is not a player or is gone.
std::optional<std::string> name_of(engine::ecs::Entity e, PlayerNames& names, const data::GameContent& content);

using Name = std::optional<std::string>;
// A death: the victim's and the killer's names and which of them is the local player.
std::optional<std::string> kill_line(bool victim_is_local, bool killer_is_local, bool has_killer, const Name& victim,
                                     const Name& killer);
std::optional<std::string> hit_line(bool caster_is_local, bool target_is_local, const Name& caster, const Name& target);
// A Nexus roll; `local_team` the local player's team when it has one.
std::optional<std::string> nexus_line(const sim::BiasOutcome& o, sim::Team node_team, bool actor_is_local,
                                      const Name& actor, std::optional<sim::Team> local_team);

void collect_hit_lines(engine::ecs::MessageReader<sim::SpellHit> hits,
                       engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>> local, PlayerNames names,
                       engine::ecs::Res<LoadedContent> content, engine::ecs::ResMut<ChatLog> log);
void collect_kill_lines(engine::ecs::MessageReader<sim::PlayerKilled> kills,
                        engine::ecs::MessageReader<net::PlayerDeathCue> death_cues,
                        engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::Replicated>> replicated,
                        engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>> local,
                        PlayerNames names, engine::ecs::Res<LoadedContent> content, engine::ecs::ResMut<ChatLog> log);

struct LocalTeamRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Team*>;
  engine::ecs::Entity entity;
  const sim::Team* team;
};
void collect_nexus_lines(engine::ecs::MessageReader<sim::BiasOutcome> rolls,
                         engine::ecs::Query<LocalTeamRow, engine::ecs::With<LocalPlayer>> local,
                         engine::ecs::Query<const sim::BiasNode&> nodes, PlayerNames names,
                         engine::ecs::Res<LoadedContent> content, engine::ecs::ResMut<ChatLog> log);

}  // namespace brindlemar::client
