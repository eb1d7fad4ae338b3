// Which locally simulated things are eased between fixed steps, and when a jump is shown at once.
#include <gtest/gtest.h>

#include "client/camera/smoothing.hpp"
#include "engine/app/time.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using scene::TransformEasing;
using scene::TranslationEasingState;

// The manual clock moves on by one fixed step per update, so the tests count steps by counting
// calls. The movement system captures this, so a Rig must stay where it was built for as long as
// its app runs.
struct Rig {
  app::App a;
  float stride = 0.0f;  // how far every eased player moves along x per step

  Rig() {
    a.add_plugins(scene::TransformPlugin{}, scene::TransformEasingPlugin{}, SmoothingPlugin{});
    a.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    a.add_systems(app::FixedUpdate, [this](ecs::Query<scene::Transform&, ecs::With<sim::Player>> q) {
      for (auto t : q) t->translation.x += stride;
    });
  }
  ecs::World& w() { return a.world(); }
  bool eased(ecs::Entity e) { return w().get<TransformEasing>(e) != nullptr; }
  const TranslationEasingState& state(ecs::Entity e) { return *w().get<TranslationEasingState>(e); }
};

// The entity called late starts as a local player and becomes replicated after it was already
// eased. All the easing settings and their stored states must then go, not just the
// TransformEasing marker.
TEST(Smoothing, ProjectilesAndLocalPlayersAreEasedReplicatedPlayersNever) {
  Rig r;
  const ecs::Entity shot = r.w().spawn(sim::Projectile{}, scene::Transform{});
  const ecs::Entity bot = r.w().spawn(sim::Player{}, scene::Transform{});
  const ecs::Entity remote = r.w().spawn(netcode::Replicated{}, sim::Player{}, scene::Transform{});
  const ecs::Entity late = r.w().spawn(sim::Player{}, scene::Transform{});
  r.a.update();
  EXPECT_TRUE(r.eased(shot));
  EXPECT_TRUE(r.eased(bot));
  EXPECT_FALSE(r.eased(remote));
  ASSERT_TRUE(r.eased(late));
  r.w().insert(late, netcode::Replicated{});
  r.a.update();
  EXPECT_FALSE(r.eased(late));
  EXPECT_EQ(r.w().get<scene::TranslationEasing>(late), nullptr);
  EXPECT_EQ(r.w().get<scene::RotationEasing>(late), nullptr);
  EXPECT_EQ(r.w().get<scene::ScaleEasing>(late), nullptr);
  EXPECT_EQ(r.w().get<TranslationEasingState>(late), nullptr);
  EXPECT_EQ(r.w().get<scene::RotationEasingState>(late), nullptr);
  EXPECT_EQ(r.w().get<scene::ScaleEasingState>(late), nullptr);
  // A projectile that is replicated keeps its easing: only players are handed over.
  r.w().insert(shot, netcode::Replicated{});
  r.a.update();
  EXPECT_TRUE(r.eased(shot));
}

// An empty start with a filled end means the thing is shown at its new place at once. The limit is
// inclusive: a stride of 4.0 still keeps a start, 4.01 does not.
TEST(Smoothing, FourUnitsInOneStepGlideAnyMoreJumps) {
  struct Case {
    float stride;
    bool glides;
  };
  for (const Case c : {Case{1.0f, true}, Case{4.0f, true}, Case{4.01f, false}, Case{40.0f, false}}) {
    Rig r;
    r.stride = c.stride;
    const ecs::Entity bot = r.w().spawn(sim::Player{}, scene::Transform{});
    // Several steps are run so that there is an earlier position to ease from.
    for (int i = 0; i < 4; ++i) r.a.update();
    EXPECT_TRUE(r.state(bot).end.has_value());
    EXPECT_EQ(r.state(bot).start.has_value(), c.glides) << c.stride;
  }
}

TEST(Smoothing, ARespawnJumpsToItsPoint) {
  Rig r;
  r.stride = 1.0f;
  const ecs::Entity bot = r.w().spawn(sim::Player{}, scene::Transform{}, sim::Respawning{2.0f});
  for (int i = 0; i < 3; ++i) r.a.update();
  ASSERT_TRUE(r.state(bot).start.has_value());
  r.w().remove<sim::Respawning>(bot);
  // Checked before any update: removing Respawning clears the start by itself, so a position
  // written right afterwards is not blended with the old one.
  EXPECT_FALSE(r.state(bot).start.has_value());
  // Drawn where it is, not between the corpse and the spawn point.
  r.w().get_mut<scene::Transform>(bot)->translation = Vec3(50, 0, 0);
  // This update may also add a stride of 1, hence at least 50 and not exactly 50. Easing from the
  // old place, about 3, would draw it short of that.
  r.a.update();
  EXPECT_GE(r.w().get<scene::GlobalTransform>(bot)->translation().x, 50.0f);
}

}  // namespace
}  // namespace brindlemar::client
