// Lifetimes, projectile expiry and drag.
#include <gtest/gtest.h>

#include <vector>

#include "engine/scene/transform.hpp"
#include "sim/ecs.hpp"
#include "sim/lifetimes.hpp"
#include "sim/tests/rules_world.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::RulesWorld;

namespace {

// One step in seconds, 1/60 as a float. The exact comparisons below depend on this being the same
// float the systems subtract.
constexpr float kDt = 0.016666668f;

// The default velocity (3, 0, 4) has length 5, so its heading is (0.6, 0, 0.8). Passing no
// velocity leaves the component out altogether, which is not the same as a velocity of zero.
Entity projectile(RulesWorld& rw, float life, Vec3 at = {1, 2, 3}, std::optional<Vec3> velocity = Vec3(3, 0, 4)) {
  // Just an id for the messages to repeat. The helper spawns no owner, and expiry is expected to
  // report it all the same.
  const Entity owner(40, 0);
  const Entity e = rw.world.spawn(Projectile{owner, 34, 30, 1, 2}, Transform::from_translation(at), Lifetime{life});
  if (velocity) rw.world.insert(e, Velocity{*velocity});
  return e;
}

}  // namespace

TEST(ProjectileDrag, DampsOnlyTheHorizontalSpeedAndNeverReverses) {
  RulesWorld rw;
  const Entity slowed = projectile(rw, 5, {}, Vec3(10, 5, -10));
  rw.world.insert(slowed, ProjectileDrag{0.6f});
  const Entity stopped = projectile(rw, 5, {}, Vec3(10, 5, -10));
  // 1 - 1e9 / 60 is hugely negative. Without a floor at 0 the projectile would shoot off
  // backwards; with it the horizontal speed becomes 0.
  rw.world.insert(stopped, ProjectileDrag{1e9f});
  // Has the drag and a velocity but no Projectile, so the system must pass it by.
  const Entity not_a_projectile = rw.world.spawn(Velocity{Vec3(10, 5, -10)}, ProjectileDrag{0.6f});
  rw.run(combat::apply_projectile_drag);
  // 0.6 / 60 = 0.01 is lost per step, so a horizontal 10 becomes 9.9 while the vertical 5 stays.
  const float factor = 1.0f - 0.6f * kDt;
  EXPECT_NEAR(factor, 0.99f, 1e-7f);
  EXPECT_EQ(rw.get<Velocity>(slowed).value, Vec3(10 * factor, 5, -10 * factor));
  EXPECT_EQ(rw.get<Velocity>(stopped).value, Vec3(0, 5, 0));
  EXPECT_EQ(rw.get<Velocity>(not_a_projectile).value, Vec3(10, 5, -10));
}

