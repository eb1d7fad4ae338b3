// Snapshot interpolation of received states and frame interpolation between fixed steps.
#include <gtest/gtest.h>

#include "engine/netcode/plugin.hpp"

using namespace engine;
using namespace engine::netcode;
using scene::Transform;

namespace {
float lerp_float(const float& a, const float& b, float t) { return a + (b - a) * t; }
}  // namespace

TEST(SnapshotInterpolation, BetweenStatesHeldOutsideThemAndHeldThroughUnchangedTicks) {
  InterpolationBuffer<float> b;
  b.push(10, 1.0f, std::nullopt);
  // Unchanged through tick 19 (the batch before), then 3 at tick 20.
  b.push(20, 3.0f, NetTick{19});
  struct Case {
    double at;
    float shown;
  };
  const Case cases[] = {{5.0, 1.0f}, {10.0, 1.0f}, {15.0, 1.0f}, {19.5, 2.0f}, {20.0, 3.0f}, {35.0, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    InterpolationBuffer<float> copy = b;
    EXPECT_FLOAT_EQ(*copy.sample(c.at, lerp_float), c.shown);
  }
  // Older states than the one shown are dropped once passed; a late older state is ignored.
  b.sample(19.5, lerp_float);
  EXPECT_EQ(b.samples.front().first, 19u);
  b.push(18, 9.0f, std::nullopt);
  EXPECT_EQ(b.samples.size(), 2u);
}

TEST(FrameInterpolation, ShownBetweenTicksByTheOverstepAndSimulatedFromTheTickValue) {
  app::App a;
  // A tick and a half per frame: one or two steps, overstep alternating half a tick and none.
  a.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs * 3 / 2));
  a.add_plugins(scene::TransformPlugin{}, FrameInterpolationPlugin<Transform>{lerp_transform});
  const ecs::Entity e = a.world().spawn(Transform{}, FrameInterpolated<Transform>{});
  struct Seen {
    std::vector<float> in_fixed_step;
  };
  a.init_resource<Seen>();
  a.add_systems(app::FixedUpdate, [](ecs::ResMut<Seen> seen, ecs::Query<Transform&> q) {
    for (auto t : q) {
      seen->in_fixed_step.push_back(t->translation.x);
      t->translation.x += 1.0f;
    }
  });
  for (int frame = 0; frame < 8; ++frame) {
    a.update();
    const auto& fixed = a.world().resource<app::Time<app::Fixed>>();
    const auto& history = *a.world().get<FrameHistory<Transform>>(e);
    if (!history.previous) continue;
    const float expected = history.previous->translation.x +
                           (history.current->translation.x - history.previous->translation.x) * fixed.overstep_fraction();
    EXPECT_FLOAT_EQ(a.world().get<Transform>(e)->translation.x, expected) << frame;
    EXPECT_FLOAT_EQ(a.world().get<scene::GlobalTransform>(e)->translation().x, expected) << frame;
  }
  // Every step started from the previous tick's own value, never from a shown one.
  const auto& steps = a.world().resource<Seen>().in_fixed_step;
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_FLOAT_EQ(steps[i], static_cast<float>(i));
  EXPECT_GE(steps.size(), 9u);
}

TEST(FrameInterpolation, TransformsTurnAlongTheShorterArc) {
  const Transform a = Transform::from_rotation(glm::angleAxis(0.0f, Vec3(0, 1, 0)));
  const Transform b = Transform::from_xyz(2, 0, 0).looking_at(Vec3(2, 0, 1));  // half a turn
  Transform to = b;
  to.rotation = glm::angleAxis(glm::radians(90.0f), Vec3(0, 1, 0));
  const Transform mid = lerp_transform(a, to, 0.5f);
  EXPECT_NEAR(glm::angle(mid.rotation), glm::radians(45.0f), 1e-4f);
  EXPECT_NEAR(mid.translation.x, 1.0f, 1e-6f);
  // A rotation and its negation are the same turn: nothing to do halfway.
  Transform negated = a;
  negated.rotation = -a.rotation;
  EXPECT_NEAR(glm::angle(lerp_transform(a, negated, 0.5f).rotation), 0.0f, 1e-3f);
}
