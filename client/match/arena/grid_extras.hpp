#pragma once
// What a grid arena shows beyond its model, following the tile grid: glowing overlays on the "~" and
// "!" tiles, torches beside walls near given sites, and a marker model at every pool. Presentation
// only; everything is scoped to the match.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/app/time.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "engine/scene/scene.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

// An indexed triangle mesh built quad by quad.
struct MeshBuilder {
  std::vector<engine::Vec3> positions;
  std::vector<engine::Vec3> normals;
  std::vector<engine::Vec2> uvs;
  std::vector<std::uint32_t> indices;

  // A horizontal quad facing up; its texture repeats every 4 world units wherever it lies.
  void top_quad(float x0, float z0, float x1, float z1, float y);
  engine::render::Mesh build() &&;
};

// A torch's point light, with its flicker phase in radians.
struct Torch {
  float phase = 0.0f;
};

// On the scene root of a pool's marker model.
struct PoolModel {};

// ---- tile overlays

// One quad per tile carrying `flag`, lifted `lift` above the tile's floor, rows outer, columns inner.
// A marked tile without an open column is a broken invariant of the arena data.
MeshBuilder tile_overlay(const sim::TileGrid& grid, std::uint8_t flag, float lift);

void spawn_tile_overlays(engine::ecs::Commands& commands, const sim::TileGrid& grid,
                         engine::asset::Assets<engine::render::Mesh>& meshes,
                         engine::asset::Assets<engine::render::StandardMaterial>& materials);

// ---- torches

inline constexpr float kTorchIntensity = 35000.0f;

// Where the torch of a site stands, on its floor: beside the first blocked neighbour of the open tile
// nearest the site (within four tiles). None, with a warning, when the site has no open tile near it;
// none, silently, when the torch would stand on a node.
std::optional<engine::Vec3> torch_spot(const sim::TileGrid& grid, std::span<const engine::Vec3> nodes,
                                       engine::Vec2 site);

// The torches of the sites, in order; a skipped site keeps its place in the flicker phases.
void spawn_torches(engine::ecs::Commands& commands, const sim::MapDef& map, std::span<const engine::Vec2> sites,
                   engine::asset::Assets<engine::render::Mesh>& meshes,
                   engine::asset::Assets<engine::render::StandardMaterial>& materials);

// Between 26600 and 35000, from the clock and the torch's phase.
float torch_intensity(float seconds, float phase);

void flicker_torches(engine::ecs::Res<engine::app::Time<>> time,
                     engine::ecs::Query<engine::render::PointLight&, const Torch&> torches);

// ---- pool markers

// A marker model at every pool of the map, on a glowing floor plate except on the glacier.
// `staged_model` replaces the marker (without a plate) on the temple and the ruins only.
void spawn_pool_markers(engine::ecs::Commands& commands, engine::asset::Assets<engine::render::Mesh>& meshes,
                        engine::asset::Assets<engine::render::StandardMaterial>& materials,
                        const engine::asset::AssetServer& server, const sim::MapDef& map,
                        std::optional<std::string_view> staged_model);

// Observer: a pool model's "TEAM_Pool_" materials turn orange once it is instanced.
void attach_pool_materials(
    engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready, engine::ecs::Query<const PoolModel&> pools,
    engine::ecs::Query<const engine::ecs::Children&> children,
    engine::ecs::Query<engine::scene::MeshMaterial3d&, const engine::scene::GltfMaterialName&> meshes,
    engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials);

}  // namespace brindlemar::client
