#pragma once
// Where a player may stand at match start: on ground that holds an actor with headroom, clear of solid
// geometry, about 4 units from every player placed before it, and walkable to and from its team's
// spawn site. Pure functions of the map.
#include <optional>
#include <span>

#include "engine/base/math.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::avatar_spawn {

// `p` settled onto the floor of its column (an actor's centre, 1 above the floor), or none without a
// floor, without 2 units of headroom or inside solid geometry.
std::optional<engine::Vec3> grounded(const sim::TileGrid& grid, engine::Vec3 p);

// The place for a player of `team` that wishes to stand at `desired`, given everyone placed so far:
// the wish itself if it passes, else the passing spot nearest to it within 12 units of the team's
// grounded spawn site (ties to the smaller x, then z). None when nothing passes. On a flat arena the
// wish is taken or refused as it is.
std::optional<engine::Vec3> place_avatar(const sim::MapDef& map, sim::Team team, engine::Vec3 desired,
                                         std::span<const engine::Vec3> placed);

}  // namespace brindlemar::client::avatar_spawn
