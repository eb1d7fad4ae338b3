// Runes: placement refusals, the trigger rule, what a firing rune does, and owners that leave.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/vec.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/runes.hpp"
#include "sim/tests/rules_world.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::RulesWorld;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

MapDef far_sites() {
  MapDef map;
  map.nodes = {Vec3(100, 1, 100), Vec3(-100, 1, 100), Vec3(100, 1, -100)};
  return map;
}

}  // namespace

TEST(RunePlacement, TwoAheadOnTheFloorUnlessRefused) {
  MapDef near_node = far_sites();
  near_node.nodes[1] = Vec3(0, 1, -4.2f);
  MapDef clear_of_node = far_sites();
  clear_of_node.nodes[1] = Vec3(0, 1, -4.3f);
  MapDef near_pool = far_sites();
  near_pool.pools.push_back(PoolSite{Vec3(2.2f, 1, -2), 11, 0});
  const MapDef sites = far_sites();
  const std::vector<WallShape> wall_on_spot{WallShape{Entity(9, 0), Vec3(0, 0, -2), 0.0f, Vec3(2, 1, 0.5f)}};
  const std::vector<WallShape> wall_beside{WallShape{Entity(9, 0), Vec3(0, 0, -3), 0.0f, Vec3(2, 1, 0.5f)}};
  struct Case {
    const char* name;
    const MapDef* map;
    std::vector<WallShape> walls;
    Vec3 origin, facing;
    std::optional<Vec3> centre;
  };
  const Case cases[] = {
      {"on a flat arena", nullptr, {}, {0, 1, 0}, {0, 0, -1}, Vec3(0, 0.375f, -2)},
      {"any facing length, only its horizontal part", nullptr, {}, {0, 1, 0}, {0, -3, -7}, Vec3(0, 0.375f, -2)},
      {"feet 2 above the floor", nullptr, {}, {0, 3, 0}, {0, 0, -1}, Vec3(0, 0.375f, -2)},
      {"feet more than 2 above the floor", nullptr, {}, {0, 3.5f, 0}, {0, 0, -1}, std::nullopt},
      {"facing straight up", nullptr, {}, {0, 1, 0}, {0, 1, 0}, std::nullopt},
      {"origin not a number", nullptr, {}, {kNaN, 1, 0}, {0, 0, -1}, std::nullopt},
      {"inside a wall", nullptr, wall_on_spot, {0, 1, 0}, {0, 0, -1}, std::nullopt},
      {"beside a wall", nullptr, wall_beside, {0, 1, 0}, {0, 0, -1}, Vec3(0, 0.375f, -2)},
      {"within 2.2 of a Nexus", &near_node, {}, {0, 1, 0}, {0, 0, -1}, std::nullopt},
      {"2.3 from a Nexus", &clear_of_node, {}, {0, 1, 0}, {0, 0, -1}, Vec3(0, 0.375f, -2)},
      {"within 2.2 of a pool", &near_pool, {}, {0, 1, 0}, {0, 0, -1}, std::nullopt},
      {"a map without a grid", &sites, {}, {0, 1, 0}, {0, 0, -1}, Vec3(0, 0.375f, -2)},
  };
  for (const Case& c : cases) {
    const auto at = runes::placement(c.map, c.walls, c.origin, c.facing);
    ASSERT_EQ(at.has_value(), c.centre.has_value()) << c.name;
    if (!at) continue;
    EXPECT_EQ(at->translation, *c.centre) << c.name;
    EXPECT_EQ(core::yaw_of_quat(at->rotation), 0.0f) << c.name;
  }
  const auto east = runes::placement(nullptr, {}, {0, 1, 0}, {1, 0, 0});
  ASSERT_TRUE(east);
  EXPECT_NEAR(core::yaw_of_quat(east->rotation), -std::numbers::pi_v<float> / 2.0f, 1e-6f);
}