TEST(TickLifetimes, ExpiryInEntityOrderWithTheEndMessages) {
  RulesWorld rw;
  // Takes up a low row so that the projectile spawned next gets a higher one. Once freed, the row
  // goes to the projectile spawned last, which makes entity order the reverse of spawn order.
  const Entity placeholder_row = rw.world.spawn_empty();
  const Entity later = projectile(rw, kDt, {1, 2, 3});  // reaches exactly 0: expires
  rw.world.despawn(placeholder_row);
  const Entity earlier = projectile(rw, 0.01f, {5, 6, 7}, Vec3(0, -9, 0));  // reuses the lower row
  // The rest of the test relies on the row having been reused, so it stops here if it was not.
  ASSERT_LT(earlier, later);
  rw.world.insert(earlier, ProjectileSplash{2.5f});
  rw.world.insert(later, ProjectileSplash{4.0f});
  // Dice, effect and cast identity go on this projectile alone. The other one then shows that each
  // absent component is reported as empty.
  rw.world.insert(later, DamageDice{6, 2, 1});
  rw.world.insert(later, ProjectileEffect{StatusEffect::Slow{0.5f}, 2});
  rw.world.insert(later, ProjectileCastIdentity{ClassKind::Healer, Team::Blue});
  const Entity lasting = projectile(rw, 1.0f);
  rw.run(combat::tick_lifetimes);

  EXPECT_FALSE(rw.world.exists(earlier));
  EXPECT_FALSE(rw.world.exists(later));
  EXPECT_TRUE(rw.world.exists(lasting));
  EXPECT_EQ(rw.get<Lifetime>(lasting).seconds, 1.0f - kDt);

  const auto splashes = rw.messages<SplashRequest>();
  ASSERT_EQ(splashes.size(), 2u);
  // The direction is the full velocity scaled to length 1, so (0, -9, 0) becomes (0, -1, 0).
  // Unlike the heading in the cue below, it keeps the vertical part.
  EXPECT_EQ(splashes[0], (SplashRequest{std::nullopt, Projectile{Entity(40, 0), 34, 30, 1, 2}, std::nullopt,
                                        Vec3(5, 6, 7), Vec3(0, -1, 0), 2.5f}));
  EXPECT_EQ(splashes[1], (SplashRequest{DamageDice{6, 2, 1}, Projectile{Entity(40, 0), 34, 30, 1, 2},
                                        ProjectileEffect{StatusEffect::Slow{0.5f}, 2}, Vec3(1, 2, 3),
                                        Vec3(0.6f, 0, 0.8f), 4.0f}));
  const auto cues = rw.messages<ProjectileDeathCue>();
  ASSERT_EQ(cues.size(), 2u);
  // Falling straight down has no horizontal heading.
  EXPECT_EQ(cues[0], (ProjectileDeathCue{earlier, Entity(40, 0), Vec3(5, 6, 7), Vec3(0, -9, 0), std::nullopt,
                                         std::nullopt, 2, DeathCueCause::LifetimeExpiry}));
  // The cue carries both the raw velocity and the horizontal heading taken from it, here (3, 0, 4)
  // / 5.
  EXPECT_EQ(cues[1], (ProjectileDeathCue{later, Entity(40, 0), Vec3(1, 2, 3), Vec3(3, 0, 4), Vec3(0.6f, 0, 0.8f),
                                         ProjectileCastIdentity{ClassKind::Healer, Team::Blue}, 2,
                                         DeathCueCause::LifetimeExpiry}));
  const auto ended = rw.messages<SpellEnded>();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0], (SpellEnded{Entity(40, 0), std::nullopt, Vec3(5, 6, 7), Vec3(0, -9, 0), std::nullopt, 2, false}));
  // Running out of time strikes nobody, yet the end is still announced and not marked silent.
  EXPECT_EQ(ended[1].struck, std::nullopt);
  EXPECT_FALSE(ended[1].silent);
  EXPECT_EQ(ended[1].identity, (ProjectileCastIdentity{ClassKind::Healer, Team::Blue}));
}

TEST(TickLifetimes, WhatExpiresQuietly) {
  RulesWorld rw;
  const Entity still = projectile(rw, 0.01f, {1, 2, 3}, std::nullopt);
  rw.world.insert(still, ProjectileSplash{1.0f});
  // Without a transform there is no place to report, so it goes without any message.
  const Entity no_transform = rw.world.spawn(Projectile{}, Lifetime{0.01f});
  const Entity wall = rw.world.spawn(ConjuredWall{}, Transform{}, Health{10, 10}, Lifetime{0.01f});
  // A Lifetime alone is enough to be removed when it runs out; nothing else is needed on the
  // entity.
  const Entity model = rw.world.spawn(Lifetime{0.01f});
  rw.run(combat::tick_lifetimes);
  for (Entity e : {still, no_transform, wall, model}) EXPECT_FALSE(rw.world.exists(e));
  // Only the projectile with a transform reports, with no velocity, heading or splash direction.
  ASSERT_EQ(rw.messages<SplashRequest>().size(), 1u);
  EXPECT_EQ(rw.messages<SplashRequest>()[0].direction, Vec3(0.0f));
  ASSERT_EQ(rw.messages<ProjectileDeathCue>().size(), 1u);
  EXPECT_EQ(rw.messages<ProjectileDeathCue>()[0].velocity, Vec3(0.0f));
  EXPECT_EQ(rw.messages<ProjectileDeathCue>()[0].heading, std::nullopt);
  EXPECT_EQ(rw.messages<SpellEnded>().size(), 1u);
}

