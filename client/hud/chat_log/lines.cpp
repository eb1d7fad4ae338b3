/*
 * Builds the combat log's sentences and feeds them to ChatLog. The collecting systems read
 * simulation messages, resolve entities to names through the player query and the loaded content,
 * and pass plain flags and names to the sentence functions, which touch no game state and can be
 * tested alone. A sentence function returns nothing when the event does not concern the reader or
 * cannot be told, and the collector then pushes no line. Messages are consumed even while there is
 * no local player, so old events do not appear once one exists.
 */
#include "client/hud/chat_log/lines.hpp"

#include <fmt/format.h>

#include <vector>

namespace brindlemar::client {

using namespace engine;

std::optional<std::string> display_name(std::optional<sim::Team> team, std::optional<sim::ClassKind> kind,
                                        const data::GameContent& content) {
  // Stays empty both when the kind is unknown and when the content has no class for it, so a team
  // with an unlisted class still gives "Red player".
  std::optional<std::string> class_name;
  if (kind)
    if (const data::ClassDef* cls = content.find_class(*kind)) class_name = cls->name;
  if (team) return class_name ? fmt::format("{} {}", sim::name_of(*team), *class_name)
                              : fmt::format("{} player", sim::name_of(*team));
  return class_name;
}

std::optional<std::string> name_of(ecs::Entity e, PlayerNames& names, const data::GameContent& content) {
  auto row = names.get(e);
  if (!row) return std::nullopt;
  // The team and class pointers are null when the player lacks that component. They are turned
  // into optionals here, so display_name does not depend on the query.
  return display_name(row->team ? std::optional(*row->team) : std::nullopt,
                      row->class_kind ? std::optional(*row->class_kind) : std::nullopt, content);
}

std::optional<std::string> kill_line(bool victim_is_local, bool killer_is_local, bool has_killer, const Name& victim,
                                     const Name& killer) {
  // Tested first, so the local player's own death is told as a death even when that player is also
  // the killer. The victim's name is not needed.
  if (victim_is_local) return killer ? fmt::format("You were killed by {}", *killer) : "You were killed";
  if (has_killer && killer_is_local)
    return victim ? fmt::format("You killed {}", *victim) : "You receive kill experience";
  if (!victim) return std::nullopt;
  // Also covers a killer who exists but has no name, such as one already gone: the line then says
  // only that the victim died.
  if (!killer) return fmt::format("{} died", *victim);
  return fmt::format("{} was killed by {}", *victim, *killer);
}

std::optional<std::string> hit_line(bool caster_is_local, bool target_is_local, const Name& caster,
                                    const Name& target) {
  // A hit by someone else is told only when it lands on the local player. An unnamed caster still
  // gives a line, because being hit matters more than by whom.
  if (!caster_is_local) {
    if (!target_is_local) return std::nullopt;
    return caster ? fmt::format("{} hit you", *caster) : "You were hit";
  }
  if (target_is_local) return "You hit yourself!";
  if (!target) return std::nullopt;
  return fmt::format("You hit {}", *target);
}

std::optional<std::string> nexus_line(const sim::BiasOutcome& o, sim::Team node_team, bool actor_is_local,
                                      const Name& actor, std::optional<sim::Team> local_team) {
  const std::string_view team = sim::name_of(node_team);
  // A successful roll that changed nothing counts as a failure: restoring a nexus already at 100
  // comes with amount 0 and reads as "attempt to restore the nexus and fail".
  const bool success = o.success && o.amount != 0;
  // The bias is the value after the roll, so hostile success ending at 0 is a destroyed nexus and
  // friendly success reaching 100 a full one. Both need a real change.
  const bool destroyed = o.hostile && success && o.bias == 0;
  const bool full = !o.hostile && success && o.bias >= 100;
  if (actor_is_local) {
    if (!success) return fmt::format("You attempt to {} the nexus and fail.", o.hostile ? "destroy" : "restore");
    if (destroyed) return fmt::format("You destroy the {} nexus.", team);
    if (o.hostile) return fmt::format("You damage the {} nexus.", team);
    if (full) return fmt::format("You fully restore the nexus towards {}.", team);
    return fmt::format("You restore the {} nexus.", team);
  }
  if (!success || !actor) return std::nullopt;
  if (destroyed) return fmt::format("{} destroys the {} nexus.", *actor, team);
  if (full) return fmt::format("{} fully restores a nexus to {}.", *actor, team);
  // Destroying and full restoring are told to everyone above; smaller changes reach only the team
  // that the node belongs to. A local player without a team has an empty optional, which equals no
  // team.
  if (local_team == node_team)
    return o.hostile ? fmt::format("{} damages the {} nexus.", *actor, team)
                     : fmt::format("{} restores the {} nexus.", *actor, team);
  return std::nullopt;
}

void collect_hit_lines(ecs::MessageReader<sim::SpellHit> hits, ecs::Query<ecs::Entity, ecs::With<LocalPlayer>> local,
                       PlayerNames names, ecs::Res<LoadedContent> content, ecs::ResMut<ChatLog> log) {
  const auto me = local.single();
  if (!me) {
    // Drops the waiting hits, which would otherwise be told later as if they had just happened.
    hits.clear();
    return;
  }
  for (const sim::SpellHit& hit : hits.read()) {
    // Hits on things that are not players give no line. Without this, a caster would get past here
    // with a target that has no name.
    if (!names.get(hit.target)) continue;
    const auto line = hit_line(hit.attacker == *me, hit.target == *me, name_of(hit.attacker, names, content->content),
                               name_of(hit.target, names, content->content));
    if (line) log->push(*line);
  }
}

void collect_kill_lines(ecs::MessageReader<sim::PlayerKilled> kills, ecs::MessageReader<net::PlayerDeathCue> death_cues,
                        ecs::Query<ecs::Entity, ecs::With<netcode::Replicated>> replicated,
                        ecs::Query<ecs::Entity, ecs::With<LocalPlayer>> local, PlayerNames names,
                        ecs::Res<LoadedContent> content, ecs::ResMut<ChatLog> log) {
  // Both sources are drained into this list before the local player is looked up, so the early
  // return below leaves no deaths waiting.
  std::vector<sim::PlayerKilled> deaths;
  // Online a replicated player's death comes as the server's death cue instead, so it is told once.
  for (const sim::PlayerKilled& k : kills.read())
    if (!replicated.get(k.victim)) deaths.push_back(k);
  for (const net::PlayerDeathCue& cue : death_cues.read()) deaths.push_back(sim::PlayerKilled{cue.victim, cue.killer});
  const auto me = local.single();
  if (!me) return;
  for (const sim::PlayerKilled& k : deaths) {
    const Name victim = name_of(k.victim, names, content->content);
    const Name killer = k.killer ? name_of(*k.killer, names, content->content) : std::nullopt;
    // Comparing an empty killer with the local entity gives false, so a death without a killer is
    // not credited to the local player.
    const auto line = kill_line(k.victim == *me, k.killer == *me, k.killer.has_value(), victim, killer);
    if (line) log->push(*line);
  }
}

void collect_nexus_lines(ecs::MessageReader<sim::BiasOutcome> rolls,
                         ecs::Query<LocalTeamRow, ecs::With<LocalPlayer>> local, ecs::Query<const sim::BiasNode&> nodes,
                         PlayerNames names, ecs::Res<LoadedContent> content, ecs::ResMut<ChatLog> log) {
  const auto me = local.single();
  if (!me) {
    rolls.clear();
    return;
  }
  const std::optional<sim::Team> my_team = me->team ? std::optional(*me->team) : std::nullopt;
  for (const sim::BiasOutcome& o : rolls.read()) {
    // The roll carries only the node's id, so its team is looked up among the nodes. A roll whose
    // id matches none is skipped.
    std::optional<sim::Team> node_team;
    for (const sim::BiasNode& n : nodes)
      if (n.id == o.id) {
        node_team = n.team;
        break;
      }
    if (!node_team) continue;
    const auto line = nexus_line(o, *node_team, o.actor == me->entity, name_of(o.actor, names, content->content),
                                 my_team);
    if (line) log->push(*line);
  }
}

}  // namespace brindlemar::client