TEST(RunePlacement, LedgesAndCeilingsOfAGrid) {
  using namespace brindlemar::sim::test;
  // The caster stands at x = 7 on tile column 3 and looks along +x at the spot x = 9 (column 4).
  const auto grid = [](std::int16_t caster_floor, std::int16_t spot_floor, std::int16_t spot_top) {
    MapDef map = far_sites();
    map.grid = with_tile_heights(grid_from(open_rows(8, 8)), [=](int c, int) -> HeightRecord {
      return c >= 4 ? HeightRecord{spot_floor, spot_top, 0} : HeightRecord{caster_floor, kOpenTop, 0};
    });
    return map;
  };
  struct Case {
    const char* name;
    MapDef map;
    float caster_floor;
    std::optional<float> rune_y;
  };
  const Case cases[] = {
      {"level", grid(0, 0, kOpenTop), 0, 0.375f},
      {"a drop of 2", grid(96, 32, kOpenTop), 3, 1.375f},
      {"a drop of 3", grid(96, 0, kOpenTop), 3, std::nullopt},
      {"a roof 0.5 above the floor", grid(0, 0, 16), 0, std::nullopt},
      {"a roof 0.625 above the floor", grid(0, 0, 20), 0, 0.375f},
  };
  for (const Case& c : cases) {
    const auto at = runes::placement(&c.map, {}, {7, c.caster_floor + 1, 5}, {1, 0, 0});
    ASSERT_EQ(at.has_value(), c.rune_y.has_value()) << c.name;
    if (at) {
      EXPECT_EQ(at->translation, Vec3(9, *c.rune_y, 5)) << c.name;
    }
  }
}

