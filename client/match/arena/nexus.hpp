#pragma once
// The Nexus of every team as the player sees it: a nexus model at each team's node position (with a
// glowing floor plate on the demo and duel arenas) and the pool markers, offline and online alike.
// The node and pool entities of the rules come from the match set-up; a team without a node has
// its nexus hidden while any node exists.
#include <optional>
#include <string>

#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "engine/scene/transform.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {

// Marks an entity that shows the team's nexus.
struct NexusVisual {
  sim::Team team = sim::Team::Red;
};

// Resource: nexus and pool marker models a developer run stages in place of the shipped ones, on the
// arena it names (the Temple or the Ruins).
struct StagedSiteModels {
  sim::MapId map = sim::MapId::VadarovoTemple;
  std::string nexus_scene;
  std::string pool_marker_scene;
};

namespace match_setup {

void spawn_nodes(engine::ecs::Commands commands, engine::ecs::Res<sim::MapDef> map,
                 std::optional<engine::ecs::Res<StagedSiteModels>> staged_models,
                 engine::ecs::Res<engine::asset::AssetServer> server,
                 engine::ecs::ResMut<engine::asset::Assets<engine::render::Mesh>> meshes,
                 engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials);

}  // namespace match_setup

void hide_nodeless_nexus(engine::ecs::Query<const sim::BiasNode&> nodes,
                         engine::ecs::Query<const NexusVisual&, engine::scene::Visibility&> visuals);

}  // namespace brindlemar::client
