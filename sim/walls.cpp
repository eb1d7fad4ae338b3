/*
 * Treats conjured walls as upright boxes turned only by a yaw, tests rays and actor legs against
 * them, decides where a new wall may stand and looks after the standing ones. refresh_geometry
 * turns the wall entities into a list of shapes, and the ray, clearance and placement functions
 * work on such a list. Each ray test moves the ray into the box's own axes, runs a slab test there
 * and turns the normal back. wall_lifecycle removes, orphans or weakens the entities themselves,
 * and the list follows at the next refresh.
 */
#include "sim/walls.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "core/vec.hpp"
#include "engine/base/log.hpp"
#include "sim/ecs.hpp"

namespace brindlemar::sim {
namespace {

using engine::Vec2;

constexpr float kParallel = 1e-8f;
// Shared by the inside test, the face test and the check of a wall's top, so that an actor
// standing exactly on a face counts as outside in all of them.
constexpr float kFaceTolerance = 1e-5f;
constexpr Vec3 kUp{0.0f, 1.0f, 0.0f};

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(engine::Quat q) { return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z); }
bool positive_finite(float v) { return v > 0.0f && std::isfinite(v); }

struct LocalHit {
  float distance;
  Vec3 normal;  // local axes
};

// Slab test of o + t d, 0 <= t <= max_distance, against the box of half extents e at the local origin.
// On equal entry distances the later axis names the face.
std::optional<LocalHit> slab_ray(Vec3 o, Vec3 d, Vec3 e, float max_distance) {
  // tmin and tmax bound the part of the ray inside the slabs seen so far, narrowed axis by axis.
  // For o.x = -5, d.x = 1 and e.x = 2 the slab is entered at 3 and left at 7, so tmin becomes 3
  // and the normal points to -x.
  float tmin = 0.0f;
  float tmax = max_distance;
  Vec3 normal(0.0f);
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) < kParallel) {
      // A point on the face plane counts as inside the slab.
      if (o[i] < -e[i] || o[i] > e[i]) return std::nullopt;
      continue;
    }
    const float t1 = (-e[i] - o[i]) / d[i];
    const float t2 = (e[i] - o[i]) / d[i];
    const float near = core::min_num(t1, t2);
    const float far = core::max_num(t1, t2);
    if (near >= tmin) {
      normal = Vec3(0.0f);
      normal[i] = -core::sign(d[i]);
      tmin = near;
    }
    tmax = core::min_num(tmax, far);
    if (tmin > tmax) return std::nullopt;
  }
  if (!(tmax >= 0.0f && tmin <= max_distance)) return std::nullopt;
  // No face crossed: the origin was inside.
  if (normal == Vec3(0.0f)) normal = -core::normalize_or_zero(d);
  return LocalHit{core::max_num(tmin, 0.0f), normal};
}

Vec3 length_axis(float yaw) { return core::rotate_y(Vec3(1.0f, 0.0f, 0.0f), yaw); }
Vec3 thickness_axis(float yaw) { return core::rotate_y(Vec3(0.0f, 0.0f, 1.0f), yaw); }

// Footprints separated along one of the four horizontal box axes; touching counts as separated.
bool footprints_apart(const WallShape& a, const WallShape& b) {
  // Two rectangles are apart exactly when one of their side directions separates them, so these
  // four axes are enough. Heights do not enter here: placement compares them before it calls this.
  const Vec3 axes[] = {length_axis(a.yaw), thickness_axis(a.yaw), length_axis(b.yaw), thickness_axis(b.yaw)};
  Vec3 d = b.centre() - a.centre();
  d.y = 0.0f;
  const auto reach = [](const WallShape& s, Vec3 axis) {
    return s.half_extents.x * std::fabs(glm::dot(length_axis(s.yaw), axis)) +
           s.half_extents.z * std::fabs(glm::dot(thickness_axis(s.yaw), axis));
  };
  for (Vec3 axis : axes)
    if (std::fabs(glm::dot(d, axis)) >= reach(a, axis) + reach(b, axis)) return true;
  return false;
}

