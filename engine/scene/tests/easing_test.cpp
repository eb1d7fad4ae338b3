// Transform easing with a manual clock: what Update sees between fixed steps, what the fixed step
// sees, a cleared start, and a transform set outside the fixed step.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/easing.hpp"
#include "engine/scene/transform.hpp"

using namespace engine;
using namespace engine::scene;

namespace {

constexpr std::uint64_t kStep = app::kFixedStepNs;
// A little over half a step, so every second frame runs exactly one step.
constexpr std::uint64_t kHalf = kStep / 2 + 1;

struct Rig {
  app::App a;
  ecs::Entity e;
  std::vector<float> stepped;  // x the fixed step saw

  explicit Rig(std::uint64_t frame_ns) {
    a.add_plugins(TransformPlugin{}, TransformEasingPlugin{});
    a.insert_resource(app::TimeUpdateStrategy::manual(frame_ns));
    // Moves 1 unit per step along x, and notes where it found the entity.
    a.add_systems(app::FixedUpdate, [this](ecs::Query<Transform&, ecs::With<TransformEasing>> q) {
      for (auto t : q) {
        stepped.push_back(t.read().translation.x);
        t->translation.x += 1.0f;
      }
    });
    e = a.world().spawn(Transform::from_xyz(0, 0, 0), TransformEasing{});
  }
  float x() { return a.world().get<Transform>(e)->translation.x; }
  float drawn_x() { return a.world().get<GlobalTransform>(e)->translation().x; }
};

TEST(TransformEasing, TheMarkerBringsEveryChannelAndState) {
  Rig r(kStep);
  auto& w = r.a.world();
  EXPECT_NE(w.get<TranslationEasing>(r.e), nullptr);
  EXPECT_NE(w.get<RotationEasing>(r.e), nullptr);
  EXPECT_NE(w.get<ScaleEasing>(r.e), nullptr);
  EXPECT_NE(w.get<TranslationEasingState>(r.e), nullptr);
  EXPECT_NE(w.get<RotationEasingState>(r.e), nullptr);
  EXPECT_NE(w.get<ScaleEasingState>(r.e), nullptr);
}

TEST(TransformEasing, FramesBetweenStepsAreDrawnBetweenTheLastTwoStates) {
  Rig r(kHalf);  // two frames per step
  for (int i = 0; i < 100 && r.stepped.size() < 4; ++i) r.a.update();
  // The fixed step always found whole units.
  ASSERT_EQ(r.stepped.size(), 4u);
  for (std::size_t i = 0; i < r.stepped.size(); ++i) EXPECT_EQ(r.stepped[i], float(i));
  // A step just ran (overstep about 0), so the drawn value is the previous state.
  EXPECT_NEAR(r.drawn_x(), 3.0f, 1e-4f);
  r.a.update();  // half way into the next step
  EXPECT_NEAR(r.drawn_x(), 3.5f, 1e-4f);
  r.a.update();
  EXPECT_NEAR(r.drawn_x(), 4.0f, 1e-4f);
  ASSERT_EQ(r.stepped.size(), 5u);
  EXPECT_EQ(r.stepped.back(), 4.0f);
}

TEST(TransformEasing, WithoutAStartTheEntityIsDrawnWhereItIs) {
  Rig r(kHalf);
  for (int i = 0; i < 5; ++i) r.a.update();
  r.a.world().get_mut<TranslationEasingState>(r.e)->start.reset();
  r.a.update();
  EXPECT_NEAR(r.drawn_x(), r.x(), 1e-6f);
  EXPECT_EQ(r.stepped.back(), float(r.stepped.size() - 1));
}

TEST(TransformEasing, AMoveOutsideTheFixedStepStandsAndIsNotGlidedFrom) {
  Rig r(kHalf);
  for (int i = 0; i < 5; ++i) r.a.update();  // half way between two states
  r.a.world().get_mut<Transform>(r.e)->translation.x = 100.0f;
  const std::size_t steps = r.stepped.size();
  while (r.stepped.size() == steps) r.a.update();  // the next step runs from 100
  EXPECT_EQ(r.stepped.back(), 100.0f);
  r.a.update();
  EXPECT_GE(r.drawn_x(), 100.0f);
}

// Under the capture clock a body spawned in a step is drawn at its spawn point until its second step
// (it has no earlier state to ease from); from the frame after its spawn it must move on every frame,
// by one share of its step, whatever phase of the step the wall clock left when the clock engaged. A
// leftover phase of 0 once drew that frame and the next at the same place.
TEST(TransformEasing, UnderTheCaptureClockANewBodyMovesEveryFrameFromTheFrameAfterItsSpawn) {
  struct Moved {
    std::optional<ecs::Entity> body;
    int steps = 0;
  };
  for (const std::uint32_t n : {1u, 2u}) {
    for (const std::uint64_t left : {std::uint64_t{0}, std::uint64_t{1}, kStep / 4, kStep / 2 - 1, kStep / 2 + 1,
                                     kStep - 1}) {
      SCOPED_TRACE(std::to_string(n) + " frames a step, " + std::to_string(left) + " ns left");
      app::App a;
      a.add_plugins(TransformPlugin{}, TransformEasingPlugin{});
      a.insert_resource(Moved{});
      // One unit a step; the body appears on the third step after engagement.
      a.add_systems(app::FixedUpdate, [](ecs::ResMut<Moved> m, ecs::Commands cmd,
                                         ecs::Query<Transform&, ecs::With<TransformEasing>> q) {
        for (auto t : q) t->translation.x += 1.0f;
        if (++m->steps == 3) m->body = cmd.spawn(Transform::from_xyz(0, 0, 0), TransformEasing{}).id();
      });
      a.insert_resource(app::TimeUpdateStrategy::manual(0));
      a.update();
      a.insert_resource(app::TimeUpdateStrategy::manual(left));
      a.update();
      a.world().resource<app::Time<app::Virtual>>().engage_capture(n);
      a.insert_resource(app::TimeUpdateStrategy::manual(100'000'000));
      std::vector<float> drawn;
      for (int i = 0; i < 40 && drawn.size() < 8; ++i) {
        a.update();
        if (const auto body = a.world().resource<Moved>().body)
          drawn.push_back(a.world().get<GlobalTransform>(*body)->translation().x);
      }
      ASSERT_EQ(drawn.size(), 8u);
      for (std::size_t i = 1; i + 1 < drawn.size(); ++i)
        EXPECT_NEAR(drawn[i + 1] - drawn[i], 1.0f / static_cast<float>(n), 1e-4f) << "frames " << i << " to " << i + 1;
    }
  }
}

}  // namespace
