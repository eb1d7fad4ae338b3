/*
 * Pins down the values a player starts with and the small rules on player components: pools,
 * capacity effects, team sets, saturating counters and difficulty names. The larger tests are
 * tables run through one call, so a new rule usually means a new row. Pool sizes worked out by
 * Attributes::pools come back in player_bundle as both the current and the maximum value, so a
 * change to the class steps or the score bonus touches both tables. Only the test of companion
 * components needs a world; the rest work on plain values.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/level.hpp"
#include "sim/player.hpp"
#include "sim/status.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;

namespace {

// Starts from the standard scores so that a case differs in one score alone. The value is stored
// as given, which lets 200 and 0 reach pools() and be limited there.
Attributes with_score(ClassKind kind, Attributes::Score score, std::uint16_t value) {
  Attributes a = Attributes::standard(kind);
  a.scores[score] = value;
  return a;
}

ActiveEffect entry(StatusEffect effect, float remaining) {
  ActiveEffect e;
  e.effect = effect;
  e.remaining = remaining;
  return e;
}

}  // namespace

// Pools are reckoned in whole hundredths, and a score adds base * (score - 50) / 500, so 50 adds
// nothing. For a level 1 wizard with 1900 hundredths of health, a score of 200 counts as 150 and
// adds 380, giving 22.8; a score of 0 takes 190, giving 17.1; a score of 49 gives -3.8, cut to -3,
// hence 18.97.
TEST(Attributes, PoolsByClassLevelAndScore) {
  struct Case {
    const char* name;
    ClassKind kind;
    Attributes attributes;
    std::uint8_t level;
    PoolMaxima want;
  };
  const Case cases[] = {
      {"wizard 1", ClassKind::Wizard, Attributes::standard(ClassKind::Wizard), 1, {19.0f, 27.04f}},
      {"wizard 3: steps round down", ClassKind::Wizard, Attributes::standard(ClassKind::Wizard), 3, {28.0f, 39.52f}},
      {"psionic 3", ClassKind::Psionic, Attributes::standard(ClassKind::Psionic), 3, {30.0f, 37.44f}},
      {"eldritch 1: power from score 2, which is 50", ClassKind::Eldritch, Attributes::standard(ClassKind::Eldritch), 1,
       {20.8f, 25.0f}},
      {"healer 30", ClassKind::Healer, Attributes::standard(ClassKind::Healer), 30, {202.8f, 161.2f}},
      {"score 200 counts as 150", ClassKind::Wizard, with_score(ClassKind::Wizard, Attributes::Constitution, 200), 1,
       {22.8f, 27.04f}},
      {"score 0 takes a tenth", ClassKind::Wizard, with_score(ClassKind::Wizard, Attributes::Constitution, 0), 1,
       {17.1f, 27.04f}},
      {"a negative bonus rounds toward zero", ClassKind::Wizard,
       with_score(ClassKind::Wizard, Attributes::Constitution, 49), 1, {18.97f, 27.04f}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.attributes.pools(c.kind, c.level), c.want) << c.name;

  // Levels outside 1 to 30 are pulled to the nearer end for every class, so 0 acts as 1 and 200 as
  // 30.
  for (ClassKind kind : kClassKinds) {
    const Attributes a = Attributes::standard(kind);
    EXPECT_EQ(a.pools(kind, 0), a.pools(kind, 1)) << name_of(kind);
    EXPECT_EQ(a.pools(kind, 200), a.pools(kind, 30)) << name_of(kind);
  }
}

// Capacities of one kind do not add up: with 20 and 35 active the maximum is 100 + 35, not 155. An
// effect with no time left is skipped, and a negative one is treated as no bonus.
TEST(EffectiveMaximum, LargestActiveCapacityCounts) {
  using E = StatusEffect;
  struct Case {
    const char* name;
    std::vector<ActiveEffect> effects;
    float health, power;
  };
  const Case cases[] = {
      {"none", {}, 100.0f, 50.0f},
      {"largest of two", {entry(E::HealthCapacity{20}, 5), entry(E::HealthCapacity{35}, 5)}, 135.0f, 50.0f},
      {"expired counts for nothing", {entry(E::HealthCapacity{35}, 0), entry(E::HealthCapacity{20}, 5)}, 120.0f, 50.0f},
      {"negative never lowers", {entry(E::HealthCapacity{-30}, 5)}, 100.0f, 50.0f},
      {"kinds stay apart", {entry(E::PowerCapacity{10}, 5)}, 100.0f, 60.0f},
  };
  // The current values of 10 must not matter; the bonus goes on top of the stored maxima, 100 and
  // 50.
  const Health health{10.0f, 100.0f};
  const Power power{10.0f, 50.0f, 0.0f};
  for (const auto& c : cases) {
    const StatusEffects effects{c.effects};
    EXPECT_EQ(health.maximum(&effects), c.health) << c.name;
    EXPECT_EQ(power.maximum(&effects), c.power) << c.name;
  }
  // A null pointer means no effects to count, so the stored maximum comes back unchanged.
  EXPECT_EQ(health.maximum(nullptr), 100.0f);
}

TEST(ActiveTeams, FromTeams) {
  // Red appears twice to show that duplicates are accepted as long as two different teams remain.
  const Team red_red_blue[] = {Team::Red, Team::Red, Team::Blue};
  const ActiveTeams teams = ActiveTeams::from_teams(red_red_blue);
  EXPECT_TRUE(teams.contains(Team::Red));
  EXPECT_TRUE(teams.contains(Team::Blue));
  EXPECT_FALSE(teams.contains(Team::Yellow));
  // A default value holds all three teams, not none.
  EXPECT_EQ(ActiveTeams{}.count(), 3);

  // Two entries but one team: the minimum counts distinct teams, not list length.
  const Team blue_blue[] = {Team::Blue, Team::Blue};
  EXPECT_DEATH(ActiveTeams::from_teams(blue_blue), "a match needs at least two teams");
  EXPECT_DEATH(ActiveTeams::from_teams({}), "a match needs at least two teams");
}

TEST(Counters, Saturate) {
  // Adding 10 to a value 2 below the limit would wrap round to 7 in plain unsigned arithmetic.
  Xp xp{std::numeric_limits<std::uint32_t>::max() - 2};
  xp.add(10);
  EXPECT_EQ(xp.value, std::numeric_limits<std::uint32_t>::max());
  Score score{std::numeric_limits<std::uint32_t>::max(), 7};
  score.add_kill();
  score.add_death();
  // The full kill counter stays put without stopping the death counter, which goes from 7 to 8.
  EXPECT_EQ(score, (Score{std::numeric_limits<std::uint32_t>::max(), 8}));
}

TEST(PlayerBundle, InitialValues) {
  struct Case {
    ClassKind kind;
    std::uint8_t level;
    std::uint8_t want_level;
    std::uint32_t want_xp;
    float health, power;
  };
  // Pools by hand from the class steps, bases in hundredths and the attribute bonus.
  const Case cases[] = {
      // 1500 + 400 with score 1 at 50; 2000 + 600 plus 2600 * 20 / 500 = 104 from score 2 at 70.
      {ClassKind::Wizard, 1, 1, 0, 19.0f, 27.04f},
      // 1500 + 18000 plus 780; 2000 + 13500 plus 620 from score 3 at 70.
      {ClassKind::Healer, 30, 30, 8500000, 202.8f, 161.2f},
      // Level 0 counts as 1: 1500 + 500; 2000 + 500 plus 100 from score 4 at 70.
      {ClassKind::Psionic, 0, 1, 0, 20.0f, 26.0f},
      // Level 35 counts as 30: 1500 + 16500 plus 720 from score 1 at 70; 2000 + 15000, score 2 at 50.
      {ClassKind::Eldritch, 35, 30, 8500000, 187.2f, 170.0f},
  };
  for (const auto& c : cases) {
    const auto b = player_bundle({Team::Blue, c.kind, c.level, Vec3(1, 2, 3), 4.5f});
    EXPECT_EQ(std::get<Attributes>(b), Attributes::standard(c.kind));
    // A new player starts full, so current and maximum are the same figure.
    EXPECT_EQ(std::get<Health>(b), (Health{c.health, c.health})) << name_of(c.kind);
    // The third member is the 4.5 passed in with the player's description, not something derived
    // from class or level.
    EXPECT_EQ(std::get<Power>(b), (Power{c.power, c.power, 4.5f})) << name_of(c.kind);
    // The level is stored after limiting, and the experience matches the limited level: asking for
    // 35 gives level 30 with 8500000.
    EXPECT_EQ(std::get<Level>(b).value, c.want_level);
    EXPECT_EQ(std::get<Xp>(b).value, c.want_xp);
    EXPECT_EQ(std::get<Fatigue>(b).value, 100.0f);
    EXPECT_EQ(std::get<LastCombat>(b).value, 7.0f);
    EXPECT_EQ(std::get<MoveConfig>(b), (MoveConfig{3.4375f, 4.6875f, 9.375f}));
    EXPECT_TRUE(std::get<BiasChannel>(b).is_idle());
    EXPECT_TRUE(std::get<StatusEffects>(b).active.empty());
    EXPECT_EQ(std::get<MoveIntent>(b), MoveIntent{});
    EXPECT_EQ(std::get<CastIntent>(b), CastIntent{});
    EXPECT_EQ(std::get<engine::scene::Transform>(b).translation, Vec3(1, 2, 3));
    EXPECT_EQ(std::get<Team>(b), Team::Blue);
  }
}

// Without the companions an entity silently drops out of the rules that query them.
TEST(RequiredComponents, AddedOnEveryInsertPathWithoutOverwriting) {
  SimApp sim;
  auto& world = sim.world();
  // Three ways in: a direct spawn, a spawn through deferred commands, and single inserts on an
  // entity that already exists. The companions have to appear on each of them.
  const auto by_spawn = world.spawn(player_bundle({}));
  const auto by_command = sim.with_commands([](auto& cmd) { return spawn_player(cmd, {}).id(); });
  const auto by_insert = world.spawn_empty();
  // Between them, these three inserts must bring in all five companions checked below, none of
  // which is named here.
  world.insert(by_insert, Power{});
  world.insert(by_insert, Fatigue{});
  world.insert(by_insert, ClassKind::Healer);
  for (auto e : {by_spawn, by_command, by_insert}) {
    EXPECT_TRUE(world.has<PowerRegeneration>(e));
    EXPECT_TRUE(world.has<PowerRegenCarry>(e));
    EXPECT_TRUE(world.has<ReadiedSpell>(e));
    EXPECT_EQ(world.get<CastCooldown>(e)->seconds, 0.0f);
    EXPECT_EQ(*world.get<RunemageCharge>(e), RunemageCharge{});
  }

  // The companions are placed first with values unlike their defaults, so an insert that overwrote
  // them would show up as 0 or an empty charge.
  const auto kept = world.spawn(CastCooldown{3.0f}, ReadiedSpell{2}, RunemageCharge{12.0, Team::Red});
  world.insert(kept, Fatigue{50.0f});
  world.insert(kept, ClassKind::Eldritch);
  EXPECT_EQ(world.get<CastCooldown>(kept)->seconds, 3.0f);
  EXPECT_EQ(world.get<ReadiedSpell>(kept)->slot, 2);
  EXPECT_EQ(world.get<RunemageCharge>(kept)->current, 12.0);
}

// Letter case is ignored for ASCII, and a hyphen or underscore between the words makes no
// difference. Spaces are neither skipped nor trimmed, and shortened names are refused.
TEST(Difficulty, FromName) {
  struct Case {
    const char* text;
    std::optional<Difficulty> want;
  };
  const Case cases[] = {
      {"VERY-EASY", Difficulty::VeryEasy},
      {"Very_Easy", Difficulty::VeryEasy},
      {"VeryEasy", Difficulty::VeryEasy},
      {"veryeasy", Difficulty::VeryEasy},
      {"easy", Difficulty::Easy},
      {"Medium", Difficulty::Medium},
      {"HARD", Difficulty::Hard},
      {"Hard", Difficulty::Hard},
      {"very easy", std::nullopt},
      {" hard", std::nullopt},
      {"hard ", std::nullopt},
      {"med", std::nullopt},
      {"", std::nullopt},
      {"\xC3\x89" "asy", std::nullopt},  // a non-ASCII capital is not folded
  };
  for (const auto& c : cases) EXPECT_EQ(Difficulty::from_name(c.text), c.want) << '"' << c.text << '"';
  // The default is Hard, not the first or easiest level.
  EXPECT_EQ(Difficulty{}, Difficulty::Hard);
}
