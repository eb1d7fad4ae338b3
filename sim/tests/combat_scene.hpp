#pragma once
// A bare world for the hit and cast rules: RulesWorld plus the wall geometry, an optional arena, and
// ways to find what the rules spawned and to stand walls.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/nodes.hpp"
#include "sim/tests/rules_world.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim::testing {

inline constexpr float kDt = 0.016666668f;

struct CombatScene {
  RulesWorld rw;

  CombatScene() {
    rw.world.insert_resource(WallGeometry{});
    rw.world.insert_resource(MatchState{});
  }

  void arena(MapDef map) { rw.world.insert_resource(std::move(map)); }

  // Every entity with C, in ascending entity order.
  template <class C>
  std::vector<Entity> all_with() {
    std::vector<Entity> out;
    auto sys = engine::ecs::make_system([&out](engine::ecs::Query<Entity, With<C>> q) {
      for (const Entity e : q) out.push_back(e);
    });
    engine::ecs::run_system_once(rw.world, *sys);
    return out;
  }

  // A standing wall of length along x (turned by yaw), with its shape in WallGeometry.
  Entity wall(Vec3 foot, Vec3 size, float yaw = 0.0f, std::uint8_t element = 0, float health = 100.0f,
              Entity owner = Entity::PLACEHOLDER) {
    const ConjuredWall conjured{owner.to_bits(), 0, element, size.x, size.y, size.z, false};
    Transform at = Transform::from_translation(foot);
    at.rotation = glm::angleAxis(yaw, Vec3(0, 1, 0));
    const Entity e = rw.world.spawn(conjured, at, Health{health, health}, Lifetime{10.0f}, Team::Blue);
    rw.world.resource<WallGeometry>().shapes.push_back(WallShape::of(e, conjured, at));
    return e;
  }

  template <class C>
  C& get(Entity e) {
    return rw.get<C>(e);
  }
};

// Spawns `later` first, then `earlier` into a lower row, so storage order and entity order disagree.
template <class Later, class Earlier>
std::pair<Entity, Entity> spawn_reversed(engine::ecs::World& world, Later later, Earlier earlier) {
  const Entity hole = world.spawn_empty();
  const Entity second = later();
  world.despawn(hole);
  const Entity first = earlier();
  return {first, second};
}

// An 8 x 8 tile grid from the origin with the floor and ceiling of each tile given by (col, row), in
// world units.
inline MapDef grid_arena(const std::function<std::pair<float, float>(int, int)>& floor_and_top,
                         std::vector<TileCell> solid = {}) {
  MapDef map;
  map.grid = test::with_tile_heights(test::grid_from(test::open_rows(8, 8, std::move(solid))), [&](int c, int r) {
    const auto [floor, top] = floor_and_top(c, r);
    const auto units = [](float v) { return static_cast<std::int16_t>(v * 32.0f); };
    return HeightRecord{units(floor), top == test::kInf ? kOpenTop : units(top), 0};
  });
  return map;
}

}  // namespace brindlemar::sim::testing
