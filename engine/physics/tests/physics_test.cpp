// The physics layer on its own: rays against turned and scaled boxes, and bodies that come, move and go
// with their entities through the plugin.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/app/time.hpp"
#include "engine/physics/plugin.hpp"

using namespace engine;
using namespace engine::physics;
using engine::ecs::Entity;

namespace {

// An app whose every frame after the first runs exactly one fixed step.
struct PhysicsApp {
  app::App a;
  PhysicsApp() {
    a.add_plugins(PhysicsPlugins{});
    a.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    a.update();
  }
  ecs::World& w() { return a.world(); }
  const PhysicsWorld& physics() { return w().resource<PhysicsWorld>(); }
  void step() { a.update(); }
};

scene::Transform turned(Vec3 at, float radians_about_y, Vec3 scale = Vec3(1.0f)) {
  scene::Transform t = scene::Transform::from_translation(at);
  t.rotation = glm::angleAxis(radians_about_y, Vec3(0, 1, 0));
  t.scale = scale;
  return t;
}

}  // namespace

TEST(PhysicsWorld, ARayMeetsTheNearestBoxFaceWhereverTheBoxIsTurnedAndScaled) {
  const float quarter = glm::half_pi<float>();
  struct Case {
    const char* what;
    scene::Transform at;
    Collider collider;
    Vec3 origin, direction;
    float max_distance;
    std::optional<float> distance;  // none: no hit
    Vec3 normal{0.0f};
  };
  const Case cases[] = {
      {"straight at a face", scene::Transform::from_xyz(0, 0, -10), Collider::cuboid(1, 1, 1), Vec3(0), Vec3(0, 0, -1),
       100, 9.0f, Vec3(0, 0, 1)},
      {"the direction's length does not count", scene::Transform::from_xyz(0, 0, -10), Collider::cuboid(1, 1, 1),
       Vec3(0), Vec3(0, 0, -5), 100, 9.0f, Vec3(0, 0, 1)},
      {"a quarter turn puts the long side across", turned(Vec3(10, 0, 0), quarter), Collider::cuboid(30, 3, 0.5f),
       Vec3(0), Vec3(1, 0, 0), 100, 9.5f, Vec3(-1, 0, 0)},
      {"unturned, the long side runs along the ray", turned(Vec3(40, 0, 0), 0.0f), Collider::cuboid(30, 3, 0.5f),
       Vec3(0), Vec3(1, 0, 0), 100, 10.0f, Vec3(-1, 0, 0)},
      {"scale grows the box", turned(Vec3(0, -5, 0), 0.0f, Vec3(1, 2, 1)), Collider::cuboid(1, 1, 1), Vec3(0),
       Vec3(0, -1, 0), 100, 3.0f, Vec3(0, 1, 0)},
      {"too short to reach", scene::Transform::from_xyz(0, 0, -10), Collider::cuboid(1, 1, 1), Vec3(0), Vec3(0, 0, -1),
       8.5f, std::nullopt},
      {"pointing away", scene::Transform::from_xyz(0, 0, -10), Collider::cuboid(1, 1, 1), Vec3(0), Vec3(0, 0, 1), 100,
       std::nullopt},
      {"a zero direction meets nothing", scene::Transform::from_xyz(0, 0, -10), Collider::cuboid(1, 1, 1), Vec3(0),
       Vec3(0), 100, std::nullopt},
  };
  for (const Case& c : cases) {
    PhysicsWorld world;
    const Entity box = Entity::from_bits(0x0000000100000000ull | 0xFFFFFFF0u);
    world.place(box, RigidBody::Static, c.collider, c.at);
    const auto hit = world.cast_ray(c.origin, c.direction, c.max_distance);
    ASSERT_EQ(hit.has_value(), c.distance.has_value()) << c.what;
    if (!hit) continue;
    EXPECT_EQ(hit->entity, box) << c.what;
    EXPECT_NEAR(hit->distance, *c.distance, 1e-3f) << c.what;
    EXPECT_NEAR(glm::dot(hit->normal, c.normal), 1.0f, 1e-4f) << c.what;
    const Vec3 expected_point = c.origin + glm::normalize(c.direction) * *c.distance;
    EXPECT_NEAR(glm::length(hit->point - expected_point), 0.0f, 1e-3f) << c.what;
  }
}

