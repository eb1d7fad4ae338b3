/*
 * Keeps one entry for each duel bot that has gone back to defend its own node. A changed map or
 * config empties the entries, and a run outside a running duel on a duel arena leaves none behind.
 * Otherwise the run first drops the entries that no longer hold and refreshes the node position in
 * the rest, then adds entries for living, seated bots whose node is worn down. choose_destination
 * looks a bot up here before it considers enemy nodes.
 */
#include "sim/bots/duel_defense.hpp"
#include "sim/map/arena_traits.hpp"

#include <cmath>

namespace brindlemar::sim::bots {

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void update_duel_home_defense(engine::ecs::Res<MapDef> map, std::optional<engine::ecs::Res<DuelConfig>> config,
                              std::optional<engine::ecs::Res<DuelPhase>> phase, engine::ecs::Res<MatchState> match,
                              DefenseBots bots, DuelNodes nodes, engine::ecs::ResMut<DuelHomeDefense> defense_m) {
  const std::optional<DuelConfig> current = config ? std::optional<DuelConfig>(**config) : std::nullopt;
  if (map.is_changed() || defense_m.read().config != current) {
    DuelHomeDefense& d = defense_m.get_mut();
    d.entries.clear();
    d.config = current;
  }
  if (!current) {
    if (!defense_m.read().entries.empty()) defense_m.get_mut().entries.clear();
    return;
  }
  const DuelConfig& cfg = *current;
  if (!is_duel_arena(map->id) || !phase || (*phase)->value != DuelPhase::Running || !is_duel_arena(cfg.map) ||
      match->ended()) {
    if (!defense_m.read().entries.empty()) defense_m.get_mut().entries.clear();
    return;
  }
  DuelHomeDefense& defense = defense_m.get_mut();

  // The seat is checked against the slot count before seat_team is asked about it, and a null slot
  // fails.
  auto seated = [&](Team team, const DuelSlot* slot) {
    return slot && slot->seat < cfg.slots && seat_team(cfg, slot->seat) == team;
  };

  // Returns true when the entry must go; otherwise it also refreshes the entry's position. The
  // seated test has to come before slot is dereferenced.
  auto stale = [&](engine::ecs::Entity bot_entity, HomeDefenseEntry& entry) {
    const auto row = bots.get(bot_entity);
    if (!row) return true;
    const auto& [e, bot, team, health, slot, dead] = *row;
    if (bot.home_guard || dead || !(health.current > 0.0f) || !seated(team, slot)) return true;
    if (slot->seat != entry.slot || team != entry.team) return true;
    const auto node = nodes.get(entry.node);
    if (!node) return true;
    const auto& [ne, n, at] = *node;
    // Defence starts at 80 or below but ends only above 99: at 85 a present defender stays, while
    // no new one is called.
    if (n.id != static_cast<std::uint8_t>(team) || n.team != entry.holder || n.bias > kDefendUntilAbove ||
        !finite(at.translation))
      return true;
    entry.position = at.translation;
    return false;
  };
  for (auto it = defense.entries.begin(); it != defense.entries.end();) {
    if (stale(it->first, it->second)) it = defense.entries.erase(it);
    else ++it;
  }

  for (auto [e, bot, team, health, slot, dead] : bots) {
    if (bot.home_guard || dead || !(health.current > 0.0f) || !seated(team, slot)) continue;
    if (defense.entries.contains(e)) continue;
    struct OwnNode {
      Entity entity;
      BiasNode node;
      Vec3 at{0.0f};
    };
    std::optional<OwnNode> own;
    for (auto [ne, n, at] : nodes) {
      if (n.id != static_cast<std::uint8_t>(team) || n.team != team || !finite(at.translation)) continue;
      // The lowest entity wins, so the pick does not depend on query order.
      if (!own || ne < own->entity) own = OwnNode{ne, n, at.translation};
    }
    if (!own || own->node.bias > kDefendAtOrBelow) continue;
    defense.entries.emplace(e, HomeDefenseEntry{own->entity, own->at, slot->seat, team, team});
  }
}

}  // namespace brindlemar::sim::bots
