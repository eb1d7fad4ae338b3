/*
 * Tests how effect cards are turned toward the camera, first on bare matrices and then in the
 * running plugin. The matrix tests reduce a camera transform to a CameraFrame, pass a card's world
 * matrix through one of three facing functions and compare the resulting columns with expected
 * axes. The FacingWorld tests spawn cameras and cards, step the world and read GlobalTransform, so
 * the step has to come before the read.
 */
#include "client/effects/vfx/facing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/effects/vfx/tests/vfx_world.hpp"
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

// A glm matrix is indexed by column, so 0 to 2 give the card's axes with their scale still in them
// and 3 gives its translation.
Vec3 axis(const Mat4& m, int i) { return Vec3(m[i]); }

bool finite(const Mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// angleAxis expects a unit axis; normalizing here lets the cases write axes such as {1, 2, 3}.
Quat turn(float degrees, Vec3 about) { return glm::angleAxis(glm::radians(degrees), glm::normalize(about)); }

scene::GlobalTransform camera_at(Vec3 eye, Vec3 target) {
  return scene::GlobalTransform::from(scene::Transform::from_translation(eye).looking_at(target));
}

TEST(FaceSoftGlow, AUniformlyScaledCardFacesTheCameraWhateverItsOwnRotation) {
  struct Case {
    const char* name;
    Vec3 eye, target;
    Vec3 position;
    Quat own;
    float s, scale;
  };
  const std::vector<Case> cases = {
      {"straight ahead", {0, 1, 5}, {0, 1, 0}, {0, 1, 0}, Quat(1, 0, 0, 0), 1.0f, 1.0f},
      {"spun and scaled bolt core", {0, 3, 7}, {0, 0.9f, 0}, {2, 0.5f, -1}, turn(73, {1, 2, 3}), 2.5f, 0.13f},
      {"below the camera, upside down", {4, 8, -2}, {0, 0, 0}, {-3, -1, 6}, turn(180, {1, 0, 0}), 0.4f, 0.27f},
  };
  for (const Case& c : cases) {
    const CameraFrame cam = camera_frame(camera_at(c.eye, c.target));
    const Mat4 world = scene::Transform{c.position, c.own, Vec3(c.s)}.matrix();
    const Mat4 faced = face_soft_glow(world, c.scale, cam);

    // The expected basis starts from the card's position, not from its own rotation: the normal
    // points from the card to the eye, and right and up follow by cross products. Straight ahead,
    // f = (0, 0, 1), r = (0, 1, 0) x f = (1, 0, 0) and u = f x r = (0, 1, 0).
    const Vec3 f = glm::normalize(c.eye - c.position);
    const Vec3 r = glm::normalize(glm::cross(cam.y, f));
    const Vec3 u = glm::normalize(glm::cross(f, r));
    // The two scales multiply, 2.5 * 0.13 = 0.325 for the bolt core, and go into the in-plane axes
    // only; the normal is expected at unit length.
    const float size = c.s * c.scale;
    expect_near(axis(faced, 0), r * size, c.name);
    expect_near(axis(faced, 1), u * size, c.name);
    expect_near(axis(faced, 2), f, c.name);
    expect_near(axis(faced, 3), c.position, c.name);
  }
}

TEST(FaceSoftGlow, AStretchedCardKeepsItsStretchInThePlaneOfTheCard) {
  // A card twice as wide as high seen face on: the long axis stays along R.
  const CameraFrame cam = camera_frame(camera_at({0, 0, 5}, {0, 0, 0}));
  const Mat4 world = scene::Transform{Vec3(0), Quat(1, 0, 0, 0), Vec3(2, 1, 1)}.matrix();
  const Mat4 faced = face_soft_glow(world, 1.0f, cam);
  EXPECT_NEAR(glm::length(axis(faced, 0)), 2.0f, kEps);
  EXPECT_NEAR(glm::length(axis(faced, 1)), 1.0f, kEps);
}

TEST(FaceSoftGlow, AGlowAtTheCameraTakesTheCamerasOwnAxes) {
  // Camera and card share one position, so the vector between them is zero and gives no direction
  // to normalize; the camera's axes stand in for it.
  const scene::GlobalTransform camera = camera_at({1, 2, 3}, {4, 0, -5});
  const CameraFrame cam = camera_frame(camera);
  const Mat4 faced = face_soft_glow(scene::Transform::from_translation({1, 2, 3}).matrix(), 1.0f, cam);
  ASSERT_TRUE(finite(faced));
  expect_near(axis(faced, 0), cam.x, "x");
  expect_near(axis(faced, 1), cam.y, "y");
  expect_near(axis(faced, 2), cam.z, "z");
}

TEST(FaceViewPlane, KeepsExactlyTheCameraRotationAnywhereOnScreen) {
  const scene::GlobalTransform camera = camera_at({0, 3, 7}, {0, 0.9f, 0});
  const CameraFrame cam = camera_frame(camera);
  // The expected axes are the same at three scattered positions, since this facing takes the
  // camera's rotation instead of aiming at the eye. The card's y scale of 2 survives as the length
  // of column 1.
  for (const Vec3 at : {Vec3(0, 0.9f, 0), Vec3(30, -4, -20), Vec3(-12, 9, 6.5f)}) {
    const Mat4 world = scene::Transform{at, turn(40, {0, 1, 1}), Vec3(0.5f, 2, 1)}.matrix();
    const auto faced = face_view_plane(world, cam.rotation);
    ASSERT_TRUE(faced);
    expect_near(glm::normalize(axis(*faced, 0)), cam.x, "x");
    expect_near(glm::normalize(axis(*faced, 1)), cam.y, "y");
    expect_near(glm::normalize(axis(*faced, 2)), cam.z, "z");
    EXPECT_NEAR(glm::length(axis(*faced, 1)), 2.0f, kEps);
    expect_near(axis(*faced, 3), at, "position");
  }
  const float inf = INFINITY;
  EXPECT_FALSE(face_view_plane(scene::Transform::from_translation({inf, 0, 0}).matrix(), cam.rotation));
}

TEST(FaceAlongFlight, FliesAlongTheVelocityWithItsUpTowardTheCamera) {
  struct Case {
    const char* name;
    Vec3 camera;
    Quat own;
    std::optional<Vec3> velocity;
    // degenerate means the view direction runs along the flight, so the camera cannot decide the
    // roll; fallback means there was no usable velocity and the card keeps its own forward.
    bool degenerate, fallback;
    Vec3 along;  // the card's -Z afterwards
  };
  const Quat own = turn(30, {0, 1, 0});
  const std::vector<Case> cases = {
      {"crossing the view", {0, 3, 7}, own, Vec3(10, 0, 0), false, false, {1, 0, 0}},
      {"flying straight at the camera", {0, 0, 10}, own, Vec3(0, 0, 4), true, false, {0, 0, 1}},
      // Its own up lies along the flight as well: the orthonormal basis gives the up.
      {"at the camera, up along the flight", {0, 10, 0}, Quat(1, 0, 0, 0), Vec3(0, 3, 0), true, false, {0, 1, 0}},
      {"projectile gone", {0, 3, 7}, own, std::nullopt, false, true, own * Vec3(0, 0, -1)},
      {"velocity too small to invert", {0, 3, 7}, own, Vec3(1e-30f, 0, 0), false, true, own * Vec3(0, 0, -1)},
  };
  for (const Case& c : cases) {
    const Mat4 world = scene::Transform{Vec3(0), c.own, Vec3(1.5f)}.matrix();
    const auto faced = face_along_flight(world, c.camera, c.velocity);
    ASSERT_TRUE(faced) << c.name;
    EXPECT_EQ(faced->facing_degenerate, c.degenerate) << c.name;
    EXPECT_EQ(faced->velocity_fallback, c.fallback) << c.name;
    ASSERT_TRUE(faced->global) << c.name;
    ASSERT_TRUE(finite(*faced->global)) << c.name;
    const Mat4& m = *faced->global;
    expect_near(-glm::normalize(axis(m, 2)), glm::normalize(c.along), c.name);
    EXPECT_NEAR(glm::length(axis(m, 0)), 1.5f, kEps) << c.name;
    // The card sits at the origin, so the camera's position is also the direction toward it. When
    // the flight points at the camera, up is perpendicular to that direction and the dot product
    // is zero, hence the exception.
    if (!c.degenerate) EXPECT_GT(glm::dot(glm::normalize(axis(m, 1)), c.camera), 0.0f) << c.name;
  }
  EXPECT_FALSE(face_along_flight(Mat4(1.0f), {NAN, 0, 0}, Vec3(1, 0, 0)));
}

// The soft glows in the running plugin, after transform propagation.
class FacingWorld : public ::testing::Test {
 protected:
  Entity spawn_camera(Vec3 eye, Vec3 target) {
    const scene::Transform t = scene::Transform::from_translation(eye).looking_at(target);
    return world.w().spawn(PlayerCamera{}, t, scene::GlobalTransform::from(t));
  }
  Mat4 global(Entity e) { return world.get<scene::GlobalTransform>(e).matrix; }

  testing::VfxWorld world;
};

TEST_F(FacingWorld, ASoftGlowUnderAParentFacesTheCameraFromWhereTheParentPutsIt) {
  spawn_camera({0, 0, 10}, {0, 0, 0});
  // The child's local (1, 0, 0) is doubled to (2, 0, 0), turned to (0, 2, 0) and moved to (3, 2,
  // 0). The length expected below is the parent's scale 2 times the glow's 0.5.
  const Entity parent = world.w().spawn(scene::Transform{Vec3(3, 0, 0), turn(90, {0, 0, 1}), Vec3(2)},
                                        scene::GlobalTransform{});
  const Entity glow = world.w().spawn(SoftGlowBillboard{0.5f}, scene::Transform::from_translation({1, 0, 0}),
                                      scene::GlobalTransform{}, engine::ecs::ChildOf{parent});
  world.step(0.016);
  const Mat4 m = global(glow);
  expect_near(axis(m, 3), {3, 2, 0}, "position");
  EXPECT_NEAR(glm::length(axis(m, 0)), 1.0f, kEps);
  expect_near(glm::normalize(axis(m, 2)), glm::normalize(Vec3(0, 0, 10) - Vec3(3, 2, 0)),
              "normal");
}

TEST_F(FacingWorld, WithoutExactlyOneCameraNoCardTurns) {
  // Turned a quarter about X, so that facing either camera would change the matrix and fail the
  // exact comparisons, made once with no camera and once with two.
  const scene::Transform lying{Vec3(0), turn(90, {1, 0, 0}), Vec3(1)};
  const Entity glow = world.w().spawn(SoftGlowBillboard{1.0f}, lying, scene::GlobalTransform{});
  world.step(0.016);
  EXPECT_EQ(global(glow), lying.matrix());
  spawn_camera({0, 0, 10}, {0, 0, 0});
  spawn_camera({0, 0, -10}, {0, 0, 0});
  world.step(0.016);
  EXPECT_EQ(global(glow), lying.matrix());
}

}  // namespace
}  // namespace brindlemar::client::vfx
