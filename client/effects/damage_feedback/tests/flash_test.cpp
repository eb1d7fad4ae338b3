// The damage flash in a match: what starts it, how it fades on the real clock, and what hides it or
// starts it over.
#include <gtest/gtest.h>

#include <functional>

#include "client/effects/damage_feedback/flash.hpp"
#include "client/effects/damage_feedback/plugin.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using namespace damage_feedback;
namespace eui = engine::ui;
using test_support::FlowApp;
using test_support::FlowOptions;

// Nanoseconds in a millisecond.
constexpr std::uint64_t kMs = 1'000'000;
// 0.18 × 35 ÷ 85 and 0.18 × 60 ÷ 85.
constexpr float kFullHealthAlpha = 0.0741176f;
constexpr float kHalfHealthAlpha = 0.1270588f;

// A running match with one local player and one enemy, both at 100 health, and only the flash
// plugin added. Tests change the world through it and then advance frames; a change or a message
// has no effect on the flash until the next frame runs.
struct Match {
  FlowApp app{FlowOptions{.first = AppState::Menu, .frame_ns = 10 * kMs}};
  ecs::Entity player;
  ecs::Entity enemy;

  Match() {
    app.add(DamageFeedbackPlugin{});
    app.w().insert_resource(Paused{});
    app.w().insert_resource(sim::MatchState{});
    app.w().insert_resource(sim::MapDef{});
    player = app.w().spawn(LocalPlayer{}, sim::Team::Red, sim::Health{100.0f, 100.0f});
    enemy = app.w().spawn(sim::Team::Blue, sim::Health{100.0f, 100.0f});
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    // Two frames carry out the state change, build the overlay and let the flash take its owner,
    // so the first hit of a test counts.
    app.frame(2);
  }
  void hit(ecs::Entity target) { app.w().write_message(sim::SpellHit{enemy, target}); }
  // One frame that lasts `ms` of real time.
  void wait(std::uint64_t ms) {
    app.set_frame_time(ms * kMs);
    app.frame();
  }
  // The hit is stamped with the clock of the frame that reads it, so the flash stands at its full
  // value afterwards and the 10 ms do not count towards the fade.
  void hit_now() {
    hit(player);
    wait(10);
  }
  // Gives the placeholder unless there is exactly one overlay, so the helpers below need a single
  // node.
  ecs::Entity node() {
    auto e = ecs::query<ecs::Entity, ecs::With<DamageFlash>>(app.w()).single();
    return e ? *e : ecs::Entity::PLACEHOLDER;
  }
  float alpha() { return app.w().get<eui::BackgroundColor>(node())->color.a; }
  bool visible() { return *app.w().get<scene::Visibility>(node()) == scene::Visibility::Visible; }
  void set_health(float h) { app.w().get_mut<sim::Health>(player)->current = h; }
};

TEST(DamageFlash, OneHitAtFullHealthFadesOutOverHalfASecond) {
  Match m;
  ASSERT_FALSE(m.visible());
  m.hit_now();
  EXPECT_TRUE(m.visible());
  EXPECT_NEAR(m.alpha(), kFullHealthAlpha, 1e-6f);
  const auto colour = m.app.w().get<eui::BackgroundColor>(m.node())->color;
  // The opacity is set to zero on the copy because the constant has none; only red, green and blue
  // are compared.
  EXPECT_EQ(colour.with_alpha(0.0f), kFlashColour);
  m.wait(250);
  EXPECT_NEAR(m.alpha(), kFullHealthAlpha / 2.0f, 1e-6f);
  // 490 ms after the hit the fade is 1 − 2 × 0.49 = 0.02, which still counts as visible.
  m.wait(240);
  EXPECT_TRUE(m.visible()) << "0.49 s after the hit";
  // At exactly 500 ms the fade is over, as the limit itself belongs to the finished side.
  m.wait(10);
  EXPECT_FALSE(m.visible()) << "0.5 s after the hit";
  EXPECT_EQ(m.alpha(), 0.0f);
}