// The sampling in flat_roofed_floor depends on these limits: a positive size gives at least one
// step, so nothing is divided by 0, and 32 by 4 caps the work at 129 x 17 samples.
bool spec_in_bounds(const WallSpec& s) {
  // Each comparison is false for NaN, so a non-finite field fails here too.
  return s.length > 0.0f && s.length <= 32.0f && s.height > 0.0f && s.height <= 16.0f && s.thickness > 0.0f &&
         s.thickness <= 4.0f && s.distance >= 0.0f && s.distance <= 32.0f && s.health >= 1.0f &&
         s.health <= 65535.0f && s.lifetime > 0.0f && s.lifetime <= 3600.0f;
}

// The floor under every sample of the footprint is level with `base` and roofed high enough.
bool flat_roofed_floor(const TileGrid& grid, Vec2 spot, float yaw, float base, const WallSpec& spec) {
  // Four steps per unit, both edges included: a length of 2 gives 8 steps and 9 samples, 0.25
  // apart, from -1 to 1.
  const auto n_length = core::sat_cast<std::uint32_t>(std::ceil(4.0f * spec.length));
  const auto n_thick = core::sat_cast<std::uint32_t>(std::ceil(4.0f * spec.thickness));
  for (std::uint32_t i = 0; i <= n_length; ++i) {
    for (std::uint32_t j = 0; j <= n_thick; ++j) {
      const Vec3 local{spec.length * (static_cast<float>(i) / static_cast<float>(n_length) - 0.5f), 0.0f,
                       spec.thickness * (static_cast<float>(j) / static_cast<float>(n_thick) - 0.5f)};
      const Vec3 offset = core::rotate_y(local, yaw);
      const auto s = grid.surface_at(Vec3(spot.x + offset.x, base + 0.001f, spot.y + offset.z));
      if (!s || !(s->top >= base + spec.height) || !(std::fabs(s->floor - base) <= 0.001f)) return false;
    }
  }
  return true;
}

}  // namespace

WallShape WallShape::of(Entity entity, const ConjuredWall& wall, const engine::scene::Transform& at) {
  return WallShape{entity, at.translation, core::yaw_of_quat(at.rotation),
                   Vec3(wall.length, wall.height, wall.thickness) / 2.0f};
}

Vec3 WallShape::to_local(Vec3 p) const { return core::rotate_y(p - centre(), -yaw); }

// A positive margin shrinks the box and the comparison is strict, so a point on the grown face, at
// 2.45 for a half length of 2, is not inside. A NaN coordinate is never inside.
bool WallShape::contains(Vec3 p, Vec3 growth, float margin) const {
  const Vec3 l = to_local(p);
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(l[i]) < half_extents[i] + growth[i] - margin)) return false;
  return true;
}

// Growing the box by an actor's half extents lets a single point stand for the whole actor.
// Turning keeps lengths, so the local distance is also the world distance, provided the direction
// is a unit vector.
std::optional<WallHit> WallShape::ray(Vec3 origin, Vec3 direction, Vec3 growth, float max_distance) const {
  const auto hit = slab_ray(to_local(origin), core::rotate_y(direction, -yaw), half_extents + growth, max_distance);
  if (!hit) return std::nullopt;
  return WallHit{entity, hit->distance, core::rotate_y(hit->normal, yaw)};
}

