// The healer's view on a real (offscreen) OpenGL window, in an offline match on the Keep: two allies
// in front of the camera, one with a capacity buff and one with two resistances and a capacity buff,
// each with its bar and badges. Pictures are saved when BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include "client/hud/healer_sight/components.hpp"
#include "client/testing/allies_in_view.hpp"
#include "client/testing/gl_app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::GlApp;

sim::ActiveEffect lasting(sim::StatusEffect e) { return {e, 60.0f}; }

TEST(HealerSightShots, TwoAlliesWithBarsAndBadges) {
  GlApp g({.argv = {"--solo", "--class", "healer", "--map", "keep"}, .window = {1280, 720}});
  ASSERT_TRUE(g.app);
  if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  ASSERT_TRUE(g.run_until_scene_ready());
  for (int i = 0; i < 10; ++i) g.app->update();
  const auto local = ecs::query<ecs::Entity, const sim::ClassKind&, ecs::With<LocalPlayer>>(g.w()).single();
  ASSERT_TRUE(local);
  const auto& [player, kind] = *local;
  ASSERT_EQ(kind, sim::ClassKind::Healer);

  const ecs::Entity prayed = test_support::spawn_ally(g.w(), sim::ClassKind::Wizard,
                                                      test_support::ahead_of_camera(g.w(), 7.0f, -2.0f),
                                                      sim::Health{62.0f, 100.0f},
                                                      {lasting(sim::StatusEffect::HealthCapacity{25.0f})});
  const ecs::Entity warded = test_support::spawn_ally(
      g.w(), sim::ClassKind::Eldritch, test_support::ahead_of_camera(g.w(), 9.0f, 2.2f), sim::Health{38.0f, 110.0f},
      {lasting(sim::StatusEffect::Resistance{1, 30.0f}), lasting(sim::StatusEffect::Resistance{2, 25.0f}),
       lasting(sim::StatusEffect::PowerCapacity{40.0f})});
  ASSERT_TRUE(g.run_until_scene_ready());
  for (int i = 0; i < 5; ++i) g.app->update();

  std::size_t shown = 0;
  for (auto [bar, visibility] : ecs::query<const healer_sight::FriendlyBar&, const scene::Visibility&>(g.w())) {
    EXPECT_TRUE(bar.ally == prayed || bar.ally == warded);
    shown += visibility != scene::Visibility::Hidden;
  }
  EXPECT_EQ(shown, 2u);
  std::size_t badges = 0;
  for (auto [badge, node] : ecs::query<const healer_sight::BuffBadge&, const engine::ui::Node&>(g.w()))
    badges += node.display != engine::ui::Display::None;
  EXPECT_EQ(badges, 4u) << "Prayer; Heat, Cold and Bless";
  g.shot("healer_sight_two_allies.png");
}

}  // namespace
}  // namespace brindlemar::client