TEST(DamageFlash, TheOpacityFollowsTheCurrentHealth) {
  Match m;
  m.set_health(50.0f);
  m.hit_now();
  EXPECT_NEAR(m.alpha(), kHalfHealthAlpha, 1e-6f);
  // No new hit follows: the running flash takes up the new health. The strength is close to 15.3,
  // so the opacity is about 0.18 times the fade of 0.98 after 10 ms.
  m.set_health(1e-4f);
  m.wait(10);
  EXPECT_NEAR(m.alpha(), 0.18f * 0.98f, 1e-4f) << "nearly no health left, 10 ms on";
  // Now 20 ms after the hit, hence the fade of 0.96 on the full-health opacity.
  m.set_health(150.0f);
  m.wait(10);
  EXPECT_NEAR(m.alpha(), kFullHealthAlpha * 0.96f, 1e-6f) << "above the maximum counts as full";
}

TEST(DamageFlash, ASecondHitRestartsTheFade) {
  Match m;
  m.hit_now();
  // With the 10 ms frame of the next call the second hit lands 300 ms after the first, while the
  // first is still fading.
  m.wait(290);
  m.hit_now();
  EXPECT_NEAR(m.alpha(), kFullHealthAlpha, 1e-6f);
  // 790 ms after the first hit, so only a stamp moved to the second one can keep the flash
  // visible.
  m.wait(490);
  EXPECT_TRUE(m.visible()) << "0.49 s after the second hit";
  m.wait(10);
  EXPECT_FALSE(m.visible()) << "0.5 s after the second hit";
}

TEST(DamageFlash, OnlyASpellHitOnTheLocalPlayerFlashes) {
  Match m;
  m.hit(m.enemy);
  m.wait(10);
  EXPECT_FALSE(m.visible()) << "a hit on another player";
  m.set_health(40.0f);
  m.wait(10);
  EXPECT_FALSE(m.visible()) << "a loss of health without a hit";
}

// Both cases leave the player without a strength, one through its health and one through the
// respawn marker, while the owner stays the same.
TEST(DamageFlash, HitsWhileDownAreDiscarded) {
  struct Case {
    const char* what;
    std::function<void(Match&)> down;
    std::function<void(Match&)> up;
  };
  const Case cases[] = {
      {"zero health", [](Match& m) { m.set_health(0.0f); }, [](Match& m) { m.set_health(100.0f); }},
      {"respawning", [](Match& m) { m.app.w().insert(m.player, sim::Respawning{3.0f}); },
       [](Match& m) { m.app.w().remove<sim::Respawning>(m.player); }},
  };
  for (const Case& c : cases) {
    Match m;
    m.hit_now();
    ASSERT_TRUE(m.visible()) << c.what;
    c.down(m);
    // This frame brings a hit and the loss of strength together; the old stamp is erased and the
    // new hit is not recorded.
    m.hit_now();
    EXPECT_FALSE(m.visible()) << c.what << ": a running flash ends";
    m.hit_now();
    EXPECT_FALSE(m.visible()) << c.what << ": hits meanwhile are discarded";
    c.up(m);
    // A frame without a hit, after the player is up again, would reveal any stamp or message kept
    // from before.
    m.wait(10);
    EXPECT_FALSE(m.visible()) << c.what << ": nothing comes back";
    m.hit_now();
    EXPECT_TRUE(m.visible()) << c.what << ": hits count again";
  }
}

TEST(DamageFlash, APauseHidesItWhileTheFadeRunsOn) {
  Match m;
  m.hit_now();
  m.app.w().resource_mut<Paused>()->value = true;
  m.wait(10);
  EXPECT_FALSE(m.visible());
  EXPECT_GT(m.alpha(), 0.0f) << "the fade keeps its value under the pause";
  // 190 ms have passed since the hit; the frame after the pause makes it 200 ms, and 1 − 2 × 0.2
  // gives the 0.6 expected below.
  m.wait(180);
  m.app.w().resource_mut<Paused>()->value = false;
  m.wait(10);
  EXPECT_TRUE(m.visible());
  EXPECT_NEAR(m.alpha(), kFullHealthAlpha * 0.6f, 1e-6f) << "0.2 s after the hit";
  m.app.w().resource_mut<Paused>()->value = true;
  // Longer than the whole fade, so the stamp is dropped while the node is hidden.
  m.wait(600);
  m.app.w().resource_mut<Paused>()->value = false;
  m.wait(10);
  EXPECT_FALSE(m.visible()) << "a long pause lets it run out";
}

