/*
 * Checks how experience maps to levels and back, and how a step turns new experience, attributes
 * or class into a level and pool maxima. The fixture tests step a whole SimApp holding one
 * level-12 wizard, while the RefreshPools test runs that single system alone, so that nothing else
 * can mark the dead first. The rules that run through them are that a living player is refilled
 * when a maximum changes, that the dead and ghosts get the new maxima but keep their current
 * values, and that a level is not lowered to fit low experience.
 */
#include <gtest/gtest.h>

#include <limits>

#include "sim/ecs.hpp"
#include "sim/level.hpp"
#include "sim/tests/rules_world.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;

TEST(LevelForXp, Boundaries) {
  struct Case {
    std::uint32_t xp;
    std::uint8_t level;
  };
  // Thresholds come in pairs, the last value below and the first value at the level, such as 499
  // and 500. The largest 32-bit value shows that experience past level 30 stays at 30.
  const Case cases[] = {
      {0, 1},          {499, 1},        {500, 2},        {4999, 2},       {5000, 3},
      {329999, 9},     {330000, 10},    {999999, 14},    {1000000, 15},   {2359999, 19},
      {2360000, 20},   {4999999, 24},   {5000000, 25},   {8499999, 29},   {8500000, 30},
      {std::numeric_limits<std::uint32_t>::max(), 30},
  };
  for (const auto& c : cases) EXPECT_EQ(level_for_xp(c.xp), c.level) << c.xp;
}

TEST(LevelForXp, SpawnExperienceIsTheLevelsMinimum) {
  struct Case {
    std::uint8_t level;
    std::uint32_t xp;
  };
  // Levels outside 1 to 30 are clamped: 0 costs what level 1 does, and 31 what level 30 does.
  const Case cases[] = {{0, 0}, {1, 0}, {2, 500}, {3, 5000}, {11, 410000}, {29, 7000000}, {30, 8500000}, {31, 8500000}};
  // The cast to int makes the failure text show a number, since a std::uint8_t would print as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(min_xp_for_level(c.level), c.xp) << int(c.level);
  for (std::uint8_t level = 1; level <= 30; ++level) {
    EXPECT_EQ(level_for_xp(min_xp_for_level(level)), level);
    // Level 1 starts at 0 experience, and 0 - 1 would wrap to the largest unsigned value, which
    // gives level 30 instead of 0.
    if (level > 1) {
      EXPECT_EQ(level_for_xp(min_xp_for_level(level) - 1), level - 1);
    }
  }
}

namespace {

struct LevelFixture : ::testing::Test {
  SimApp sim;
  Entity player = sim.spawn({Team::Red, ClassKind::Wizard, 12});

  // Spends the player's first step, so each test starts from a player the systems have already
  // seen. ANewPlayerKeepsItsLevelAndPools looks at that first step itself.
  void SetUp() override { sim.step(); }
  // Holds only while the player keeps the wizard's standard attributes. A test that changes them
  // has to compute from the player's own.
  PoolMaxima pools_at(std::uint8_t level) {
    return Attributes::standard(ClassKind::Wizard).pools(ClassKind::Wizard, level);
  }
  // Both values lie well below the maxima, so a refill cannot be mistaken for pools left alone.
  void wound() {
    sim.get<Health>(player).current = 5.0f;
    sim.get<Power>(player).current = 1.0f;
  }
};

}  // namespace

// Deliberate, not a slip: a level-up refills both pools in the step it happens.
TEST_F(LevelFixture, LevelUpRefillsBothPoolsInTheSameStep) {
  ASSERT_EQ(sim.get<Xp>(player).value, 510000u);
  wound();
  // 510000 + 119999 = 629999, one short of level 13, so this step must change neither level nor
  // health. The single point added afterwards reaches 630000.
  sim.get<Xp>(player).add(119999);
  sim.step();
  EXPECT_EQ(sim.get<Level>(player).value, 12);
  EXPECT_EQ(sim.get<Health>(player).current, 5.0f);

  sim.get<Xp>(player).add(1);
  sim.step();
  const PoolMaxima m = pools_at(13);
  EXPECT_EQ(sim.get<Level>(player).value, 13);
  EXPECT_EQ(sim.get<Health>(player), (Health{m.health, m.health}));
  // Power is compared field by field because it also holds a regeneration rate, which PoolMaxima
  // does not give.
  EXPECT_EQ(sim.get<Power>(player).current, m.power);
  EXPECT_EQ(sim.get<Power>(player).max, m.power);
}

