/*
 * Places torches near the requested sites and makes their lights flicker. spawn_torches asks
 * torch_spot for a position per site, skips those that get none, and spawns a stick, a flame and a
 * point light as separate entities. Each light carries a Torch with its own phase, from which
 * flicker_torches later sets the intensity through torch_intensity.
 */
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

#include "client/base/app_state.hpp"
#include "client/match/arena/grid_extras.hpp"
#include "engine/app/state.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "engine/render/primitives.hpp"

namespace brindlemar::client {

using namespace engine;

// Finds the passable tile nearest to the site, at most four tiles away in each direction, and
// returns a point on its floor. It returns nothing if the site is outside the grid, no such tile
// exists, or the result is too close to a node.
std::optional<Vec3> torch_spot(const sim::TileGrid& grid, std::span<const Vec3> nodes, Vec2 site) {
  const Vec2 origin = grid.origin();
  // Tiles are 2 units wide. floor matters left of the origin: an offset of -0.5 gives column -1,
  // which is outside, where a plain cast would give column 0.
  const auto col = static_cast<std::int32_t>(std::floor((site.x - origin.x) / 2.0f));
  const auto row = static_cast<std::int32_t>(std::floor((site.y - origin.y) / 2.0f));
  const bool inside = col >= 0 && row >= 0 && col < grid.width() && row < grid.height();

  std::optional<std::array<std::int32_t, 2>> open;
  float best = std::numeric_limits<float>::infinity();
  if (inside)
    for (std::int32_t dr = -4; dr <= 4; ++dr)
      for (std::int32_t dc = -4; dc <= 4; ++dc) {
        if (!grid.passable(col + dc, row + dr)) continue;
        const Vec3 c = grid.tile_center(col + dc, row + dr);
        const float d = (c.x - site.x) * (c.x - site.x) + (c.z - site.y) * (c.z - site.y);
        // Squared distances are enough for comparing. The strict test keeps the first of equally
        // near tiles, in row and then column order, so the choice is repeatable.
        if (d < best) {
          best = d;
          open = std::array{col + dc, row + dr};
        }
      }
  if (!open) {
    ENGINE_WARN("grid arena: torch site ({}, {}) has no nearby open tile; skipped", site.x, site.y);
    return std::nullopt;
  }

  const auto [oc, orow] = *open;
  const Vec3 centre = grid.tile_center(oc, orow);
  Vec3 at(centre.x, centre.y - 1.0f, centre.z);
  // Against the first wall found, so the torch stands beside it rather than in the open.
  struct Push {
    std::int32_t dc, dr;
    float dx, dz;
  };
  // Checks +x, -x, +z, -z and stops at the first blocked neighbour, so in a corner the torch moves
  // along one axis only. The tile edge is 1 unit from the centre, so a push of 0.65 leaves 0.35 to
  // it. With no blocked neighbour the torch stays in the middle.
  for (const Push p : {Push{1, 0, 0.65f, 0}, Push{-1, 0, -0.65f, 0}, Push{0, 1, 0, 0.65f}, Push{0, -1, 0, -0.65f}})
    if (!grid.passable(oc + p.dc, orow + p.dr)) {
      at.x += p.dx;
      at.z += p.dz;
      break;
    }
  // Tested after the push, since that can bring the torch nearer to a node. A torch within 1 unit,
  // measured flat, is dropped.
  for (const Vec3& n : nodes)
    if ((at.x - n.x) * (at.x - n.x) + (at.z - n.z) * (at.z - n.z) <= 1.0f) return std::nullopt;
  return at;
}

void spawn_torches(ecs::Commands& commands, const sim::MapDef& map, std::span<const Vec2> sites,
                   asset::Assets<render::Mesh>& meshes, asset::Assets<render::StandardMaterial>& materials) {
  if (!map.grid) return;
  render::StandardMaterial stick_material;
  stick_material.base_color = render::Color::srgb(0.12f, 0.1f, 0.09f);
  stick_material.perceptual_roughness = 0.95f;
  render::StandardMaterial flame_material;
  flame_material.base_color = render::Color::srgb(1.0f, 0.6f, 0.22f);
  const Vec4 glow = render::Color::srgb(1.0f, 0.7f, 0.3f).to_linear() * 8.0f;
  flame_material.emissive = render::Color::linear_rgba(glow.r, glow.g, glow.b, 1.0f);
  auto flame_mesh = render::icosphere(0.18f, 2);
  if (!flame_mesh) fatal_invariant("valid icosphere");
  // Meshes and materials are added once and their handles shared by all torches.
  const auto stick = meshes.add(render::cylinder(0.07f, 1.1f, 32, 1));
  const auto flame = meshes.add(std::move(*flame_mesh));
  const auto stick_look = materials.add(stick_material);
  const auto flame_look = materials.add(flame_material);

  const app::StateScoped<AppState> in_match{AppState::InGame};
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const auto at = torch_spot(*map.grid, map.nodes, sites[i]);
    if (!at) continue;
    commands.spawn(render::Mesh3d{stick}, render::MeshMaterial3d<>{stick_look},
                   scene::Transform::from_xyz(at->x, at->y + 1.1f, at->z), in_match);
    commands.spawn(render::Mesh3d{flame}, render::MeshMaterial3d<>{flame_look},
                   scene::Transform::from_xyz(at->x, at->y + 2.35f, at->z), in_match);
    render::PointLight light;
    light.color = render::Color::srgb(1.0f, 0.62f, 0.28f);
    light.intensity = kTorchIntensity;
    light.range = 11.0f;
    light.radius = 0.0f;
    light.shadows_enabled = false;
    // The phase comes from the site's index, skipped sites included, so dropping one does not
    // shift the flicker of the rest: the third site has phase 3.4 either way.
    commands.spawn(light, Torch{static_cast<float>(i) * 1.7f}, scene::Transform::from_xyz(at->x, at->y + 2.6f, at->z),
                   in_match);
  }
}

// The two sine weights add up to 1, so the factor stays between 0.76 and 1 and the light never
// exceeds kTorchIntensity. With time and phase both 0 it is 0.88.
float torch_intensity(float t, float phase) {
  return (0.88f + 0.12f * (0.6f * std::sin(7.3f * t + phase) + 0.4f * std::sin(13.1f * t + 1.7f * phase))) *
         kTorchIntensity;
}

// Computes the intensity afresh from elapsed time instead of adjusting the last value, so no error
// builds up and the frame rate does not alter the pattern.
void flicker_torches(ecs::Res<app::Time<>> time, ecs::Query<render::PointLight&, const Torch&> torches) {
  const float t = time->elapsed_secs();
  for (auto [light, torch] : torches) light->intensity = torch_intensity(t, torch.phase);
}

}  // namespace brindlemar::client