TEST(RuneTrigger, DefaultRule) {
  struct Case {
    const char* name;
    std::optional<Team> rune_team, actor_team;
    bool owner, is_protected;
    bool fires;
  };
  const Case cases[] = {
      {"an enemy", Team::Red, Team::Blue, false, false, true},
      {"a team mate", Team::Red, Team::Red, false, false, false},
      {"the owner, even on another team", Team::Red, Team::Blue, true, false, false},
      {"a spawn-protected enemy", Team::Red, Team::Blue, false, true, false},
      {"a rune without a team", std::nullopt, Team::Blue, false, false, false},
      {"an actor without a team", Team::Red, std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    const RuneTriggerCandidate candidate{Entity(1, 0), Entity(2, 0), PlacedRune{}, c.rune_team, c.actor_team,
                                         c.owner, c.is_protected};
    EXPECT_EQ(default_rune_trigger(candidate), c.fires) << c.name;
  }
}

TEST(RuneEffects, AcceptedExactly) {
  using E = StatusEffect;
  const auto status = [](StatusEffect e, float d) { return RuneEffect{RuneEffect::Status{ProjectileEffect{e, d}}}; };
  struct Case {
    RuneEffect effect;
    bool accepted;
  };
  const Case cases[] = {
      {status(E::FatigueRecoverySlow{25}, 10), true},  {status(E::FatigueRecoverySlow{40}, 10), true},
      {status(E::FatigueRecoverySlow{50}, 10), true},  {status(E::FatigueRecoverySlow{30}, 10), false},
      {status(E::FatigueRecoverySlow{25}, 9), false},  {status(E::HeadingTwist{120}, 1), true},
      {status(E::HeadingTwist{90}, 1), false},         {status(E::Bleeding{6}, 6), true},
      {status(E::Bleeding{6}, 5), false},              {status(E::Slow{0.5f}, 10), false},
      {RuneEffect::FatigueStrike{100}, true},          {RuneEffect::FatigueStrike{50}, false},
      {RuneEffect::Halt{6.25f}, true},                 {RuneEffect::Halt{6}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_accepted_rune_effect(c.effect), c.accepted) << c.effect.value.index();
}

namespace {

// A red owner far away, its runes at the origin, and blue actors walking onto them.
struct RuneField {
  RulesWorld rw;
  Entity owner;

  RuneField() {
    rw.world.insert_resource(RuneTriggerPolicy{});
    rw.world.insert_resource(RunePreviousPositions{});
    rw.world.register_message<RuneTriggered>();
    owner = rw.player(Team::Red, {50, 1, 50});
  }

  Entity rune(PlacedRune placed = {}, Vec3 at = {0, 0.375f, 0}, float yaw = 0.0f, float life = 10.0f) {
    if (placed.owner.is_placeholder()) placed.owner = owner;
    Transform t = Transform::from_translation(at);
    t.rotation = glm::angleAxis(yaw, Vec3(0, 1, 0));
    return rw.world.spawn(placed, t, Lifetime{life}, Team::Red);
  }
  Entity enemy(Vec3 at = {0, 1, 0}, Vec3 velocity = {0, 0, -1}, float health = 100.0f) {
    const Entity e = rw.player(Team::Blue, at, health);
    rw.get<Velocity>(e).value = velocity;
    return e;
  }
  void run() { rw.run(runes::trigger_runes); }
  std::vector<RuneTriggered> fired() { return rw.messages<RuneTriggered>(); }
};

PlacedRune plain(float damage = 20.0f, std::optional<RuneEffect> effect = std::nullopt) {
  return PlacedRune{Entity::PLACEHOLDER, damage, effect, std::uint16_t{286}, 3, 1};
}

}  // namespace

TEST(RuneTrigger, OnlyAMovingActorFiresIt) {
  RuneField f;
  const Entity rune = f.rune(plain());
  const Entity still = f.enemy({0, 1, 0}, {0, 0, 0});
  f.run();
  EXPECT_TRUE(f.fired().empty());
  EXPECT_EQ(f.rw.world.resource<RunePreviousPositions>().positions.at(still), Vec3(0, 1, 0));
  f.rw.get<Transform>(still).translation.x = 0.01f;
  f.run();
  ASSERT_EQ(f.fired().size(), 1u);
  EXPECT_EQ(f.fired()[0].target, still);
  EXPECT_FALSE(f.rw.world.exists(rune));

  // Any velocity above 1e-5 counts from the first run; less does not.
  for (const auto& [speed, fires] : {std::pair{2e-5f, true}, std::pair{1e-6f, false}}) {
    RuneField g;
    g.rune(plain());
    g.enemy({0, 1, 0}, {speed, 0, 0});
    g.run();
    EXPECT_EQ(g.fired().size(), fires ? 1u : 0u) << speed;
  }
}

TEST(RuneTrigger, FootprintAndHeightEdges) {
  const float quarter = std::numbers::pi_v<float> / 4.0f;
  struct Case {
    const char* name;
    float yaw;
    Vec3 actor;
    bool fires;
  };
  const Case cases[] = {
      {"squares touching on x", 0, {0.7f, 1, 0}, true},
      {"squares apart on x", 0, {0.71f, 1, 0}, false},
      {"squares touching on z", 0, {0, 1, -0.7f}, true},
      {"feet at the glyph's top", 0, {0, 1.625f, 0}, true},
      {"feet above the glyph", 0, {0, 1.63f, 0}, false},
      {"head at the glyph's bottom", 0, {0, -0.875f, 0}, true},
      {"head below the glyph", 0, {0, -0.9f, 0}, false},
      {"a turned glyph reaches farther along x", quarter, {0.8f, 1, 0}, true},
      {"but not that far", quarter, {0.81f, 1, 0}, false},
  };
  for (const Case& c : cases) {
    RuneField f;
    f.rune(plain(), {0, 0.375f, 0}, c.yaw);
    f.enemy(c.actor);
    f.run();
    EXPECT_EQ(f.fired().size(), c.fires ? 1u : 0u) << c.name;
  }
}

TEST(RuneTrigger, SmallerEntityFiresAndEachRuneFiresOnce) {
  RuneField f;
  const Entity first = f.enemy();
  const Entity second = f.enemy({0.1f, 1, 0});
  f.rune(plain());
  f.rune(plain(), {0, 0.375f, 0.3f});
  const Entity mate = f.rw.player(Team::Red, {5, 1, 5});
  f.rune(plain(), {5, 0.375f, 5});
  f.rw.get<Velocity>(mate).value = Vec3(1, 0, 0);
  f.run();
  // Both runes under the pair fire on the smaller entity; the team mate fires nothing.
  const auto fired = f.fired();
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].target, first);
  EXPECT_EQ(fired[1].target, first);
  EXPECT_EQ(f.rw.get<Health>(first).current, 60.0f);
  EXPECT_EQ(f.rw.get<Health>(second).current, 100.0f);
}