// Deliberate, not a slip: a stored level above 30 becomes 30, a stored 0 becomes the derived level, and a
// level above what the experience gives is never lowered.
TEST_F(LevelFixture, StoredLevelsAreNormalised) {
  struct Case {
    std::uint8_t stored;
    std::uint32_t xp;
    std::uint8_t want;
  };
  // The higher of stored and derived level wins: 2 with 30000 becomes 5, while 20 with 0 stays 20.
  // Each case writes both values, so none depends on the one before.
  const Case cases[] = {{0, 5000, 3}, {35, 0, 30}, {255, 8500000, 30}, {20, 0, 20}, {2, 30000, 5}};
  for (const auto& c : cases) {
    sim.get<Level>(player).value = c.stored;
    sim.get<Xp>(player).value = c.xp;
    sim.step();
    EXPECT_EQ(sim.get<Level>(player).value, c.want) << int(c.stored) << " with " << c.xp;
  }
}

TEST_F(LevelFixture, TheDeadAndGhostsGetNewMaximaButKeepTheirPools) {
  struct Case {
    const char* name;
    float health;
    bool respawning;
  };
  const Case cases[] = {{"dead", 0.0f, false}, {"ghost", 5.0f, true}};
  std::uint32_t xp = 630000;  // level 13, then one more level per case
  for (const auto& c : cases) {
    sim.get<Health>(player).current = c.health;
    sim.get<Power>(player).current = 1.0f;
    // The ghost has 5 health and would count as alive by that alone. Respawning is what withholds
    // the refill.
    if (c.respawning) sim.world().insert(player, Respawning{3.0f});
    sim.get<Xp>(player).value = xp;
    sim.step();
    const PoolMaxima m = pools_at(level_for_xp(xp));
    EXPECT_EQ(sim.get<Health>(player), (Health{c.health, m.health})) << c.name;
    EXPECT_EQ(sim.get<Power>(player).current, 1.0f) << c.name;
    EXPECT_EQ(sim.get<Power>(player).max, m.power) << c.name;
    xp = 770000;
  }
}

// Run alone, without death handling marking the dead first: exactly 0 health is already dead.
TEST(RefreshPools, ZeroHealthWithoutRespawningKeepsItsPools) {
  struct Case {
    const char* name;
    float health;
    // The wanted figures are a hundredth of the sums noted below: 1500 + 2200 = 3700 gives 37
    // health, and 2000 + 3000 + 200 = 5200 gives 52 power.
    float want_health, want_power;
  };
  // A level-5 wizard: 1500 + 2200 with score 1 at 50; 2000 + 3000 plus 5000 * 20 / 500 = 200.
  const Case cases[] = {
      {"exactly 0 is dead", 0.0f, 0.0f, 1.0f},
      {"below 0 is dead", -3.0f, -3.0f, 1.0f},
      {"a sliver of health is alive", 0.25f, 37.0f, 52.0f},
  };
  for (const auto& c : cases) {
    brindlemar::sim::testing::RulesWorld rw;
    const Entity e = rw.player(Team::Red, Vec3(0.0f, 1.0f, 0.0f), c.health);
    rw.get<Level>(e).value = 5;
    rw.get<Power>(e).current = 1.0f;
    // Without this precondition the marker, and not the health value, could be what keeps the
    // pools from refilling.
    ASSERT_FALSE(rw.world.has<Respawning>(e));
    rw.run(level::refresh_pools);
    EXPECT_EQ(rw.get<Health>(e), (Health{c.want_health, 37.0f})) << c.name;
    EXPECT_EQ(rw.get<Power>(e).current, c.want_power) << c.name;
    EXPECT_EQ(rw.get<Power>(e).max, 52.0f) << c.name;
  }
}

TEST_F(LevelFixture, UnchangedMaximaRefillNothing) {
  // Agility feeds neither pool: the attributes change, the maxima do not.
  wound();
  sim.get<Attributes>(player).scores[Attributes::Agility] = 90;
  // Flags the attributes as changed explicitly. The test then shows that equal maxima refill
  // nothing, not that the write went unnoticed.
  sim.world().get_mut<Attributes>(player).set_changed();
  sim.step();
  EXPECT_EQ(sim.get<Health>(player).current, 5.0f);
  EXPECT_EQ(sim.get<Power>(player).current, 1.0f);

  // A class change does resize (and refill).
  sim.world().insert(player, ClassKind::Healer);
  sim.step();
  // Uses the attributes the player has now, with agility at 90: changing class replaces the class
  // alone and does not deal out the healer's standard scores.
  const PoolMaxima healer = sim.get<Attributes>(player).pools(ClassKind::Healer, 12);
  EXPECT_EQ(sim.get<Health>(player), (Health{healer.health, healer.health}));
}

TEST(LevelUp, ANewPlayerKeepsItsLevelAndPools) {
  SimApp sim;
  const Entity player = sim.spawn({Team::Blue, ClassKind::Psionic, 20});
  sim.get<Health>(player).current = 3.0f;  // wounded before its first step
  // Zero experience alone would mean level 1. The player must still hold level 20 after the step
  // and must not be healed by it.
  sim.get<Xp>(player).value = 0;
  sim.step();
  EXPECT_EQ(sim.get<Level>(player).value, 20);
  EXPECT_EQ(sim.get<Health>(player).current, 3.0f);
}
