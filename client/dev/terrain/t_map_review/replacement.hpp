#pragma once
// The admitted candidate's scene takes the place of the shipped terrain scene as match set-up spawns
// it, exactly once per match on the candidate's arena; anything else stops the program.
#include <optional>

#include "client/dev/terrain/t_map_review/review.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::t_map_review {

struct TerrainRoot {
  using Fields = engine::ecs::Fields<engine::scene::SceneRoot&, const engine::scene::SceneInstance*>;
  engine::ecs::Mut<engine::scene::SceneRoot> root;
  const engine::scene::SceneInstance* instance;  // null until the scene is instanced
};

void replace_terrain(engine::ecs::Trigger<engine::ecs::OnAdd, engine::scene::SceneRoot> added,
                     engine::ecs::Res<engine::asset::AssetServer> server, engine::ecs::Res<sim::MapDef> map,
                     engine::ecs::ResMut<TMapReview> review, engine::ecs::Query<TerrainRoot> roots);

void verify_terrain_replacement(std::optional<engine::ecs::Res<TMapReview>> review,
                                engine::ecs::Res<sim::MapDef> map);

}  // namespace brindlemar::client::t_map_review