std::optional<WallHit> WallShape::actor_ray(Vec3 origin, Vec3 direction, Vec3 growth, float max_distance) const {
  const Vec3 o = to_local(origin);
  const Vec3 d = core::rotate_y(direction, -yaw);
  const Vec3 e = half_extents + growth;
  // A start on the plane of a face that moves along it or outwards cannot enter the box. With o.x
  // = -2 and e.x = 2, a d.x of -1 gives a product of 1 and returns; a d.x of 1 gives -1 and goes
  // on to the slab test.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(std::fabs(o[i]) - e[i]) <= kFaceTolerance && core::sign(o[i]) * d[i] >= -kFaceTolerance)
      return std::nullopt;
  const auto hit = slab_ray(o, d, e, max_distance);
  if (!hit) return std::nullopt;
  return WallHit{entity, hit->distance, core::rotate_y(hit->normal, yaw)};
}

std::optional<WallHit> WallGeometry::ray(std::span<const WallShape> list, Vec3 origin, Vec3 direction,
                                         float max_distance) {
  return ray(list, origin, direction, max_distance, [](const WallShape&) { return true; });
}

namespace {

enum class Leg : std::uint8_t { Movement, Walking };

bool actor_clear(std::span<const WallShape> list, Vec3 from, Vec3 to, Leg leg) {
  if (list.empty()) return true;
  // A position that is not a number cannot be shown to be clear of anything.
  if (!finite(from) || !finite(to)) {
    static bool warned = false;
    if (!warned) {
      warned = true;
      ENGINE_WARN("walls: a move between non-finite positions counts as blocked (logged once)");
    }
    return false;
  }
  const Vec3 dir = core::normalize_or_zero(to - from);
  const float length = glm::length(to - from);
  for (const WallShape& w : list) {
    const float top = w.position.y + 2.0f * w.half_extents.y - kFaceTolerance;
    // Positions are 1 above the feet. The leg is straight, so with both ends at or above the top
    // no point in between dips below it.
    const bool over = from.y - 1.0f >= top && to.y - 1.0f >= top;
    if (leg == Leg::Movement) {
      if (w.contains(from, kActorWallGrowth, kFaceTolerance)) continue;  // let it walk out
      if (over) continue;
    } else {
      if (over) continue;
      // A start inside needs no check of its own: actor_ray reports it as a hit at distance 0.
      if (w.contains(to, kActorWallGrowth, kFaceTolerance)) return false;
    }
    if (w.actor_ray(from, dir, kActorWallGrowth, length)) return false;
  }
  return true;
}

}  // namespace

bool WallGeometry::movement_clear(std::span<const WallShape> list, Vec3 from, Vec3 to) {
  return actor_clear(list, from, to, Leg::Movement);
}

bool WallGeometry::actor_edge_clear(std::span<const WallShape> list, Vec3 from, Vec3 to) {
  return actor_clear(list, from, to, Leg::Walking);
}

