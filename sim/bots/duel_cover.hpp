#pragma once
// Duel cover: a duel bot on its way to an enemy node that sees an enemy hides behind one of the duel
// arena's four pillars, and gives the spot up once it no longer hides it or once it has stood hidden
// there for a while, then goes on to the node.
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "engine/base/math.hpp"
#include "sim/bots.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/components.hpp"
#include "sim/duel.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nav.hpp"
#include "sim/nodes.hpp"
#include "sim/status.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim {

struct CoverSpot {
  std::uint8_t pillar = 0;
  Vec3 spot{0.0f};  // a standing point, floor + 1
  friend bool operator==(const CoverSpot&, const CoverSpot&) = default;
};

struct DuelCoverEntry {
  std::optional<CoverSpot> cover;  // none when no spot qualified or the spot was given up
  engine::ecs::Entity node;
  engine::ecs::Entity threat;
  Vec3 goal{0.0f};  // the node's position when the entry was made
  Team team = Team::Red;
  std::uint8_t slot = 0;
  std::optional<float> hidden_since;  // match seconds when the bot first stood hidden at the spot
  friend bool operator==(const DuelCoverEntry&, const DuelCoverEntry&) = default;
};

// Resource.
struct DuelCover {
  std::optional<DuelConfig> config;
  std::unordered_map<engine::ecs::Entity, DuelCoverEntry> entries;

  const DuelCoverEntry* find(engine::ecs::Entity bot) const {
    const auto it = entries.find(bot);
    return it == entries.end() ? nullptr : &it->second;
  }
};

namespace bots {

// The duel arena's pillars: x min, z min, x max, z max.
inline constexpr std::array<std::array<float, 4>, 4> kDuelPillars{{
    {-12.0f, -8.0f, -8.0f, -6.0f},
    {8.0f, -8.0f, 12.0f, -6.0f},
    {-12.0f, 6.0f, -8.0f, 8.0f},
    {8.0f, 6.0f, 12.0f, 8.0f},
}};

// A bot stands at its spot within this horizontal distance; only there must its own position be hidden.
inline constexpr float kDuelCoverAtSpot = 0.1f;
// Match seconds a bot stays hidden at its spot before it goes on to its node.
inline constexpr float kDuelCoverHoldSecs = 2.0f;

// Whether the pillar hides the point from the threat: rays at 0.4 and 0.8 above both must end on it.
bool duel_cover_shadow(const TileGrid& grid, std::size_t pillar, Vec3 threat, Vec3 point);

// Walking length of the planned route, or none without a usable one.
std::optional<float> duel_cover_route_length(const TileGrid& grid, NavGraph& graph, const WallGeometry& walls,
                                             Vec3 from, Vec3 to);

// The pillar spot hidden from the threat with the shortest detour, within 8 units of the direct route.
std::optional<CoverSpot> choose_duel_cover(const TileGrid& grid, NavGraph& graph, const WallGeometry& walls,
                                           Vec3 bot, Vec3 goal, Vec3 threat);

// A bot that may take cover.
struct CoverBot {
  using Fields = engine::ecs::Fields<Entity, const Bot&, const Team&, const Health&, const Transform&, const DuelSlot*,
                                     const StatusEffects*, Has<Respawning>, Has<Casting>>;
  Entity entity;
  const Bot& bot;
  const Team& team;
  const Health& health;
  const Transform& at;
  const DuelSlot* slot;
  const StatusEffects* effects;
  bool dead;
  bool casting;
};
using CoverBots = Query<CoverBot, With<Player>>;
using CoverEnemies = Query<Entity, const Team&, const Transform&, const Health&, With<Player>, Without<Respawning>>;

void update_duel_cover(Res<MapDef> map, std::optional<Res<DuelConfig>> config, std::optional<Res<DuelPhase>> phase,
                       Res<MatchState> match, Res<Difficulty> difficulty, Res<WallGeometry> walls,
                       Res<DuelHomeDefense> defense, CoverBots bots, CoverEnemies enemies, DuelNodes nodes,
                       ResMut<DuelCover> cover, Local<std::optional<NavGraph>> graph);

}  // namespace bots
}  // namespace brindlemar::sim
