// Beams, splash and periodic hits: what stops a beam, who a splash reaches and how hard, and the
// rewards and reports of bleeding pulses.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "sim/beams.hpp"
#include "sim/tests/combat_scene.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::testing;

namespace {

struct BeamScene : CombatScene {
  Entity caster;
  BeamScene() { caster = rw.player(Team::Red, Vec3(0, 1, 0)); }

  // A beam of 25 along -z from 1.2 ahead of the caster's eye.
  void beam(float range = 30.0f, Vec3 direction = Vec3(0, 0, -1)) {
    rw.world.write_message(BeamRequest{caster, Vec3(0, 1.4f, -1.2f), direction, 25.0f, range, 1, 2});
    rw.run(combat::beam_hits);
  }
  void splash(Vec3 point, float radius, std::optional<ProjectileEffect> effect = std::nullopt,
              std::optional<Entity> owner = std::nullopt) {
    rw.world.write_message(SplashRequest{std::nullopt, Projectile{owner, 40.0f, 30.0f, 1, 4}, effect, point,
                                         Vec3(1, 0, 0), radius});
    rw.run(combat::splash_hits);
  }
};

}  // namespace

TEST(BeamHits, WhatStopsABeam) {
  struct Case {
    const char* name;
    bool ally_in_front, enemy_protected, wall_at_enemy_face;
    std::optional<MapDef> arena;
    float range;
    float enemy_z;
    enum { Enemy, Wall, Nothing } stops;
    float end_z;
  };
  const Case cases[] = {
      {"through an ally onto the enemy behind", true, false, false, std::nullopt, 30, -10, Case::Enemy, -9.25f},
      {"a protected enemy stops it unharmed", false, true, false, std::nullopt, 30, -10, Case::Enemy, -9.25f},
      {"a wall at the enemy's distance wins", false, false, true, std::nullopt, 30, -10, Case::Wall, -9.25f},
      {"out of range", false, false, false, std::nullopt, 5, -10, Case::Nothing, -6.2f},
      {"the flat arena's bounds do not stop it", false, false, false, std::nullopt, 50, -40, Case::Enemy, -39.25f},
      {"terrain does", false, false, false,
       grid_arena([](int, int) { return std::pair{0.0f, test::kInf}; }, {{0, 0}}), 30, -10, Case::Nothing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeamScene s;
    if (c.arena) s.arena(*c.arena);
    const Entity ally = s.rw.player(Team::Red, Vec3(0, 1, -5));
    if (!c.ally_in_front) s.get<Transform>(ally).translation = Vec3(10, 1, 10);
    const Entity enemy = s.rw.player(Team::Blue, Vec3(0, 1, c.enemy_z));
    if (c.enemy_protected) s.rw.world.insert(enemy, ValhallaProtection{1});
    std::optional<Entity> wall;
    if (c.wall_at_enemy_face) wall = s.wall({0, 0, -9.5f}, {4, 3, 0.5f});
    if (c.arena) {
      // The caster stands in the grid's open tile (1, 0) looking at the rock in tile (0, 0).
      s.get<Transform>(s.caster).translation = Vec3(3, 1, 1);
      s.rw.world.write_message(BeamRequest{s.caster, Vec3(3, 1.4f, 1), Vec3(-2, 0, 0), 25.0f, 30.0f, 1, 2});
      s.rw.run(combat::beam_hits);
    } else {
      s.beam(c.range);
    }
    const auto casts = s.rw.messages<BeamCast>();
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_EQ(s.get<Health>(ally).current, 100.0f);
    const bool enemy_hurt = c.stops == Case::Enemy && !c.enemy_protected;
    EXPECT_EQ(s.get<Health>(enemy).current, enemy_hurt ? 75.0f : 100.0f);
    EXPECT_EQ(s.rw.messages<SpellHit>().size(), enemy_hurt || c.stops == Case::Wall ? 1u : 0u);
    // A reward is recorded only for a hurt actor; it resets the caster's combat clock.
    EXPECT_EQ(s.get<LastCombat>(s.caster).value, enemy_hurt ? 0.0f : 7.0f);
    switch (c.stops) {
      case Case::Enemy:
        EXPECT_EQ(casts[0].target, enemy);
        EXPECT_NEAR(casts[0].end.z, c.end_z, 1e-5f);
        break;
      case Case::Wall:
        EXPECT_EQ(casts[0].target, wall);
        EXPECT_EQ(s.get<Health>(*wall).current, 75.0f);
        EXPECT_EQ(s.rw.messages<SpellHit>()[0].target, *wall);
        break;
      case Case::Nothing:
        EXPECT_EQ(casts[0].target, std::nullopt);
        if (!c.arena) {
          EXPECT_NEAR(casts[0].end.z, c.end_z, 1e-5f);
        } else {
          EXPECT_NEAR(casts[0].end.x, 2.0f, 1e-4f);  // the rock's face
        }
        break;
    }
  }
}

TEST(BeamHits, AnUnusableDirectionIsDropped) {
  BeamScene s;
  s.beam(30, Vec3(0));
  EXPECT_TRUE(s.rw.messages<BeamCast>().empty());
}

TEST(SplashHits, FalloffSquareEffectAndSphereDamage) {
  struct Case {
    const char* name;
    Vec3 offset;  // of the player from the splash point
    float radius;
    float damage;
    bool effect;
  };
  const Case cases[] = {
      {"at the centre: all of it", {0, 0, 0}, 4, 40, true},
      {"at 1 of 4: three quarters", {0, 0, 1}, 4, 30, true},
      {"at the rim: a tenth", {4, 0, 0}, 4, 4, false},
      {"just past the rim: nothing", {0, 0, 4.01f}, 4, 0, false},
      {"exactly 2 along x of radius 2: a tenth, no effect", {2, 0, 0}, 2, 4, false},
      {"3 straight above within radius 2: the effect only", {0, 3, 0}, 2, 0, true},
      {"in the square but out of the sphere", {1.9f, 0, 1.9f}, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BeamScene s;
    const Entity victim = s.rw.player(Team::Blue, Vec3(5, 1, 5) + c.offset);
    s.splash(Vec3(5, 1, 5), c.radius, ProjectileEffect{StatusEffect::FatigueRecoverySlow{25}, 4}, s.caster);
    EXPECT_NEAR(s.get<Health>(victim).current, 100.0f - c.damage, 1e-4f);
    EXPECT_EQ(s.get<StatusEffects>(victim).has(StatusEffectKind::FatigueRecoverySlow), c.effect);
    EXPECT_EQ(s.rw.messages<SpellHit>().size(), c.damage > 0 ? 1u : 0u);
    if (c.damage > 0) {
      EXPECT_EQ(s.rw.messages<SpellHit>()[0].point, Vec3(5, 1, 5) + c.offset);
    }
  }
}

TEST(SplashHits, WhoIsSpared) {
  BeamScene s;
  const Entity team_mate = s.rw.player(Team::Red, Vec3(5, 1, 6));
  const Entity protected_ = s.rw.player(Team::Blue, Vec3(5, 1, 4));
  s.rw.world.insert(protected_, ValhallaProtection{1});
  const Entity ghost = s.rw.player(Team::Blue, Vec3(6, 1, 5), 0.0f);
  const Entity behind_wall = s.rw.player(Team::Blue, Vec3(5, 1, 7));
  s.wall({5, 0, 6.4f}, {4, 3, 0.5f});
  s.get<Transform>(s.caster).translation = Vec3(4, 1, 5);
  s.splash(Vec3(5, 1, 5), 3, std::nullopt, s.caster);
  EXPECT_EQ(s.get<Health>(s.caster).current, 100.0f);
  EXPECT_EQ(s.get<Health>(team_mate).current, 100.0f);
  EXPECT_EQ(s.get<Health>(protected_).current, 100.0f);
  EXPECT_EQ(s.get<Health>(ghost).current, 0.0f);
  // Walls and terrain shield no one.
  EXPECT_LT(s.get<Health>(behind_wall).current, 100.0f);
}

TEST(SplashHits, WithoutAnOwnerDamageStaysUnreported) {
  BeamScene s;
  const Entity victim = s.rw.player(Team::Blue, Vec3(5, 1, 5), 10.0f);
  s.splash(Vec3(5, 1, 5), 2);
  EXPECT_EQ(s.get<Health>(victim).current, -30.0f);
  EXPECT_TRUE(s.rw.messages<SpellHit>().empty());
  EXPECT_TRUE(s.rw.messages<KillingBlow>().empty());
}

TEST(PeriodicHits, RewardsAndReportsPulses) {
  for (const bool owned : {true, false}) {
    BeamScene s;
    const Entity victim = s.rw.player(Team::Blue, Vec3(5, 1, 5), 0.0f);
    const std::uint32_t xp_before = s.get<Xp>(s.caster).value;
    const EffectSource source{std::uint16_t{77}, owned ? s.caster.to_bits() : Entity::PLACEHOLDER.to_bits(), 5, 3};
    s.rw.world.write_message(PeriodicHit{source, victim, Vec3(5, 1, 5), 6.0f, true, 4});
    s.rw.run(combat::periodic_hits);
    const auto hits = s.rw.messages<SpellHit>();
    if (owned) {
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0], (SpellHit{s.caster, victim, Vec3(5, 1, 5), Vec3(0), std::nullopt, 77, 5}));
      EXPECT_EQ(s.rw.messages<KillingBlow>(), std::vector<KillingBlow>{(KillingBlow{victim, s.caster})});
      // 6 x 1.8 truncated, and the kill of a level 4 victim by a level 1 attacker: 75 + 56 + 54.
      EXPECT_EQ(s.get<Xp>(s.caster).value, xp_before + 10 + 185);
    } else {
      EXPECT_TRUE(hits.empty());
      EXPECT_TRUE(s.rw.messages<KillingBlow>().empty());
      EXPECT_EQ(s.get<Xp>(s.caster).value, xp_before);
    }
  }
}
