#include <gtest/gtest.h>

#include "engine/scene/transform.hpp"

using namespace engine;
using namespace engine::scene;
using engine::ecs::Entity;

namespace {
void expect_near(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}
}  // namespace

TEST(Transform, PropagatesThroughThreeLevelsAndFollowsChanges) {
  app::App a;
  a.add_plugins(TransformPlugin{});
  auto& w = a.world();
  const float quarter = glm::half_pi<float>();
  const Entity root = w.spawn(Transform{Vec3(10, 0, 0), glm::angleAxis(quarter, Vec3(0, 1, 0))});
  const Entity mid = w.spawn(Transform{Vec3(0, 0, -2), Quat(1, 0, 0, 0), Vec3(2.0f)});
  const Entity leaf = w.spawn(Transform::from_xyz(1, 0, 0));
  w.add_child(root, mid);
  w.add_child(mid, leaf);
  a.update();
  // Turning +90° about Y maps -Z to -X and +X to -Z.
  expect_near(w.get<GlobalTransform>(mid)->translation(), Vec3(8, 0, 0));
  expect_near(w.get<GlobalTransform>(leaf)->translation(), Vec3(8, 0, -2));
  w.get_mut<Transform>(root)->translation.y = 5;
  a.update();
  expect_near(w.get<GlobalTransform>(leaf)->translation(), Vec3(8, 5, -2));
  const auto back = w.get<GlobalTransform>(leaf)->to_transform();
  expect_near(back.scale, Vec3(2.0f));
}

TEST(Transform, HiddenParentHidesInheritingChildrenOnly) {
  app::App a;
  a.add_plugins(TransformPlugin{});
  auto& w = a.world();
  const Entity parent = w.spawn(Visibility::Hidden);
  const Entity inherits = w.spawn(Visibility::Inherited);
  const Entity forced = w.spawn(Visibility::Visible);
  const Entity grandchild = w.spawn(Visibility::Inherited);
  w.add_child(parent, inherits);
  w.add_child(parent, forced);
  w.add_child(inherits, grandchild);
  a.update();
  EXPECT_FALSE(w.get<InheritedVisibility>(parent)->visible);
  EXPECT_FALSE(w.get<InheritedVisibility>(inherits)->visible);
  EXPECT_FALSE(w.get<InheritedVisibility>(grandchild)->visible);
  EXPECT_TRUE(w.get<InheritedVisibility>(forced)->visible);
  *w.get_mut<Visibility>(parent) = Visibility::Inherited;
  a.update();
  EXPECT_TRUE(w.get<InheritedVisibility>(grandchild)->visible);
}

// Far deeper than a thread's stack would take one frame per level: the walk must keep its own.
TEST(Transform, AChainDeeperThanTheStackPropagatesTransformsAndVisibility) {
  constexpr int kDepth = 200'000;
  app::App a;
  a.add_plugins(TransformPlugin{});
  auto& w = a.world();
  const Entity root = w.spawn(Transform::from_xyz(0, 1, 0), Visibility::Hidden);
  Entity last = root;
  for (int i = 1; i < kDepth; ++i) {
    const Entity next = w.spawn(Transform::from_xyz(0, 1, 0), Visibility::Inherited);
    w.add_child(last, next);
    last = next;
  }
  a.update();
  EXPECT_FLOAT_EQ(w.get<GlobalTransform>(last)->translation().y, static_cast<float>(kDepth));
  EXPECT_FALSE(w.get<InheritedVisibility>(last)->visible);
  *w.get_mut<Visibility>(root) = Visibility::Visible;
  w.get_mut<Transform>(root)->translation.y = 2;
  a.update();
  EXPECT_FLOAT_EQ(w.get<GlobalTransform>(last)->translation().y, static_cast<float>(kDepth + 1));
  EXPECT_TRUE(w.get<InheritedVisibility>(last)->visible);
}

TEST(Transform, LookAtPointsForwardAtTheTarget) {
  const Transform t = Transform::from_xyz(1, 2, 3).looking_at(Vec3(1, 2, -7));
  expect_near(t.forward(), Vec3(0, 0, -1));
  const Transform side = Transform::from_xyz(0, 0, 0).looking_at(Vec3(5, 0, 0));
  expect_near(side.forward(), Vec3(1, 0, 0));
}
