// Conjured walls: ray and clearance queries, placement limits, the geometry refresh and wall upkeep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "core/vec.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/tests/sim_app.hpp"
#include "sim/walls.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using engine::Vec3;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// x from -2 to 2, y from 0 to 2, z from -0.5 to 0.5.
WallShape box(Entity e = Entity(1, 0), Vec3 foot = Vec3(0.0f), float yaw = 0.0f, Vec3 half = Vec3(2.0f, 1.0f, 0.5f)) {
  // The position is the middle of the wall's foot, so with the default half height of 1 the centre
  // lies at y = 1.
  return WallShape{e, foot, yaw, half};
}

void expect_near(Vec3 got, Vec3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

}  // namespace

TEST(WallShapeRay, SlabsEntriesAndInsideOrigins) {
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* name;
    WallShape shape;
    Vec3 origin, dir, growth;
    float max;
    std::optional<float> distance;
    Vec3 normal;
  };
  // The growth widens the box by 0.45 along x, so the face moves from -2 to -2.45 and the distance
  // drops from 3 to 2.55. In the tie row the ray starts 1 before the -x face and 1 below the
  // bottom, and reaches both planes after 1 / s. In the last row the half thickness of 0.5 lies
  // along x, giving 5 - 0.5 = 4.5.
  const Case cases[] = {
      {"enters the -x face", box(), {-5, 1, 0}, {1, 0, 0}, {}, 10.0f, 3.0f, {-1, 0, 0}},
      {"ends short of it", box(), {-5, 1, 0}, {1, 0, 0}, {}, 2.9f, std::nullopt, {}},
      {"reaches it exactly", box(), {-5, 1, 0}, {1, 0, 0}, {}, 3.0f, 3.0f, {-1, 0, 0}},
      {"points away", box(), {-5, 1, 0}, {-1, 0, 0}, {}, 10.0f, std::nullopt, {}},
      {"parallel above the top", box(), {-5, 3, 0}, {1, 0, 0}, {}, 10.0f, std::nullopt, {}},
      {"parallel on the top plane counts as inside", box(), {-5, 2, 0}, {1, 0, 0}, {}, 10.0f, 3.0f, {-1, 0, 0}},
      {"origin inside: distance 0, normal against the ray", box(), {0, 1, 0}, {0, 0, 1}, {}, 10.0f, 0.0f, {0, 0, -1}},
      {"zero direction inside", box(), {0, 1, 0}, {0, 0, 0}, {}, 10.0f, 0.0f, {0, 0, 0}},
      {"zero direction outside", box(), {-5, 1, 0}, {0, 0, 0}, {}, 10.0f, std::nullopt, {}},
      {"grown by an actor's half extents", box(), {-5, 1, 0}, {1, 0, 0}, kActorWallGrowth, 10.0f, 2.55f, {-1, 0, 0}},
      {"equal entries: the later axis names the face", box(), {-3, -1, 0}, {s, s, 0}, {}, 10.0f, 1.0f / s, {0, -1, 0}},
      {"turned a quarter: thickness faces the ray", box(Entity(1, 0), {}, kHalfPi), {-5, 1, 0}, {1, 0, 0}, {}, 10.0f,
       4.5f, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto hit = c.shape.ray(c.origin, c.dir, c.growth, c.max);
    ASSERT_EQ(hit.has_value(), c.distance.has_value()) << c.name;
    if (!hit) continue;
    EXPECT_EQ(hit->entity, c.shape.entity) << c.name;
    EXPECT_NEAR(hit->distance, *c.distance, 1e-5f) << c.name;
    expect_near(hit->normal, c.normal, c.name);
  }
}