TEST(RuneTrigger, DamageHitsRewardsAndKills) {
  RuneField f;
  const Entity victim = f.enemy();
  // Levels apart, so the record and the kill bonus show whose level they took.
  f.rw.get<Level>(victim).value = 7;
  f.rw.get<Level>(f.owner).value = 3;
  ASSERT_TRUE(f.rw.get<StatusEffects>(victim).apply(StatusEffect::Resistance{0, 50}, 10));
  f.rw.world.insert(victim, Casting{EquippedSpell{}, 0.5f, 2});
  f.rw.get<BiasIntent>(victim).request = true;
  f.rw.get<BiasChannel>(victim).target = BiasTarget::Earthnode{3};
  f.rw.get<LastCombat>(victim).value = 5.0f;
  const std::uint32_t owner_xp = f.rw.get<Xp>(f.owner).value;
  const Entity rune = f.rune(plain(20));
  f.run();

  EXPECT_EQ(f.rw.get<Health>(victim).current, 90.0f);  // half resisted
  EXPECT_EQ(f.rw.get<Casting>(victim).remaining, -1.0f);
  EXPECT_FALSE(f.rw.get<BiasIntent>(victim).request);
  EXPECT_TRUE(f.rw.get<BiasChannel>(victim).is_idle());
  EXPECT_EQ(f.rw.get<LastCombat>(victim).value, 0.0f);
  EXPECT_EQ(f.rw.messages<SpellHit>(),
            (std::vector<SpellHit>{{f.owner, victim, Vec3(0, 1, 0), Vec3(0.0f), std::nullopt, std::uint16_t{286}, 3}}));
  EXPECT_EQ(f.rw.get<Xp>(f.owner).value, owner_xp + 18);
  EXPECT_EQ(f.rw.messages<HitReward>(), (std::vector<HitReward>{{f.owner, victim, 10.0f, 7, false}}));
  EXPECT_EQ(f.fired(), (std::vector<RuneTriggered>{{std::nullopt, rune, victim, f.owner, std::uint16_t{286},
                                                    std::nullopt, 20.0f, Vec3(0, 0.375f, 0), 3, 1}}));
  EXPECT_TRUE(f.rw.messages<KillingBlow>().empty());

  // A second rune finishes the victim: kill report and kill bonus, 75 + 14 a victim's level + 18 a
  // level it stands above the owner.
  f.rune(plain(200));
  f.run();
  EXPECT_LE(f.rw.get<Health>(victim).current, 0.0f);
  EXPECT_EQ(f.rw.messages<KillingBlow>(), (std::vector<KillingBlow>{{victim, f.owner}}));
  EXPECT_EQ(f.rw.messages<HitReward>().back(), (HitReward{f.owner, victim, 100.0f, 7, true}));
  EXPECT_EQ(f.rw.get<Xp>(f.owner).value, owner_xp + 18 + 180 + 245);
  EXPECT_EQ(f.rw.get<Score>(f.owner).kills, 1u);
  // The victim still counts in the positions kept for the next step.
  EXPECT_TRUE(f.rw.world.resource<RunePreviousPositions>().positions.contains(victim));
}

TEST(RuneTrigger, TheFiveEffectsAndNoOther) {
  using E = StatusEffect;
  const auto status = [](StatusEffect e, float d) { return RuneEffect{RuneEffect::Status{ProjectileEffect{e, d}}}; };
  struct Case {
    const char* name;
    RuneEffect effect;
    std::optional<StatusEffectKind> applied;
    float fatigue_after;
  };
  const Case cases[] = {
      {"slowed fatigue recovery", status(E::FatigueRecoverySlow{40}, 10), StatusEffectKind::FatigueRecoverySlow, 100},
      {"heading twist", status(E::HeadingTwist{120}, 1), StatusEffectKind::HeadingTwist, 100},
      {"bleeding", status(E::Bleeding{6}, 6), StatusEffectKind::Bleeding, 100},
      {"fatigue strike", RuneEffect::FatigueStrike{100}, std::nullopt, 0},
      {"a slow is not a rune effect", status(E::Slow{0.5f}, 10), std::nullopt, 100},
      {"nor a weaker strike", RuneEffect::FatigueStrike{50}, std::nullopt, 100},
  };
  for (const Case& c : cases) {
    RuneField f;
    const Entity victim = f.enemy();
    f.rune(plain(20, c.effect));
    f.run();
    ASSERT_EQ(f.fired().size(), 1u) << c.name;
    EXPECT_EQ(f.rw.get<Health>(victim).current, 80.0f) << c.name;  // the damage lands either way
    EXPECT_EQ(f.rw.get<Fatigue>(victim).value, c.fatigue_after) << c.name;
    const auto& list = f.rw.get<StatusEffects>(victim).active;
    ASSERT_EQ(list.size(), c.applied ? 1u : 0u) << c.name;
    if (!c.applied) continue;
    EXPECT_EQ(list[0].effect.kind(), *c.applied) << c.name;
    EXPECT_EQ(list[0].source, (EffectSource{std::uint16_t{286}, f.owner.to_bits(), 3, 1})) << c.name;
    EXPECT_EQ(f.rw.messages<BuffApplied>(), (std::vector<BuffApplied>{{f.owner, victim, 3}})) << c.name;
  }
}

