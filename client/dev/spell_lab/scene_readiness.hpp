#pragma once
// Whether every scene root's scene is loaded with its dependencies and spawned; no roots is ready.
// The bounded reviews start their clocks only after two such frames in a row.
#include "engine/asset/server.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::spell_lab {

struct SceneRootRow {
  using Fields = engine::ecs::Fields<const engine::scene::SceneRoot&, const engine::scene::SceneInstance*>;
  const engine::scene::SceneRoot& root;
  const engine::scene::SceneInstance* instance;
};

inline bool scenes_ready(engine::ecs::World& world) {
  const auto* server = world.resource_ptr<engine::asset::AssetServer>();
  const auto* spawner = world.resource_ptr<engine::scene::SceneSpawner>();
  for (auto row : engine::ecs::query<SceneRootRow>(world))
    if (!server || !spawner || !server->is_loaded_with_dependencies(row.root.scene) || !row.instance ||
        !spawner->instance_is_ready(row.instance->id))
      return false;
  return true;
}

}  // namespace brindlemar::client::spell_lab