TEST(DamageFlash, TheEndOfTheMatchHidesItForGood) {
  Match m;
  m.hit_now();
  m.app.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{};
  m.wait(10);
  EXPECT_FALSE(m.visible());
  m.hit_now();
  EXPECT_FALSE(m.visible());
  // The stamp is gone too, unlike under a pause, where the opacity keeps its value.
  EXPECT_EQ(m.alpha(), 0.0f);
}

// Each case changes one part of the flash's owner. The frame that sees the change stores the new
// owner and drops its hits; the following frame finds the owner settled. Having no arena is an
// owner like any other, so hits count there as well.
TEST(DamageFlash, ANewArenaOrLocalPlayerStartsOver) {
  struct Case {
    const char* what;
    std::function<void(Match&)> change;
  };
  const Case cases[] = {
      {"another arena", [](Match& m) { m.app.w().resource_mut<sim::MapDef>()->id = sim::MapId::VezuviroKeep; }},
      {"no arena", [](Match& m) { m.app.w().remove_resource<sim::MapDef>(); }},
      {"another team", [](Match& m) { *m.app.w().get_mut<sim::Team>(m.player) = sim::Team::Yellow; }},
      {"another local player",
       [](Match& m) {
         // The marker leaves the old player first, so there is still exactly one local player, and
         // m.player then points to the new one for the hits that follow.
         m.app.w().remove<LocalPlayer>(m.player);
         m.player = m.app.w().spawn(LocalPlayer{}, sim::Team::Red, sim::Health{100.0f, 100.0f});
       }},
  };
  for (const Case& c : cases) {
    Match m;
    m.hit_now();
    c.change(m);
    m.hit_now();
    EXPECT_FALSE(m.visible()) << c.what << ": the running flash is cleared and the hit of that frame dropped";
    m.hit_now();
    EXPECT_TRUE(m.visible()) << c.what << ": hits count from the next frame";
  }
}

TEST(DamageFlash, TwoOverlayNodesUpdateNothing) {
  Match m;
  const ecs::Entity first = m.node();
  // A copy from before the hit, with the owner already set, to show that the node's state is left
  // alone.
  const DamageFlash held = *m.app.w().get<DamageFlash>(first);
  const ecs::Entity second = m.app.w().spawn(DamageFlash{}, eui::BackgroundColor{kFlashColour}, scene::Visibility::Hidden);
  m.hit_now();
  for (ecs::Entity node : {first, second}) {
    EXPECT_EQ(*m.app.w().get<scene::Visibility>(node), scene::Visibility::Hidden);
    EXPECT_EQ(m.app.w().get<eui::BackgroundColor>(node)->color.a, 0.0f);
  }
  EXPECT_EQ(*m.app.w().get<DamageFlash>(first), held);
  EXPECT_EQ(*m.app.w().get<DamageFlash>(second), DamageFlash{});
  // The first node is the single one again and its owner still matches, so a hit left unread would
  // flash in the next frame.
  m.app.w().despawn(second);
  m.wait(10);
  EXPECT_FALSE(m.visible()) << "the hit seen with two nodes was dropped";
}

TEST(DamageFlash, OneNodePerMatch) {
  Match m;
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<DamageFlash>>(m.app.w()).count()), 1u);
  m.app.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  // The first node goes with the match state it is scoped to.
  m.app.frame(2);
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<DamageFlash>>(m.app.w()).count()), 0u);
}

}  // namespace
}  // namespace brindlemar::client