TEST(TickLifetimes, SpentRicochetIsFrozenUntilItsSafetyEnd) {
  RulesWorld rw;
  // Its lifetime is already below 0, so an ordinary projectile would expire on the first run. A
  // spent ricochet is left alone, and its lifetime must still read -1 afterwards.
  const Entity frozen = projectile(rw, -1.0f, {1, 2, 3}, Vec3(0, 0, -2));
  rw.world.insert(frozen, DeathRicochet{true});
  rw.world.insert(frozen, ProjectileSplash{3.0f});
  // Ends on the first run although it has 5 s left: having fallen to y = -100.5 is what ends it.
  const Entity fallen = projectile(rw, 5.0f, {0, -100.5f, 0}, Vec3(0, -9, 0));
  rw.world.insert(fallen, DeathRicochet{true});
  rw.world.insert(fallen, ProjectileCastIdentity{ClassKind::Eldritch, Team::Yellow});
  const Entity fresh = projectile(rw, 5.0f);
  // With false the ricochet is not spent yet, and the lifetime counts down as usual.
  rw.world.insert(fresh, DeathRicochet{false});
  rw.run(combat::tick_lifetimes);
  EXPECT_TRUE(rw.world.exists(frozen));
  EXPECT_EQ(rw.get<Lifetime>(frozen).seconds, -1.0f);
  EXPECT_FALSE(rw.world.exists(fallen));
  EXPECT_EQ(rw.get<Lifetime>(fresh).seconds, 5.0f - kDt);
  // A ricochet that never touches anything is ended after 60 s.
  for (int step = 1; step < 3599; ++step) rw.run(combat::tick_lifetimes);
  EXPECT_TRUE(rw.world.exists(frozen));
  rw.run(combat::tick_lifetimes);
  rw.run(combat::tick_lifetimes);
  EXPECT_FALSE(rw.world.exists(frozen));

  // Both safety ends publish the end of an expiry, in the order they happen, between the fresh
  // projectile's; the splash went off where the ricochet began and does not come again.
  const Entity owner(40, 0);
  const ProjectileCastIdentity yellow{ClassKind::Eldritch, Team::Yellow};
  // Order follows the time of each end: fallen in the first run, fresh after about 300 runs,
  // frozen after about 3600.
  const std::vector<ProjectileDeathCue> want_cues = {
      {fallen, owner, Vec3(0, -100.5f, 0), Vec3(0, -9, 0), std::nullopt, yellow, 2, DeathCueCause::LifetimeExpiry},
      {fresh, owner, Vec3(1, 2, 3), Vec3(3, 0, 4), Vec3(0.6f, 0, 0.8f), std::nullopt, 2, DeathCueCause::LifetimeExpiry},
      {frozen, owner, Vec3(1, 2, 3), Vec3(0, 0, -2), Vec3(0, 0, -1), std::nullopt, 2, DeathCueCause::LifetimeExpiry},
  };
  EXPECT_EQ(rw.messages<ProjectileDeathCue>(), want_cues);
  const std::vector<SpellEnded> want_ended = {
      {owner, std::nullopt, Vec3(0, -100.5f, 0), Vec3(0, -9, 0), yellow, 2, false},
      {owner, std::nullopt, Vec3(1, 2, 3), Vec3(3, 0, 4), std::nullopt, 2, false},
      {owner, std::nullopt, Vec3(1, 2, 3), Vec3(0, 0, -2), std::nullopt, 2, false},
  };
  EXPECT_EQ(rw.messages<SpellEnded>(), want_ended);
  // The frozen projectile still had its ProjectileSplash when it ended, so the empty list shows
  // that the component alone does not bring a splash.
  EXPECT_TRUE(rw.messages<SplashRequest>().empty());
}