TEST(RuneTrigger, AResistanceOfTheRunesElementBlocksTheEffectNotTheDamageRule) {
  RuneField f;
  const Entity victim = f.enemy();
  ASSERT_TRUE(f.rw.get<StatusEffects>(victim).apply(StatusEffect::Resistance{1, 25}, 10));
  f.rune(plain(20, RuneEffect::FatigueStrike{100}));
  f.run();
  EXPECT_EQ(f.rw.get<Fatigue>(victim).value, 100.0f);
  EXPECT_EQ(f.rw.get<Health>(victim).current, 85.0f);
}

TEST(RuneTrigger, HaltTakesOnlyForwardSpeed) {
  struct Case {
    const char* name;
    float yaw;
    Vec3 velocity, expected;
  };
  const Case cases[] = {
      {"running forward at 10", 0, {0, -1, -10}, {0, -1, -3.75f}},
      {"walking backwards", 0, {0, 0, 10}, {0, 0, 10}},
      {"slower than the halt, sideways kept", 0, {3, 0, -2}, {3, 0, 0}},
      {"facing +x", -std::numbers::pi_v<float> / 2.0f, {10, 0, 0}, {3.75f, 0, 0}},
      {"a yaw that is not a number counts as 0", kNaN, {0, 0, -10}, {0, 0, -3.75f}},
  };
  for (const Case& c : cases) {
    RuneField f;
    const Entity victim = f.enemy({0, 1, 0}, c.velocity);
    f.rw.get<MoveIntent>(victim).yaw = c.yaw;
    f.rune(plain(20, RuneEffect::Halt{6.25f}));
    f.run();
    const Vec3 v = f.rw.get<Velocity>(victim).value;
    EXPECT_NEAR(v.x, c.expected.x, 1e-5f) << c.name;
    EXPECT_EQ(v.y, c.expected.y) << c.name;
    EXPECT_NEAR(v.z, c.expected.z, 1e-5f) << c.name;
  }
}

TEST(RuneTrigger, SpentWithoutDamageOrEffect) {
  struct Case {
    const char* name;
    std::optional<DamageDice> dice;
    float damage;
    bool is_protected;
  };
  const Case cases[] = {
      {"dice with zero sides", DamageDice{0, 3, 10}, 20, false},
      {"dice with zero count", DamageDice{6, 0, 10}, 20, false},
      {"no damage and no dice", std::nullopt, 0, false},
      {"damage that is not a number", std::nullopt, kNaN, false},
  };
  for (const Case& c : cases) {
    RuneField f;
    const Entity victim = f.enemy();
    f.rw.get<LastCombat>(f.owner).value = 4.0f;
    const std::uint32_t owner_xp = f.rw.get<Xp>(f.owner).value;
    const Entity rune = f.rune(plain(c.damage));
    if (c.dice) f.rw.world.insert(rune, *c.dice);
    f.run();
    ASSERT_EQ(f.fired().size(), 1u) << c.name;
    EXPECT_EQ(f.fired()[0].dice, c.dice) << c.name;
    EXPECT_FALSE(f.rw.world.exists(rune)) << c.name;
    EXPECT_EQ(f.rw.get<Health>(victim).current, 100.0f) << c.name;
    EXPECT_TRUE(f.rw.messages<SpellHit>().empty()) << c.name;
    EXPECT_EQ(f.rw.get<Xp>(f.owner).value, owner_xp) << c.name;
    EXPECT_EQ(f.rw.get<LastCombat>(f.owner).value, 4.0f) << c.name;
  }
  // Dice are rolled from SimRng: 10 + 3 draws of 1.
  RuneField f;
  const Entity victim = f.enemy();
  const Entity rune = f.rune(plain(0));
  f.rw.world.insert(rune, DamageDice{1, 3, 10});
  f.run();
  EXPECT_EQ(f.rw.get<Health>(victim).current, 87.0f);
}