TEST(PhysicsWorld, TheNearerOfTwoBoxesIsMet) {
  PhysicsWorld world;
  const Entity far = Entity::from_bits(0xFFFFFFFEull), near = Entity::from_bits(0xFFFFFFFDull);
  world.place(far, RigidBody::Static, Collider::cuboid(1, 1, 1), scene::Transform::from_xyz(0, 0, -20));
  world.place(near, RigidBody::Static, Collider::cuboid(1, 1, 1), scene::Transform::from_xyz(0, 0, -5));
  ASSERT_EQ(world.body_count(), 2u);
  const auto hit = world.cast_ray(Vec3(0), Vec3(0, 0, -1), 100);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entity, near);
  world.remove(near);
  EXPECT_EQ(world.cast_ray(Vec3(0), Vec3(0, 0, -1), 100)->entity, far);
}

TEST(PhysicsPlugin, BodiesComeGoAndMoveWithTheirEntities) {
  PhysicsApp p;
  const Entity box = p.w().spawn(RigidBody::Static, Collider::cuboid(1, 1, 1), scene::Transform::from_xyz(0, 0, -10));
  const Entity no_shape = p.w().spawn(RigidBody::Static, scene::Transform::from_xyz(0, 0, 10));
  p.w().spawn(Collider::cuboid(1, 1, 1), scene::Transform::from_xyz(10, 0, 0));  // no body without RigidBody
  p.step();
  EXPECT_EQ(p.physics().body_count(), 1u);
  EXPECT_TRUE(p.physics().contains(box));
  EXPECT_FALSE(p.physics().contains(no_shape));

  // Moved and reshaped: the body follows at the next fixed step.
  p.w().get_mut<scene::Transform>(box)->translation.z = -20;
  p.w().insert(box, Collider::cuboid(1, 1, 3));
  p.step();
  ASSERT_TRUE(p.physics().cast_ray(Vec3(0), Vec3(0, 0, -1), 100));
  EXPECT_NEAR(p.physics().cast_ray(Vec3(0), Vec3(0, 0, -1), 100)->distance, 17.0f, 1e-3f);

  // A shape given later makes the body then.
  p.w().insert(no_shape, Collider::cuboid(1, 1, 1));
  p.step();
  EXPECT_TRUE(p.physics().contains(no_shape));

  // Losing the shape or the body, or the entity, drops the body at once, without a step.
  p.w().remove<Collider>(no_shape);
  EXPECT_FALSE(p.physics().contains(no_shape));
  p.w().insert(no_shape, Collider::cuboid(1, 1, 1));
  p.step();
  ASSERT_TRUE(p.physics().contains(no_shape));
  p.w().remove<RigidBody>(no_shape);
  EXPECT_FALSE(p.physics().contains(no_shape));
  p.w().despawn(box);
  EXPECT_EQ(p.physics().body_count(), 0u);
  EXPECT_FALSE(p.physics().cast_ray(Vec3(0), Vec3(0, 0, -1), 100));
}

TEST(PhysicsPlugin, StaticBodiesStayPutThroughTheSteps) {
  PhysicsApp p;
  const Entity box = p.w().spawn(RigidBody::Static, Collider::cuboid(1, 1, 1), scene::Transform::from_xyz(0, 5, 0));
  for (int i = 0; i < 30; ++i) p.step();
  EXPECT_EQ(p.w().get<scene::Transform>(box)->translation, Vec3(0, 5, 0));
  EXPECT_NEAR(p.physics().cast_ray(Vec3(0, 20, 0), Vec3(0, -1, 0), 100)->distance, 14.0f, 1e-3f);
}
