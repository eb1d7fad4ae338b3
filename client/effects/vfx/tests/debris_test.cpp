// Death debris on the fixed step: falling, bouncing off the ground plane with its restitution until
// its bounces run out, and a piece with neither speed nor gravity that simply stays.
#include <gtest/gtest.h>

#include <cmath>

#include "client/effects/vfx/debris.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::scene::Transform;

constexpr float kStep = 1.0f / 60.0f;

DeathDebris falling(float speed, float gravity, std::uint8_t bounces, float restitution = 0.5f) {
  DeathDebris d;
  d.bounces = bounces > 0;
  d.bounces_left = bounces;
  d.restitution = restitution;
  d.velocity = Vec3(0, -speed, 0);
  d.gravity = gravity;
  return d;
}

TEST(DeathDebris, BouncesOffTheGroundWithItsRestitution) {
  Transform at = Transform::from_xyz(0, 0.05f, 0);
  DeathDebris d = falling(4, 0, 2);
  ASSERT_TRUE(step_debris(at, d, kStep, 10, nullptr));
  EXPECT_NEAR(d.velocity.y, 2.0f, 1e-6f);  // 4 down, 2 up
  EXPECT_EQ(d.bounces_left, 1u);
  // 0.05 down at 4/s takes 0.0125 s; the rest of the step climbs at 2/s, from 0.001 over the ground.
  EXPECT_NEAR(at.translation.y, 0.001f + 2.0f * (kStep - 0.0125f), 1e-5f);
  EXPECT_NEAR(glm::distance(at.forward(), Vec3(0, 1, 0)), 0.0f, 1e-5f);  // looks along its flight
}

TEST(DeathDebris, APieceWithOneBounceLeftGoesAtItsSecondImpact) {
  Transform at = Transform::from_xyz(0, 0.05f, 0);
  DeathDebris d = falling(4, 9.8f, 1);
  int impacts = 0;
  float last_vy = d.velocity.y;
  int steps = 0;
  for (; steps < 600; ++steps) {
    if (!step_debris(at, d, kStep, 10, nullptr)) break;
    if (last_vy < 0 && d.velocity.y > 0) ++impacts;
    last_vy = d.velocity.y;
  }
  EXPECT_EQ(impacts, 1);
  EXPECT_LT(steps, 600);  // removed, not still flying
  EXPECT_NEAR(at.translation.y, 0.0f, 1e-5f);
}

TEST(DeathDebris, PiecesThatCannotBounceGoAtTheirFirstImpact) {
  struct Case {
    float y;
    bool bounce_flag;
    std::uint8_t bounces;
  };
  for (const Case& c : {Case{0.05f, false, 3}, Case{0.05f, true, 0}, Case{-0.5f, true, 3}}) {  // under the ground
    Transform at = Transform::from_xyz(0, c.y, 0);
    DeathDebris d = falling(4, 0, c.bounces);
    d.bounces = c.bounce_flag;
    EXPECT_FALSE(step_debris(at, d, kStep, 10, nullptr)) << c.y;
  }
}

TEST(DeathDebris, APieceAtRestWithoutGravityStaysPut) {
  Transform at = Transform::from_xyz(1, 2, 3);
  DeathDebris d = falling(0, 0, 2);
  EXPECT_TRUE(step_debris(at, d, kStep, 10, nullptr));
  EXPECT_EQ(at, Transform::from_xyz(1, 2, 3));
  EXPECT_EQ(d.velocity, Vec3(0.0f));
  // No time left to live: no time to move either.
  Transform late = Transform::from_xyz(1, 2, 3);
  DeathDebris moving = falling(4, 9.8f, 2);
  EXPECT_TRUE(step_debris(late, moving, kStep, 0, nullptr));
  EXPECT_EQ(late.translation, Vec3(1, 2, 3));
}

TEST(DeathDebris, BouncesOffTheTilesOfAMapWithAGrid) {
  const sim::MapDef keep = sim::map_def(sim::MapId::VezuviroKeep);
  ASSERT_TRUE(keep.grid);
  const Vec3 spawn = keep.spawns[0];
  const auto floor = keep.grid->surface_at(spawn + Vec3(0, 0.5f, 0));
  ASSERT_TRUE(floor);
  Transform at = Transform::from_translation(Vec3(spawn.x, floor->floor + 0.05f, spawn.z));
  DeathDebris d = falling(4, 0, 2);
  ASSERT_TRUE(step_debris(at, d, kStep, 10, &*keep.grid));
  EXPECT_NEAR(d.velocity.y, 2.0f, 1e-5f);
  EXPECT_GT(at.translation.y, floor->floor);
  EXPECT_EQ(d.bounces_left, 1u);
}

TEST(DeathDebris, RunsOnTheFixedStepOfAMapWithoutAGrid) {
  testing::VfxWorld world;
  world.w().insert_resource(sim::MapDef{});
  const auto piece = world.w().spawn(Transform::from_xyz(0, 5, 0), falling(1, 0, 2), sim::Lifetime{10});
  world.step(0.01);  // no fixed step yet
  EXPECT_EQ(world.get<Transform>(piece).translation.y, 5.0f);
  world.step(0.01);
  EXPECT_NEAR(world.get<Transform>(piece).translation.y, 5.0f - kStep, 1e-5f);
}

}  // namespace
}  // namespace brindlemar::client::vfx
