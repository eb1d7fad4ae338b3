/*
 * Moves each thrown piece once per fixed step as a series of straight segments, one for each
 * impact within the step. step_debris works on copies of the transform and motion, and
 * tick_death_debris either writes them back or despawns the piece. Without a tile grid the plane y
 * = 0 stands in as the ground.
 */
#include "client/effects/vfx/debris.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
using engine::Vec3;

namespace {

// Where a moving piece meets the ground plane y = 0, if within `reach`. A piece already under it
// meets it at once with no normal, so it cannot bounce.
std::optional<sim::RayHit> ground_impact(Vec3 from, Vec3 u, float reach) {
  if (from.y < 0.0f) return sim::RayHit{sim::TerrainSurface::axis_face(Vec3(0.0f)), 0.0f};
  if (!(u.y < 0.0f)) return std::nullopt;
  // u has unit length, so this is world distance: from height 2 with u.y = -0.8 it is 2.5.
  const float distance = from.y / -u.y;
  if (!(distance <= reach)) return std::nullopt;
  return sim::RayHit{sim::TerrainSurface::axis_face(Vec3(0.0f, 1.0f, 0.0f)), distance};
}

}  // namespace

bool step_debris(engine::scene::Transform& at, DeathDebris& debris, float dt, float lifetime, const sim::TileGrid* grid) {
  // A piece about to expire moves only for the time it has left.
  float l = std::min(dt, std::max(lifetime, 0.0f));
  debris.velocity.y -= debris.gravity * l;
  bool alive = true;
  while (l > 0.0f) {
    const Vec3 d = debris.velocity * l;
    const float v = glm::length(d);
    // A piece at rest (no speed and no gravity) has nowhere to go this step.
    if (!(v > 0.0f)) break;
    const Vec3 u = d / v;
    const std::optional<sim::RayHit> hit = grid ? grid->ray_impact(at.translation, u, v) : ground_impact(at.translation, u, v);
    if (!hit) {
      at.translation += d;
      break;
    }
    at.translation += u * hit->distance;
    const Vec3 n = hit->surface.normal;
    if (!debris.bounces || debris.bounces_left == 0 || n == Vec3(0.0f)) {
      alive = false;
      break;
    }
    // Restitution scales the whole reflected velocity, not just the part along the normal.
    debris.velocity = hit->surface.reflect(debris.velocity) * debris.restitution;
    --debris.bounces_left;
    // Lifts the piece off the surface so the next segment does not start in contact with it.
    at.translation += 0.001f * glm::normalize(n);
    // Keeps the unused share of the step: a hit 3 units into a 4 unit path leaves a quarter.
    l *= std::max(1.0f - hit->distance / v, 0.0f);
  }
  if (alive && debris.velocity != Vec3(0.0f)) at.look_at(at.translation + debris.velocity);
  return alive;
}

void tick_death_debris(ecs::Commands commands, ecs::Res<engine::app::Time<engine::app::Fixed>> time,
                       ecs::Res<sim::MapDef> map, ecs::Query<DebrisPiece> pieces) {
  const float dt = time->timestep_secs();
  const sim::TileGrid* grid = map->grid ? &*map->grid : nullptr;
  for (auto p : pieces) {
    engine::scene::Transform at = p.transform.read();
    DeathDebris debris = p.debris.read();
    const bool alive = step_debris(at, debris, dt, p.lifetime.seconds, grid);
    if (!alive) {
      commands.entity(p.entity).despawn();
      continue;
    }
    // Written only on a change, so a resting piece's transform stays untouched.
    if (at != p.transform.read()) *p.transform = at;
    *p.debris = debris;
  }
}

}  // namespace brindlemar::client::vfx