namespace walls {

std::optional<Transform> placement(const MapDef* map, std::span<const WallShape> list, Vec3 origin, Vec3 facing,
                                   const WallSpec& spec) {
  if (!spec_in_bounds(spec) || !finite(origin) || !finite(facing)) return std::nullopt;
  // Only the horizontal part of the facing counts, and f.y holds the world z. Looking straight up
  // or down leaves nothing and is refused.
  const Vec2 f = core::normalize_or_zero(Vec2(facing.x, facing.z));
  if (f == Vec2(0.0f)) return std::nullopt;
  const Vec2 spot(origin.x + spec.distance * f.x, origin.z + spec.distance * f.y);

  const TileGrid* grid = map && map->grid ? &*map->grid : nullptr;
  float base = 0.0f;
  if (grid) {
    const auto floor = grid->surface_at(Vec3(spot.x, origin.y - 1.0f, spot.y));
    if (!floor) return std::nullopt;
    base = floor->floor;
  }

  const float yaw = core::yaw_of_facing(Vec3(f.x, 0.0f, f.y));
  const WallShape wall{Entity::PLACEHOLDER, Vec3(spot.x, base, spot.y), yaw,
                       Vec3(spec.length, spec.height, spec.thickness) / 2.0f};

  const float top = base + spec.height;
  for (const WallShape& other : list) {
    const float other_top = other.position.y + 2.0f * other.half_extents.y;
    if (other.position.y >= top || base >= other_top) continue;  // stacked, never in conflict
    if (!footprints_apart(other, wall)) return std::nullopt;
  }

  // Sight goes to a point 1 above the floor at the spot. When distance is 0 and the origin is 1
  // above that floor, direction and reach are zero, and the wall ray then hits only a wall the
  // caster stands in.
  const Vec3 v = Vec3(spot.x, base + 1.0f, spot.y) - origin;
  const Vec3 u = core::normalize_or_zero(v);
  const float reach = glm::length(v);
  if (grid) {
    const auto impact = grid->ray_impact(origin, u, reach);
    if (impact && impact->distance < reach - 0.001f) return std::nullopt;
  }
  if (WallGeometry::ray(list, origin, u, reach)) return std::nullopt;

  if (grid) {
    const Vec3 centre = wall.centre();
    const Vec3 half_spine = length_axis(yaw) * wall.half_extents.x;
    if (!grid->analytic_motion_clear(centre - half_spine, centre + half_spine, spec.thickness / 2.0f,
                                     spec.height / 2.0f))
      return std::nullopt;
    if (!flat_roofed_floor(*grid, spot, yaw, base, spec)) return std::nullopt;
  }

  Transform at = Transform::from_translation(wall.position);
  // A turn about y only, so WallShape::of can read the same yaw back from this transform.
  at.rotation = glm::angleAxis(yaw, kUp);
  return at;
}

void refresh_geometry(Query<Entity, const ConjuredWall&, const Transform&, const Health&, const Lifetime&> walls,
                      ResMut<WallGeometry> geometry, Local<std::vector<WallShape>> scratch) {
  // Kept between runs, so its storage is reused. The swap below leaves the previous list in it,
  // which the clear removes.
  std::vector<WallShape>& list = *scratch;
  list.clear();
  for (auto [e, wall, at, health, life] : walls) {
    if (!(std::isfinite(health.current) && health.current >= 1.0f)) continue;
    if (!positive_finite(life.seconds)) continue;
    if (!finite(at.translation) || !finite(at.rotation)) continue;
    if (!positive_finite(wall.length) || !positive_finite(wall.height) || !positive_finite(wall.thickness)) continue;
    list.push_back(WallShape::of(e, wall, at));
  }
  // Looking goes through read(), and get_mut() is reached only with a new list. Shapes are
  // compared one by one in order, so this relies on the query giving unchanged walls in the same
  // order.
  if (list == geometry.read().shapes) return;  // readers wake only on a real change
  WallGeometry& g = geometry.get_mut();
  g.shapes.swap(list);
  ++g.revision;
}

void wall_lifecycle(Query<Entity, ConjuredWall&, const Transform&, const Health&, Lifetime&, Without<Player>> walls,
                    Query<const Transform&, const Health&, With<Player>> players, Query<Entity> entities,
                    Commands commands) {
  for (auto [e, wall, at, health, life] : walls) {
    if (health.current < 1.0f || life.read().seconds <= 0.0f) {
      commands.entity(e).despawn();
      continue;
    }
    const Entity owner = Entity::from_bits(wall.read().owner);
    if (!owner.is_placeholder() && !entities.contains(owner)) wall->owner = Entity::PLACEHOLDER.to_bits();
    // Without this the lifetime would be cut to a quarter again in every run while a player stands
    // inside.
    if (wall.read().weakened) continue;
    const WallShape box = WallShape::of(e, wall.read(), at);
    for (auto [player_at, player_health] : players) {
      if (!(player_health.current > 0.0f)) continue;
      // The growth and tolerance are those of the movement check, so a player leaning on a face
      // does not count as inside.
      if (!box.contains(player_at.translation, kActorWallGrowth, kFaceTolerance)) continue;
      life->seconds *= 0.25f;
      wall->weakened = true;
      break;
    }
  }
}

}  // namespace walls
}  // namespace brindlemar::sim