// An actor pressed against a wall must be able to slide along it or step back, so a start on a
// face hits only when it heads inwards. The offset of 0.000004 lies within the face tolerance of
// 0.00001 and still counts as on the face.
TEST(WallShapeRay, ActorRayLetsAPointOnAFaceSlideOrLeave) {
  const WallShape w = box();
  const Vec3 on_face{-2.0f, 1.0f, 0.0f};
  struct Case {
    const char* name;
    Vec3 origin, dir;
    bool hits;
  };
  const Case cases[] = {
      {"along the face", on_face, {0, 0, 1}, false},
      {"away from the face", on_face, {-1, 0, 0}, false},
      {"into the face", on_face, {1, 0, 0}, true},
      {"within the tolerance outside, moving along", {-2.000004f, 1, 0}, {0, 0, 1}, false},
      {"from afar into the face", {-4, 1, 0}, {1, 0, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w.actor_ray(c.origin, c.dir, Vec3(0.0f), 10.0f).has_value(), c.hits) << c.name;
  }
  // A plain ray from the face into free space still reports the wall at distance 0.
  EXPECT_TRUE(w.ray(on_face, {-1, 0, 0}, Vec3(0.0f), 10.0f).has_value());
}

TEST(WallGeometryRay, NearestWallWithTiesToTheSmallerEntity) {
  EXPECT_FALSE(WallGeometry::ray({}, {-5, 1, 0}, {1, 0, 0}, 100.0f));
  // Both walls are entered at distance 3; the list is not in entity order.
  const WallShape upper = box(Entity(5, 0), {0, 0, 0.25f});
  // The two walls are shifted only along z, by 0.25 either way, so both still cover z = 0 and have
  // their -x face at -2.
  const WallShape lower = box(Entity(3, 0), {0, 0, -0.25f});
  // The smallest entity of the three, but entered only at 13, so distance has to be compared
  // before the entity.
  const WallShape far = box(Entity(1, 0), {10, 0, 0});
  const std::vector<WallShape> list{far, upper, lower};
  const auto hit = WallGeometry::ray(list, {-5, 1, 0}, {1, 0, 0}, 100.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entity, Entity(3, 0));
  EXPECT_EQ(hit->distance, 3.0f);
  const auto filtered =
      WallGeometry::ray(list, {-5, 1, 0}, {1, 0, 0}, 100.0f, [](const WallShape& s) { return s.entity != Entity(3, 0); });
  ASSERT_TRUE(filtered);
  EXPECT_EQ(filtered->entity, Entity(5, 0));
  const auto only_far =
      WallGeometry::ray(list, {-5, 1, 0}, {1, 0, 0}, 100.0f, [](const WallShape& s) { return s.entity == Entity(1, 0); });
  ASSERT_TRUE(only_far);
  EXPECT_EQ(only_far->distance, 13.0f);
}

TEST(WallGeometryClearance, MovementAndWalkingLegs) {
  EXPECT_TRUE(WallGeometry::movement_clear({}, {-4, 1, 0}, {4, 1, 0}));
  EXPECT_TRUE(WallGeometry::actor_edge_clear({}, {-4, 1, 0}, {4, 1, 0}));
  const std::vector<WallShape> list{box()};  // grown: x within 2.45, z within 0.95, top at 2
  struct Case {
    const char* name;
    Vec3 from, to;
    // Two rules for the same leg: movement ignores a wall the actor already stands in, so that it
    // can walk out, while walking accepts neither end inside a wall.
    bool movement, walking;
  };
  // Feet are 1 below the position: at y = 3 they are level with the top at 2 and pass, at 2.9 they
  // are at 1.9 and the wall blocks. At x = -2.45 the actor stands on the grown face, where only
  // the step inwards is blocked.
  const Case cases[] = {
      {"straight through", {-4, 1, 0}, {4, 1, 0}, false, false},
      {"stops short", {-4, 1, 0}, {-3, 1, 0}, true, true},
      {"out of a wall it stands in", {0, 1, 0}, {0, 1, 3}, true, false},
      {"inside the whole way: the leg ends inside", {0, 1, 0}, {0.5f, 1, 0}, true, false},
      {"feet at the top at both ends pass over", {-4, 3, 0}, {4, 3, 0}, true, true},
      {"feet below the top at one end", {-4, 2.9f, 0}, {4, 3, 0}, false, false},
      {"sliding along the grown face", {-2.45f, 1, -3}, {-2.45f, 1, 3}, true, true},
      {"stepping away from the face", {-2.45f, 1, 0}, {-4, 1, 0}, true, true},
      {"stepping into the face", {-2.45f, 1, 0}, {-2, 1, 0}, false, false},
      {"standing still on the face", {-2.45f, 1, 0}, {-2.45f, 1, 0}, true, true},
      {"a position that is not a number", {kNaN, 1, 0}, {4, 1, 0}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WallGeometry::movement_clear(list, c.from, c.to), c.movement) << c.name;
    EXPECT_EQ(WallGeometry::actor_edge_clear(list, c.from, c.to), c.walking) << c.name;
  }
}

namespace {

// The defaults lie inside the placement limits, so a case changes just the field it is about.
// Health is fixed at 100 and lifetime at 10.
WallSpec spec(float length = 4.0f, float height = 2.0f, float thickness = 1.0f, float distance = 3.0f) {
  return WallSpec{length, height, thickness, distance, 100.0f, 10.0f};
}

}  // namespace

TEST(WallPlacement, LimitsAndStandingWallsOnAFlatArena) {
  const Vec3 caster{0, 1, 0};
  const Vec3 ahead{0, 0, -1};
  // A new wall needs at least 1 health, the same threshold below which a standing wall drops out
  // of the geometry list.
  WallSpec half_health = spec();
  half_health.health = 0.5f;
  WallSpec long_life = spec();
  long_life.lifetime = 3600.5f;
  WallSpec max_life = spec();
  max_life.lifetime = 3600.0f;
  WallSpec nan_height = spec();
  nan_height.height = kNaN;
  struct Case {
    const char* name;
    std::vector<WallShape> walls;
    Vec3 facing;
    WallSpec spec;
    std::optional<Vec3> foot;
  };
  // Both walls are 4 long, so at 4 apart the half lengths 2 + 2 just touch and at 3.9 they
  // overlap. The turned wall has its half thickness of 0.5 along x: at 2.4 it is closer than 2 +
  // 0.5. The thin wall at z = -1.5 does not reach the new footprint, which starts at z = -2.5; the
  // placement fails because that wall stands in the line of sight.
  const Case cases[] = {
      {"three ahead", {}, ahead, spec(), Vec3(0, 0, -3)},
      {"any facing length", {}, {0, 0, -5}, spec(), Vec3(0, 0, -3)},
      {"distance 0 stands under the caster", {}, ahead, spec(4, 2, 1, 0), Vec3(0, 0, 0)},
      {"facing straight up", {}, {0, 1, 0}, spec(), std::nullopt},
      {"facing straight down", {}, {0, -1, 0}, spec(), std::nullopt},
      {"facing not a number", {}, {kNaN, 0, -1}, spec(), std::nullopt},
      {"health 0.5", {}, ahead, half_health, std::nullopt},
      {"lifetime 3600.5", {}, ahead, long_life, std::nullopt},
      {"lifetime 3600", {}, ahead, max_life, Vec3(0, 0, -3)},
      {"height not a number", {}, ahead, nan_height, std::nullopt},
      {"longer than 32", {}, ahead, spec(33), std::nullopt},
      {"thicker than 4", {}, ahead, spec(4, 2, 4.5f), std::nullopt},
      {"farther than 32", {}, ahead, spec(4, 2, 1, 33), std::nullopt},
      {"touching a standing wall's end", {box(Entity(7, 0), {4, 0, -3})}, ahead, spec(), Vec3(0, 0, -3)},
      {"overlapping a standing wall", {box(Entity(7, 0), {3.9f, 0, -3})}, ahead, spec(), std::nullopt},
      {"stacked on a standing wall", {box(Entity(7, 0), {0, 2, -3})}, ahead, spec(), Vec3(0, 0, -3)},
      {"under a wall higher up", {box(Entity(7, 0), {0, -2, -3})}, ahead, spec(), Vec3(0, 0, -3)},
      {"a turned wall overlapping the footprint", {box(Entity(7, 0), {2.4f, 0, -3}, kHalfPi)}, ahead, spec(),
       std::nullopt},
      {"a wall between caster and spot", {box(Entity(7, 0), {0, 0, -1.5f}, 0.0f, {2, 1, 0.25f})}, ahead, spec(),
       std::nullopt},
  };
  const MapDef flat = map_def(MapId::DemoArena);
  for (const Case& c : cases) {
    // Without a map the floor is taken to be 0, and the demo arena must give the same results. The
    // cast gives both elements one type, which the braced list needs.
    for (const MapDef* map : {static_cast<const MapDef*>(nullptr), &flat}) {
      const auto at = walls::placement(map, c.walls, caster, c.facing, c.spec);
      ASSERT_EQ(at.has_value(), c.foot.has_value()) << c.name;
      if (!at) continue;
      EXPECT_EQ(at->translation, *c.foot) << c.name;
      EXPECT_EQ(at->scale, Vec3(1.0f)) << c.name;
      EXPECT_EQ(core::yaw_of_quat(at->rotation), 0.0f) << c.name;
      // The length runs along x, across the facing.
      expect_near(at->rotation * Vec3(1, 0, 0), {1, 0, 0}, c.name);
    }
  }
}

// Facing +x is a yaw of minus half pi, which carries the length axis from +x to +z, so it again
// runs across the facing.
TEST(WallPlacement, TurnsWithTheFacing) {
  const auto at = walls::placement(nullptr, {}, {0, 1, 0}, {1, 0, 0}, spec());
  ASSERT_TRUE(at);
  expect_near(at->translation, {3, 0, 0}, "spot");
  EXPECT_NEAR(core::yaw_of_quat(at->rotation), -kHalfPi, 1e-6f);
  expect_near(at->rotation * Vec3(1, 0, 0), {0, 0, 1}, "length axis");
}

namespace {

using namespace brindlemar::sim::test;

// 8 x 8 tiles from the origin; the caster stands at (5, 1, 5) and looks along +x.
MapDef grid_map_with(const std::function<HeightRecord(int, int)>& heights, std::vector<TileCell> solid = {}) {
  MapDef map;
  map.grid = with_tile_heights(grid_from(open_rows(8, 8, std::move(solid))), heights);
  return map;
}

}  // namespace

TEST(WallPlacement, StandsOnALevelRoofedFloorInSight) {
  const Vec3 caster{5, 1, 5};
  const Vec3 east{1, 0, 0};
  const auto flat = [](int, int) -> HeightRecord { return {0, kOpenTop, 0}; };
  // Heights count in 1/32: 32 raises the floor by 1, 48 puts a roof at 1.5 and 16 makes a step of
  // 0.5. Tiles are 2 wide, so column 4 begins at x = 8 and column 5 at x = 10.
  const auto raised = [](int c, int) -> HeightRecord { return {c >= 4 ? std::int16_t{32} : std::int16_t{0}, kOpenTop, 0}; };
  const auto low_roof = [](int c, int) -> HeightRecord { return {0, c >= 4 ? std::int16_t{48} : kOpenTop, 0}; };
  const auto step_at_10 = [](int c, int) -> HeightRecord { return {c >= 5 ? std::int16_t{16} : std::int16_t{0}, kOpenTop, 0}; };
  struct Case {
    const char* name;
    MapDef map;
    WallSpec spec;
    std::optional<Vec3> foot;
  };
  // At distance 4.9 the spot is x = 9.9 and the half thickness of 0.25 reaches 10.15, across the
  // step at 10. The solid tile in column 3 covers x from 6 to 8, between the caster at 5 and the
  // spot at 9. The last spot, 5 + 12 = 17, is past the edge at 16.
  const Case cases[] = {
      {"level floor", grid_map_with(flat), spec(2, 2, 0.5f, 4), Vec3(9, 0, 5)},
      {"on a raised floor", grid_map_with(raised), spec(2, 2, 0.5f, 4), Vec3(9, 1, 5)},
      {"roof lower than the wall", grid_map_with(low_roof), spec(2, 2, 0.5f, 4), std::nullopt},
      {"roof high enough", grid_map_with(low_roof), spec(2, 1.5f, 0.5f, 4), Vec3(9, 0, 5)},
      {"a step under the footprint", grid_map_with(step_at_10), spec(2, 2, 0.5f, 4.9f), std::nullopt},
      {"a solid tile in the line of sight", grid_map_with(flat, {{3, 2}}), spec(2, 2, 0.5f, 4), std::nullopt},
      {"no floor beyond the grid's edge", grid_map_with(flat), spec(2, 2, 0.5f, 12), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto at = walls::placement(&c.map, {}, caster, east, c.spec);
    ASSERT_EQ(at.has_value(), c.foot.has_value()) << c.name;
    if (at) expect_near(at->translation, *c.foot, c.name);
  }
}

namespace {

// The wall has the same size as box(), and its lifetime of 100 does not run out within the few
// steps a test takes.
Entity spawn_wall(SimApp& sim, Vec3 foot, float health = 100.0f, std::uint64_t owner = 0) {
  return sim.world().spawn(ConjuredWall{owner, 2, 1, 4.0f, 2.0f, 1.0f, false}, Transform::from_translation(foot),
                           Health{health, health}, Lifetime{100.0f}, Team::Red);
}

}  // namespace

TEST(WallGeometryRefresh, ListsStandingWallsInEntityOrderAndSignalsOnlyRealChanges) {
  SimApp sim;
  const Entity first = spawn_wall(sim, {0, 0, 0});
  const Entity second = spawn_wall(sim, {10, 0, 0});
  // Freeing a row and spawning again gives the new wall a lower place than the older one, so spawn
  // order and entity order differ. The assertion below checks that this setup really came about.
  sim.world().despawn(first);
  const Entity reused = spawn_wall(sim, {-10, 0, 0});  // reuses the lower row
  ASSERT_LT(reused, second);
  const Entity broken = spawn_wall(sim, {20, 0, 0}, 0.5f);
  sim.step();
  const auto& g = sim.res<WallGeometry>();
  ASSERT_EQ(g.shapes.size(), 2u);
  EXPECT_EQ(g.shapes[0], (WallShape{reused, {-10, 0, 0}, 0.0f, {2, 1, 0.5f}}));
  EXPECT_EQ(g.shapes[1].entity, second);
  EXPECT_EQ(g.revision, 1u);
  // The broken wall never enters the list and is removed in the same step.
  EXPECT_FALSE(sim.world().exists(broken));

  // The change tick is compared as well, because opening the resource for writing without altering
  // it would wake its readers while the revision stood still.
  const auto changed_at = sim.world().resource_ticks<WallGeometry>()->changed;
  sim.step(3);
  EXPECT_EQ(g.revision, 1u);
  EXPECT_EQ(sim.world().resource_ticks<WallGeometry>()->changed, changed_at);

  sim.get<Health>(second).current = 0.9f;
  sim.step();
  ASSERT_EQ(g.shapes.size(), 1u);
  EXPECT_EQ(g.revision, 2u);
  EXPECT_GT(sim.world().resource_ticks<WallGeometry>()->changed, changed_at);
}

TEST(WallLifecycle, OrphansAndWeakensOnce) {
  SimApp sim;
  const Entity owner = sim.spawn({Team::Red, ClassKind::Wizard, 1, {50, 1, 50}});
  const Entity wall = spawn_wall(sim, {0, 0, 0}, 100.0f, owner.to_bits());
  // A control that nobody enters: it must still be unweakened at the end.
  const Entity empty = spawn_wall(sim, {10, 0, 0});
  sim.step();
  EXPECT_EQ(sim.get<ConjuredWall>(wall).owner, owner.to_bits());
  sim.world().despawn(owner);
  sim.step();
  EXPECT_TRUE(sim.world().exists(wall));
  EXPECT_EQ(sim.get<ConjuredWall>(wall).owner, Entity::PLACEHOLDER.to_bits());

  // A dead player inside does not count; a living one weakens the wall once.
  const Entity dead = sim.spawn({Team::Blue, ClassKind::Wizard, 1, {0, 1, 0}});
  sim.get<Health>(dead).current = 0.0f;
  sim.step();
  EXPECT_FALSE(sim.get<ConjuredWall>(wall).weakened);
  const float before = sim.get<Lifetime>(wall).seconds;
  // z = 0.9 is outside the wall's own half thickness of 0.5 but inside 0.95, which includes the
  // actor's growth, so the body counts and not just the position.
  sim.spawn({Team::Blue, ClassKind::Wizard, 1, {1.5f, 1, 0.9f}});
  sim.step();
  EXPECT_TRUE(sim.get<ConjuredWall>(wall).weakened);
  const float weakened = sim.get<Lifetime>(wall).seconds;
  // The cut to a quarter may come with one step of ageing, for which 0.02 seconds are allowed.
  EXPECT_LE(weakened, before * 0.25f);
  EXPECT_GT(weakened, before * 0.25f - 0.02f);
  // A second cut would leave about a sixteenth of the first lifetime. The flag prevents it, so
  // only the step's own ageing may be lost.
  sim.step();
  EXPECT_GT(sim.get<Lifetime>(wall).seconds, weakened - 0.02f);
  EXPECT_FALSE(sim.get<ConjuredWall>(empty).weakened);
}
