#pragma once
// Where effect instances stand: a new instance turned towards a horizontal heading, a child effect
// kept under the arena's ceiling, and the current place of an attached instance.
#include <optional>
#include <string_view>

#include "client/effects/nif_effect/instance.hpp"
#include "engine/ecs/world.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::client::nif_effect {

// A fresh instance whose authored heading points along (heading_x, 0, heading_z) and authored up
// along +Y; a degenerate authored frame counts as heading +X, up +Y; a degenerate heading faces -Z.
NifEffectInstance facing(EffectHandle effect, EffectAnchor anchor, float heading_x, float heading_z);

// origin moved `forward`, `up` and kept `height` under the lowest span's ceiling (1/32 units).
engine::Vec3 place_child(engine::Vec3 origin, const sim::TileGrid* grid, float heading_x, float heading_z,
                         float forward, float up, float height);

// The death or bounce effect of a spell at an impact: 5/32 back along the heading, lifted and kept
// under the ceiling by the child placement table.
engine::Vec3 child_fx_position(std::string_view spell, bool death, engine::Vec3 impact, const sim::TileGrid* grid,
                               float heading_x, float heading_z);

// An Attached instance's target translation + offset + origin; none for other anchors or a target
// without a transform.
std::optional<engine::Vec3> attached_origin(const NifEffectInstance& instance, const engine::ecs::World& world);

}  // namespace brindlemar::client::nif_effect