TEST(RuneTrigger, OrphanedRuneStillFiresAndPaysNoReward) {
  RuneField f;
  const Entity victim = f.enemy({0, 1, 0}, {0, 0, -1}, 10.0f);
  const Entity rune = f.rune(plain(20));
  f.rw.world.despawn(f.owner);
  f.rw.run(runes::rune_owner_lifecycle);
  EXPECT_EQ(f.rw.get<PlacedRune>(rune).owner, Entity::PLACEHOLDER);
  f.run();
  ASSERT_EQ(f.fired().size(), 1u);
  EXPECT_EQ(f.fired()[0].owner, Entity::PLACEHOLDER);
  ASSERT_EQ(f.rw.messages<SpellHit>().size(), 1u);
  EXPECT_EQ(f.rw.messages<SpellHit>()[0].attacker, Entity::PLACEHOLDER);
  // The kill is reported against no one that exists; no one is paid.
  EXPECT_EQ(f.rw.messages<KillingBlow>(), (std::vector<KillingBlow>{{victim, Entity::PLACEHOLDER}}));
}

TEST(RuneTrigger, ProtectedGhostsAndExpiredRunesAreLeftAlone) {
  RuneField f;
  const Entity guarded = f.enemy();
  f.rw.world.insert(guarded, ValhallaProtection{1.0f});
  const Entity ghost = f.enemy({5, 1, 5});
  f.rw.world.insert(ghost, Respawning{1.0f});
  f.rune(plain());
  f.rune(plain(), {5, 0.375f, 5});
  const Entity expired = f.rune(plain(), {10, 0.375f, 10}, 0.0f, 0.0f);
  f.enemy({10, 1, 10});
  f.run();
  EXPECT_TRUE(f.fired().empty());
  EXPECT_TRUE(f.rw.world.exists(expired));
  EXPECT_FALSE(f.rw.world.resource<RunePreviousPositions>().positions.contains(ghost));
}

TEST(RunesPlugin, KeepsAnEarlierPolicyAndRunsInTheStep) {
  engine::app::App app;
  app.insert_resource(RuneTriggerPolicy{[](const RuneTriggerCandidate&) { return true; }});
  app.add_plugins(SimPlugin{});
  EXPECT_NE(app.world().resource<RuneTriggerPolicy>().rule, &default_rune_trigger);

  brindlemar::sim::testing::SimApp sim;
  EXPECT_EQ(sim.res<RuneTriggerPolicy>().rule, &default_rune_trigger);
  const Entity owner = sim.spawn({Team::Red, ClassKind::Eldritch, 5, {20, 1, 20}});
  const Entity rune = sim.world().spawn(PlacedRune{owner, 20, std::nullopt, std::nullopt, 0, 1},
                                        Transform::from_xyz(0, 0.375f, 0), Lifetime{30}, Team::Red);
  const Entity victim = sim.spawn({Team::Blue, ClassKind::Wizard, 1, {3, 1, 3}});
  sim.step();
  EXPECT_TRUE(sim.world().exists(rune));
  // Walks onto it: a changed position counts as moving, whatever the velocity.
  sim.get<engine::scene::Transform>(victim).translation = Vec3(0, 1, 0);
  sim.world().despawn(owner);
  sim.step();
  EXPECT_FALSE(sim.world().exists(rune));
  EXPECT_EQ(sim.drain<RuneTriggered>().size(), 1u);
  EXPECT_EQ(sim.drain<SpellHit>().at(0).attacker, owner);  // gone, but not yet forgotten this step
}
