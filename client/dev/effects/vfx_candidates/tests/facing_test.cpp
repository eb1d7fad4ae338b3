// The candidates' cards in a running app with the visual effects, after transform propagation: the
// Firestreak card along its projectile's flight (or its own -Z once the projectile is gone), and the
// Sunfires billboards in the view plane.
#include "client/dev/effects/vfx_candidates/facing.hpp"

#include <gtest/gtest.h>

#include "client/dev/effects/vfx_candidates/tests/candidate_world.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Mat4;
using engine::Quat;
using engine::Vec3;
using engine::ecs::Entity;
namespace scene = engine::scene;

constexpr float kEps = 1e-4f;

void expect_near(Vec3 got, Vec3 want, const char* what) {
  EXPECT_NEAR(got.x, want.x, kEps) << what;
  EXPECT_NEAR(got.y, want.y, kEps) << what;
  EXPECT_NEAR(got.z, want.z, kEps) << what;
}

Vec3 axis(const Mat4& m, int i) { return Vec3(m[i]); }

Quat turn(float degrees, Vec3 about) { return glm::angleAxis(glm::radians(degrees), glm::normalize(about)); }

class FacingWorld : public ::testing::Test {
 protected:
  Entity spawn_camera(Vec3 eye, Vec3 target) {
    const scene::Transform t = scene::Transform::from_translation(eye).looking_at(target);
    return world.w().spawn(PlayerCamera{}, t, scene::GlobalTransform::from(t));
  }
  Mat4 global(Entity e) { return world.get<scene::GlobalTransform>(e).matrix; }

  // The hooks of a run with no candidate, and the facing a candidate's run adds: these cards stand in
  // for its art.
  testing::VfxWorld world{testing::small_content(), [](engine::app::App& app) {
                            install_candidate_art(app, Env{}, std::nullopt);
                            add_candidate_facing(app);
                          }};
};

TEST_F(FacingWorld, ACardWhoseProjectileIsGoneFliesOnAlongItsOwnMinusZ) {
  spawn_camera({0, 3, 7}, {0, 0, 0});
  const Entity projectile = world.w().spawn(sim::Projectile{}, sim::Velocity{Vec3(0, 0, -8)});
  const Quat own = turn(90, {0, 1, 0});
  const Entity card = world.w().spawn(FirestreakCard{"FX_Firestreak_Card_01", projectile},
                                      scene::Transform{Vec3(0), own, Vec3(1)}, scene::GlobalTransform{});
  world.step(0.016);
  EXPECT_FALSE(world.get<FirestreakCard>(card).velocity_fallback);
  expect_near(-glm::normalize(axis(global(card), 2)), {0, 0, -1}, "along the velocity");

  world.w().despawn(projectile);
  world.step(0.016);
  EXPECT_TRUE(world.get<FirestreakCard>(card).velocity_fallback);
  expect_near(-glm::normalize(axis(global(card), 2)), own * Vec3(0, 0, -1), "along its own -Z");
}

TEST_F(FacingWorld, SunfiresBillboardsTakeTheCameraRotation) {
  const Entity camera = spawn_camera({0, 3, 7}, {0, 0.9f, 0});
  const Entity billboard = world.w().spawn(SunfiresBillboard{"FX_Billboard_Sunfires_Disc"},
                                           scene::Transform{Vec3(8, 1, -3), turn(10, {1, 0, 0}), Vec3(1)},
                                           scene::GlobalTransform{});
  world.step(0.016);
  const Mat4 cam = global(camera);
  for (int i = 0; i < 3; ++i) expect_near(axis(global(billboard), i), glm::normalize(axis(cam, i)), "axis");
}

}  // namespace
}  // namespace brindlemar::client::vfx
