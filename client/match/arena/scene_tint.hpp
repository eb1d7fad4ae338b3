#pragma once
// Team colours on spawned scenes: a scene root marked with a team gets its "TEAM_" materials in that
// team's colour (grey for a team out of the match) and its shrine parts in orange, once instanced.
#include <deque>
#include <optional>
#include <string_view>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/scene.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

// On a scene root whose team materials take the team's colour.
struct TintTeam {
  sim::Team team = sim::Team::Red;
};

// A copy of `material` in `color` that glows as strongly as the original: its emission is the colour
// in linear form times the original emission's brightest channel, so parts that did not glow still
// do not.
engine::render::StandardMaterial recolored(const engine::render::StandardMaterial& material,
                                           engine::render::Color color);

// Visits every descendant of `root`, breadth first.
template <typename F>
void for_each_descendant(engine::ecs::Query<const engine::ecs::Children&>& children, engine::ecs::Entity root,
                         F&& visit) {
  std::deque<engine::ecs::Entity> open{root};
  while (!open.empty()) {
    const engine::ecs::Entity e = open.front();
    open.pop_front();
    if (const engine::ecs::Children* kids = children.get(e))
      for (engine::ecs::Entity kid : *kids) {
        visit(kid);
        open.push_back(kid);
      }
  }
}

// Gives each descendant of `root` whose glTF material name starts with `prefix` a material of its own
// made by `make` from its current one (none when that is not loaded).
template <typename Make>
void remake_named_materials(
    engine::ecs::Query<const engine::ecs::Children&>& children,
    engine::ecs::Query<engine::scene::MeshMaterial3d&, const engine::scene::GltfMaterialName&>& meshes,
    engine::asset::Assets<engine::render::StandardMaterial>& materials, engine::ecs::Entity root,
    std::string_view prefix, Make&& make) {
  for_each_descendant(children, root, [&](engine::ecs::Entity e) {
    auto mesh = meshes.get(e);
    if (!mesh) return;
    auto& [material, name] = *mesh;
    if (!name.value.starts_with(prefix)) return;
    const std::optional<engine::render::StandardMaterial> made =
        make(materials.get(material.read().handle), std::string_view(name.value));
    if (made) material->handle = materials.add(*made);
  });
}

// Observer of instanced scenes.
void tint_scene_materials(
    engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready, engine::ecs::Query<const TintTeam&> tints,
    std::optional<engine::ecs::Res<sim::ActiveTeams>> active, engine::ecs::Query<const engine::ecs::Children&> children,
    engine::ecs::Query<engine::scene::MeshMaterial3d&, const engine::scene::GltfMaterialName&> meshes,
    engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials);

}  // namespace brindlemar::client
