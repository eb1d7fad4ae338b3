#pragma once
// Conjured walls as the other modules see them: the boxes of the standing walls (rebuilt once per step
// for the bots and once for movement), the ray and clearance queries on them, where a new wall may
// stand, and the upkeep of live walls.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/num.hpp"
#include "engine/app/app.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::sim {

using engine::Vec3;

// What a wall ray met.
struct WallHit {
  engine::ecs::Entity entity;
  float distance = 0.0f;  // along the ray, never negative
  Vec3 normal{0.0f};      // world space, unit length or zero
  friend bool operator==(const WallHit&, const WallHit&) = default;
};

// Movement and path queries grow each wall by an actor's half extents and shrink the actor to a point.
inline constexpr Vec3 kActorWallGrowth{0.45f, 1.0f, 0.45f};

// One wall box, turned about the vertical axis only. Local x is its length, y its height, z its
// thickness.
struct WallShape {
  engine::ecs::Entity entity;
  Vec3 position{0.0f};      // foot point: x, floor height (bottom of the box), z
  float yaw = 0.0f;
  Vec3 half_extents{0.0f};  // half length, half height, half thickness

  // The box of a wall entity as its components describe it.
  static WallShape of(engine::ecs::Entity entity, const ConjuredWall& wall, const engine::scene::Transform& at);

  Vec3 centre() const { return position + Vec3(0.0f, half_extents.y, 0.0f); }
  // R(-yaw) (p - centre).
  Vec3 to_local(Vec3 p) const;
  // True when p lies strictly inside the box grown by `growth` and shrunk by `margin` on every axis.
  bool contains(Vec3 p, Vec3 growth, float margin) const;

  // The ray origin + t direction, 0 <= t <= max_distance, against the box grown by `growth`. An origin
  // inside the box hits at distance 0 with the normal opposite to the direction.
  std::optional<WallHit> ray(Vec3 origin, Vec3 direction, Vec3 growth, float max_distance) const;
  // As ray, except that a point resting on a face and not moving into the box does not hit, so an
  // actor can slide along a wall or step away from it.
  std::optional<WallHit> actor_ray(Vec3 origin, Vec3 direction, Vec3 growth, float max_distance) const;

  friend bool operator==(const WallShape&, const WallShape&) = default;
};

// Resource; refresh_geometry is its only writer. Queries take any list of shapes, so cast admission
// can run them on its working copy.
struct WallGeometry {
  std::vector<WallShape> shapes;  // ascending entity order
  std::uint64_t revision = 0;     // +1 each time `shapes` is replaced

  // The nearest hit (no growth) among the walls for which pass(shape) holds; equal distances go to
  // the smaller entity.
  template <class Filter>
  static std::optional<WallHit> ray(std::span<const WallShape> list, Vec3 origin, Vec3 direction,
                                    float max_distance, Filter&& pass);
  // Every wall counts.
  static std::optional<WallHit> ray(std::span<const WallShape> list, Vec3 origin, Vec3 direction,
                                    float max_distance);
  // Whether an actor may move in a straight line between two translations without entering a wall.
  // An actor caught inside a wall may walk out of it; feet at or above a wall's top at both ends pass.
  static bool movement_clear(std::span<const WallShape> list, Vec3 from, Vec3 to);
  // Whether a walking leg is free of walls and does not end inside one.
  static bool actor_edge_clear(std::span<const WallShape> list, Vec3 from, Vec3 to);

  std::optional<WallHit> ray(Vec3 origin, Vec3 direction, float max_distance) const {
    return ray(shapes, origin, direction, max_distance);
  }
  bool movement_clear(Vec3 from, Vec3 to) const { return movement_clear(shapes, from, to); }
  bool actor_edge_clear(Vec3 from, Vec3 to) const { return actor_edge_clear(shapes, from, to); }

  friend bool operator==(const WallGeometry&, const WallGeometry&) = default;
};

template <class Filter>
std::optional<WallHit> WallGeometry::ray(std::span<const WallShape> list, Vec3 origin, Vec3 direction,
                                         float max_distance, Filter&& pass) {
  std::optional<WallHit> best;
  for (const WallShape& shape : list) {
    if (!pass(shape)) continue;
    const auto hit = shape.ray(origin, direction, Vec3(0.0f), max_distance);
    if (!hit) continue;
    if (!best) {
      best = hit;
      continue;
    }
    const auto a = core::total_order_key(hit->distance);
    const auto b = core::total_order_key(best->distance);
    if (a < b || (a == b && hit->entity < best->entity)) best = hit;
  }
  return best;
}

// A conjured wall as hits and dismissals see it.
struct WallTarget {
  using Fields = engine::ecs::Fields<Entity, const ConjuredWall&, Health&>;
  Entity entity;
  const ConjuredWall& wall;
  Mut<Health> health;

  bool standing() const { return health.read().current >= 1.0f; }
};
using WallTargets = Query<WallTarget, Without<Player>>;

namespace walls {

// Where a wall of `spec` cast from `origin` (the caster's translation) looking along `facing` (any
// length) stands: its foot point on the floor, turned so its length runs across the facing. None when
// `spec` is out of bounds, the facing is vertical, the floor is missing or uneven, terrain or a
// wall is in the way, or the wall would overlap a standing one.
std::optional<Transform> placement(const MapDef* map, std::span<const WallShape> list, Vec3 origin, Vec3 facing,
                                   const WallSpec& spec);

// Rebuilds WallGeometry from the wall entities; marks it changed only when a shape changed.
void refresh_geometry(Query<Entity, const ConjuredWall&, const Transform&, const Health&, const Lifetime&> walls,
                      ResMut<WallGeometry> geometry, Local<std::vector<WallShape>> scratch);

// Removes broken and expired walls, hands walls of departed owners to no one, and weakens a wall the
// first time a living player is found inside it.
void wall_lifecycle(Query<Entity, ConjuredWall&, const Transform&, const Health&, Lifetime&, Without<Player>> walls,
                    Query<const Transform&, const Health&, With<Player>> players, Query<Entity> entities,
                    Commands commands);

}  // namespace walls
}  // namespace brindlemar::sim
