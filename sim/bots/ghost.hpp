#pragma once
// ghost_return: walks dead bots back to a revival site of their side on the tiled arenas.
#include <optional>
#include <vector>

#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nav.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim::bots {

struct RevivalSite {
  Vec3 position{0.0f};
  float half_size = 0.0f;
  friend bool operator==(const RevivalSite&, const RevivalSite&) = default;
};

// The sites a dead actor of `team` may be revived at, in the order of the revival rule: its node
// while its side holds it, then each pool its side holds.
std::vector<RevivalSite> revival_sites(const MapDef& map, Team team, std::span<const Pool> pools);

// Half-open on both horizontal axes.
bool inside_site(Vec3 position, const RevivalSite& site);

struct GhostState {
  std::optional<NavGraph> graph;
  std::vector<BiasNode> nodes;
  std::vector<Pool> pools;
};

// A bot among the dead or respawning.
struct BotGhost {
  using Fields = engine::ecs::Fields<const Team&, const Transform&, const Velocity&, const MoveConfig&,
                                     const Respawning&, const Health&, MoveIntent&, CastIntent&, BiasIntent&, BotNav&>;
  const Team& team;
  const Transform& at;
  const Velocity& velocity;
  const MoveConfig& config;
  const Respawning& respawning;
  const Health& health;
  Mut<MoveIntent> move;
  Mut<CastIntent> cast;
  Mut<BiasIntent> bias;
  Mut<BotNav> nav;
};
using Ghosts = Query<BotGhost, With<Bot>, With<Player>>;

void ghost_return(Res<FixedTime> time, Res<MapDef> map, Res<WallGeometry> walls, Query<const BiasNode&> nodes,
                  Query<const Pool&> pools, Ghosts ghosts, Local<GhostState> state);

}  // namespace brindlemar::sim::bots
