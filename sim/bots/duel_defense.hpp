#pragma once
// Duel home defence: a duel bot whose own node has been worn down to 80 goes back to it and stays
// until the node is full again.
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "engine/base/math.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/duel.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::sim {

struct HomeDefenseEntry {
  engine::ecs::Entity node;
  Vec3 position{0.0f};  // the node's, refreshed every run
  std::uint8_t slot = 0;
  Team holder = Team::Red;
  Team team = Team::Red;
  friend bool operator==(const HomeDefenseEntry&, const HomeDefenseEntry&) = default;
};

// Resource: an entry exists for a bot exactly while it defends.
struct DuelHomeDefense {
  std::optional<DuelConfig> config;
  std::unordered_map<engine::ecs::Entity, HomeDefenseEntry> entries;

  const HomeDefenseEntry* find(engine::ecs::Entity bot) const {
    const auto it = entries.find(bot);
    return it == entries.end() ? nullptr : &it->second;
  }
};

namespace bots {

inline constexpr std::uint8_t kDefendAtOrBelow = 80;
inline constexpr std::uint8_t kDefendUntilAbove = 99;

using DefenseBots = engine::ecs::Query<engine::ecs::Entity, const Bot&, const Team&, const Health&, const DuelSlot*,
                                       engine::ecs::Has<Respawning>, engine::ecs::With<Player>>;
using DuelNodes = engine::ecs::Query<engine::ecs::Entity, const BiasNode&, const engine::scene::Transform&>;

void update_duel_home_defense(engine::ecs::Res<MapDef> map, std::optional<engine::ecs::Res<DuelConfig>> config,
                              std::optional<engine::ecs::Res<DuelPhase>> phase, engine::ecs::Res<MatchState> match,
                              DefenseBots bots, DuelNodes nodes, engine::ecs::ResMut<DuelHomeDefense> defense);

}  // namespace bots
}  // namespace brindlemar::sim
