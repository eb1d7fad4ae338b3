#pragma once
// What the player sees of the arena: the sun, then the flat demo ground and walls, or the arena's
// model scene with its props, tile overlays and torches.
#include <string_view>
#include <vector>

#include "client/base/dev_assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

namespace match_setup {

// The model scene of an arena with a grid ("models/...glb#Scene0"); empty for the demo and duel
// arenas, which are built otherwise.
std::string_view arena_scene_path(sim::MapId id);

// Where the arena's torches go (x, z), in the order their flicker phases count.
std::vector<engine::Vec2> torch_sites(const sim::MapDef& map);

// Where the arena's levitator props stand.
std::vector<engine::Vec3> levitator_sites(sim::MapId id);

void setup_arena(engine::ecs::Commands commands, engine::ecs::Res<sim::MapDef> map,
                 engine::ecs::Res<engine::asset::AssetServer> server, engine::ecs::Res<DevAssets> dev,
                 engine::ecs::ResMut<engine::asset::Assets<engine::render::Mesh>> meshes,
                 engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials);

}  // namespace match_setup

namespace duel_greybox {

// The duel arena's floor and solid tiles as one mesh: a slab with its top at 0 over the whole grid
// and a block 4 high on every solid tile, each part in its own grey.
engine::render::Mesh grid_mesh(const sim::TileGrid& grid);

// The duel arena, scoped to the match: its promoted model as a scene root at the origin, or, when
// the asset root holds no such model, the grey-box of its grid.
engine::ecs::Entity spawn(engine::ecs::Commands& commands, const engine::asset::AssetServer& server,
                          const sim::MapDef& map, engine::asset::Assets<engine::render::Mesh>& meshes,
                          engine::asset::Assets<engine::render::StandardMaterial>& materials);

}  // namespace duel_greybox

}  // namespace brindlemar::client
