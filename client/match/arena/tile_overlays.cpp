/*
 * Lays glowing quads just above the floor of marked tiles, one mesh for each kind of mark.
 * spawn_tile_overlays goes through its passes; for each, tile_overlay scans the grid and collects
 * quads in a MeshBuilder, which is then consumed to make the mesh. The spawned entities are scoped
 * to AppState::InGame, so they go when that state ends.
 */
#include "client/base/app_state.hpp"
#include "client/match/arena/grid_extras.hpp"
#include "engine/app/state.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client {

using namespace engine;

// Expects x0 < x1 and z0 < z1; the corner order then makes both triangles face up, matching the
// normals. UVs come from world position, so the texture repeats every 4 units and runs on across
// neighbouring tiles.
void MeshBuilder::top_quad(float x0, float z0, float x1, float z1, float y) {
  // Taken before the corners are added, so it is the index of the first one: the second quad uses
  // 4, 5, 6 and 4, 6, 7.
  const auto n = static_cast<std::uint32_t>(positions.size());
  for (const Vec2 c : {Vec2(x0, z0), Vec2(x0, z1), Vec2(x1, z1), Vec2(x1, z0)}) {
    positions.emplace_back(c.x, y, c.y);
    normals.emplace_back(0.0f, 1.0f, 0.0f);
    uvs.push_back(c * 0.25f);
  }
  indices.insert(indices.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
}

// Callable on an rvalue only, because it moves the arrays out and leaves the builder spent.
render::Mesh MeshBuilder::build() && {
  render::Mesh mesh;
  mesh.positions = std::move(positions);
  mesh.normals = std::move(normals);
  mesh.uv0 = std::move(uvs);
  mesh.indices = std::move(indices);
  mesh.wide_indices = true;
  return mesh;
}

MeshBuilder tile_overlay(const sim::TileGrid& grid, std::uint8_t flag, float lift) {
  MeshBuilder b;
  const auto tiles = grid.tiles();
  for (std::int32_t row = 0; row < grid.height(); ++row)
    for (std::int32_t col = 0; col < grid.width(); ++col) {
      if ((tiles[static_cast<std::size_t>(row) * grid.width() + static_cast<std::size_t>(col)] & flag) == 0) continue;
      const Vec3 c = grid.tile_center(col, row);
      const auto column = grid.column_intervals(Vec3(c.x, 0.0f, c.z));
      // Guards the front() below, which needs at least one interval.
      if (column.empty()) fatal_invariant("grid arena: a marked tile has no open column at its centre");
      b.top_quad(c.x - 1.0f, c.z - 1.0f, c.x + 1.0f, c.z + 1.0f, column.front().floor + lift);
    }
  return b;
}

void spawn_tile_overlays(ecs::Commands& commands, const sim::TileGrid& grid, asset::Assets<render::Mesh>& meshes,
                         asset::Assets<render::StandardMaterial>& materials) {
  struct Pass {
    std::uint8_t flag;
    float lift;
    render::Color base;
    render::Color glow;
    float glow_scale;
    float roughness;
  };
  // The lifts keep the quads off the floor and apart from each other: on a tile with both marks,
  // the second lies 0.04 above the first.
  const Pass passes[] = {
      {sim::kTileMarkTilde, 0.04f, render::Color::srgb(0.03f, 0.17f, 0.22f), render::Color::srgb(0.08f, 0.5f, 0.6f),
       0.5f, 0.1f},
      {sim::kTileMarkBang, 0.08f, render::Color::srgb(0.25f, 0.08f, 0.02f), render::Color::srgb(1.0f, 0.42f, 0.1f),
       6.0f, 0.7f},
  };
  for (const Pass& p : passes) {
    MeshBuilder quads = tile_overlay(grid, p.flag, p.lift);
    if (quads.indices.empty()) continue;
    render::StandardMaterial m;
    m.base_color = p.base;
    // The scaling also multiplies alpha, so the colour is rebuilt below with alpha 1.
    const Vec4 g = p.glow.to_linear() * p.glow_scale;
    m.emissive = render::Color::linear_rgba(g.r, g.g, g.b, 1.0f);
    m.perceptual_roughness = p.roughness;
    commands.spawn(render::Mesh3d{meshes.add(std::move(quads).build())}, render::MeshMaterial3d<>{materials.add(m)},
                   scene::Transform{}, app::StateScoped<AppState>{AppState::InGame});
  }
}

}  // namespace brindlemar::client
