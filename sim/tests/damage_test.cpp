// The shared damage rule: dice, mitigation, and hit rewards with kill reports.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "sim/damage.hpp"
#include "sim/ecs.hpp"
#include "sim/tests/rules_world.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::RulesWorld;

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
}

// The faces fit the output modulo the number of sides, plus one: 0xd8a08961 leaves 1 when divided
// by 6, which is face 2, and 0x118678cd leaves 5, which is face 6.
TEST(DamageDiceRoll, RollsBasePlusCountDrawsOrNothing) {
  // The default seed's first outputs are 0xd8a08961, 0x118678cd, 0x4709f9b2, 0x9712ee24 (see the
  // generator's reference outputs): faces 2, 6, 1 and 3 of a six-sided die.
  struct Case {
    DamageDice dice;
    float expected;
    // How many generator outputs the roll uses up. A one-sided die still takes one per die
    // although its face is certain, while a roll with no dice or no sides takes none.
    int draws;
  };
  const Case cases[] = {
      {{6, 0, 10}, 0.0f, 0},  // no dice: the base is not added either
      {{0, 3, 10}, 0.0f, 0},
      {{1, 3, 10}, 13.0f, 3},
      {{6, 4, 5}, 17.0f, 4},  // 5 + 2 + 6 + 1 + 3
      // Summed over the first 255 outputs by an independent PCG32; below 2^24, so exact as a float.
      {{65535, 255, 65535}, 8074007.0f, 255},
  };
  for (const Case& c : cases) {
    SimRng rng;
    // A copy advanced by hand by the expected number of draws. Equal states afterwards prove the
    // exact count, which matters because one extra draw would shift every later roll from the same
    // generator.
    SimRng replay = rng;
    // The unary plus makes count print as a number even where its type is a byte.
    EXPECT_EQ(roll_damage(c.dice, rng), c.expected) << c.dice.sides << "d" << +c.dice.count;
    for (int i = 0; i < c.draws; ++i) replay.next_u32();
    EXPECT_EQ(rng, replay) << "draws for " << c.dice.sides << "d" << +c.dice.count;
  }
  SimRng rng;
  const DamageDice dice{6, 2, 0};
  // Without dice the flat amount passes through and the generator is left alone. With dice the
  // generator moves on, and two six-sided dice give at least 2.
  EXPECT_EQ(raw_damage(nullptr, 34.0f, rng), 34.0f);
  EXPECT_EQ(rng, SimRng{});
  EXPECT_GE(raw_damage(&dice, 34.0f, rng), 2.0f);
  EXPECT_NE(rng, SimRng{});
}

namespace {

ActiveEffect active(StatusEffect e, float remaining = 5.0f) {
  ActiveEffect a;
  a.effect = e;
  a.remaining = remaining;
  return a;
}

}  // namespace

// Percentages are added first and capped at 100, then shields soak what is left. A raw 20 against
// 50 percent becomes 10, and a shield of 4 leaves 6. The other order would give 8. For shields of
// 10 and 30 facing 28, the first is emptied, the second takes the remaining 18 and keeps 12.
TEST(DamageMitigation, ResistancesAddUpAndShieldsDrainInListOrder) {
  using E = StatusEffect;
  struct Case {
    const char* name;
    float raw;
    std::uint8_t element;
    std::vector<ActiveEffect> effects;
    float expected;
    // Holds E::Shield amounts only. ArcaneShield works as a percentage here and is not drained, so
    // the first case expects an empty list.
    std::vector<float> shields_after;  // in list order
  };
  const std::vector<Case> cases = {
      {"all, own and arcane add to 100", 40, 3,
       {active(E::Resistance{0, 25}), active(E::Resistance{3, 25}), active(E::ArcaneShield{50})}, 0, {}},
      {"only the strongest of one element counts", 40, 1,
       {active(E::Resistance{1, 20}), active(E::Resistance{1, 30})}, 28, {}},
      {"only the strongest resistance to all counts", 40, 1,
       {active(E::Resistance{0, 20}), active(E::Resistance{0, 30})}, 28, {}},
      {"shields drain first to last", 28, 1, {active(E::Shield{10}), active(E::Shield{30})}, 0, {0, 12}},
      {"a run-out resistance does nothing", 40, 0, {active(E::Resistance{0, 50}, 0.0f)}, 40, {}},
      {"a run-out shield still soaks", 40, 0, {active(E::Shield{10}, 0.0f)}, 30, {0}},
      {"element 0 meets only resistances to all", 40, 0, {active(E::Resistance{2, 50})}, 40, {}},
      {"resistance to all meets element 0", 40, 0, {active(E::Resistance{0, 50})}, 20, {}},
      {"other elements' resistances do nothing", 40, 2, {active(E::Resistance{1, 50})}, 40, {}},
      {"more than 100 percent is no damage, never healing", 40, 1,
       {active(E::Resistance{0, 80}), active(E::Resistance{1, 80})}, 0, {}},
      {"raw damage not a number is no damage", kNaN, 1, {active(E::Shield{5})}, 0, {5}},
      {"a shield of nothing soaks nothing", 10, 1, {active(E::Shield{kNaN}), active(E::Shield{4})}, 6, {kNaN, 0}},
      {"resisted before shields", 20, 1, {active(E::Resistance{1, 50}), active(E::Shield{4})}, 6, {0}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, because mitigate writes the drained amounts back into the
    // effects.
    StatusEffects effects{c.effects};
    EXPECT_FLOAT_EQ(mitigate(c.raw, c.element, effects), c.expected) << c.name;
    std::vector<float> shields;
    // A spent shield stays in the list with amount 0, so the length checked below also shows that
    // mitigate removes nothing.
    for (const auto& e : effects.active)
      if (const auto* s = e.effect.get_if<E::Shield>()) shields.push_back(s->amount);
    ASSERT_EQ(shields.size(), c.shields_after.size()) << c.name;
    for (std::size_t i = 0; i < shields.size(); ++i) {
      // NaN never compares equal, not even to itself, so an untouched NaN shield needs its own
      // check.
      if (std::isnan(c.shields_after[i])) {
        EXPECT_TRUE(std::isnan(shields[i])) << c.name;
      } else {
        EXPECT_FLOAT_EQ(shields[i], c.shields_after[i]) << c.name;
      }
    }
  }
}

// Each point of damage pays 1.8 experience, with the fraction dropped. A kill pays a further
// amount that depends on both levels: 89 at level 1 against level 1, more for the higher-level
// victim and less for the lower in the cases below.
TEST(HitReward, ExperienceKillBonusAndCombatRecency) {
  struct Case {
    const char* name;
    float damage;
    bool killed;
    std::uint8_t victim_level, attacker_level;
    std::uint32_t xp_before;
    std::uint32_t gain;
    std::uint32_t kills;
  };
  const Case cases[] = {
      {"7 damage pays 12 (12.6 truncated)", 7, false, 1, 1, 0, 12, 0},
      {"10 damage pays 18", 10, false, 1, 1, 0, 18, 0},
      {"0 damage pays nothing", 0, false, 1, 1, 0, 0, 0},
      {"negative damage pays nothing", -5, false, 1, 1, 0, 0, 0},
      {"damage not a number pays nothing", kNaN, false, 1, 1, 0, 0, 0},
      {"level 5 victim of a level 3 attacker: 181 more", 0, true, 5, 3, 0, 181, 1},
      {"level 3 victim of a level 5 attacker: 117 more", 0, true, 3, 5, 0, 117, 1},
      {"a kill with damage pays both", 10, true, 1, 1, 0, 18 + 89, 1},
  };
  for (const Case& c : cases) {
    Xp xp{c.xp_before};
    Score score;
    LastCombat last{5.0f};
    // Change-tracking stamps for the Mut wrappers, which let the payment run on local variables
    // without a world.
    engine::ecs::ComponentTicks t1, t2, t3;
    const HitReward reward{Entity(1, 0), Entity(2, 0), c.damage, c.victim_level, c.killed};
    pay_hit_reward(reward, engine::ecs::Mut<Xp>(&xp, &t1, 0, 1), c.attacker_level,
                   engine::ecs::Mut<Score>(&score, &t2, 0, 1), engine::ecs::Mut<LastCombat>(&last, &t3, 0, 1));
    EXPECT_EQ(xp.value, c.xp_before + c.gain) << c.name;
    EXPECT_EQ(score.kills, c.kills) << c.name;
    EXPECT_EQ(last.value, 0.0f) << c.name;  // every paid hit, also of 0
  }
  // Saturation, and absent score and combat recency.
  Xp xp{4294967290u};
  engine::ecs::ComponentTicks t;
  // The kill is worth 18 + 89 = 107, but only 5 more fit below the limit. The two empty arguments
  // stand for an attacker without those components.
  pay_hit_reward({Entity(1, 0), Entity(2, 0), 10, 1, true}, engine::ecs::Mut<Xp>(&xp, &t, 0, 1), 1, {}, {});
  EXPECT_EQ(xp.value, 4294967295u);
}

TEST(HitReward, KillReportsComeFirstThenPaymentInRecordOrder) {
  RulesWorld rw;
  auto& w = rw.world;
  const Entity a = rw.player(Team::Red);
  const Entity b = rw.player(Team::Blue);
  const Entity victim = rw.player(Team::Yellow);
  const Entity gone = rw.player(Team::Blue);
  // Has Xp but is not a Player, so the With<Player> filter on the reward query passes it over and
  // its 0 must stay.
  const Entity not_a_player = w.spawn(Xp{0});
  // Removed only after the last spawn, so no living entity can take over its row and be mistaken
  // for it.
  w.despawn(gone);
  // Experience is read beforehand so the checks below compare gains rather than absolute totals.
  const std::uint32_t xp_a = rw.get<Xp>(a).value;
  const std::uint32_t xp_b = rw.get<Xp>(b).value;
  const std::uint32_t xp_victim = rw.get<Xp>(victim).value;
  const std::vector<HitReward> records = {
      {a, victim, 10, 1, false},
      {std::nullopt, victim, 10, 1, true},  // no known source: neither reported nor paid
      {gone, victim, 10, 1, true},          // reported, but there is no one to pay
      {b, victim, 0, 1, true},
      {victim, victim, 10, 1, true},  // a kill of oneself: no report, but the bonus is paid
      {not_a_player, victim, 10, 1, false},
  };
  // Pointers mark the components an attacker may lack; Xp is a reference and therefore required.
  auto rewards = engine::ecs::query<Xp&, const Level*, Score*, LastCombat*, engine::ecs::With<Player>>(w);
  engine::ecs::MessageWriter<KillingBlow> kills(w.messages<KillingBlow>());
  engine::ecs::MessageWriter<HitReward> written(w.messages<HitReward>());
  apply_hit_rewards(rewards, records, kills, written);

  // Of the four killing records two give a report, in record order. A departed attacker is still
  // named, since reporting does not look the entity up among the players.
  EXPECT_EQ(rw.messages<KillingBlow>(), (std::vector<KillingBlow>{{victim, gone}, {victim, b}}));
  EXPECT_EQ(rw.messages<HitReward>(), records) << "every record, paid or not, for readers outside the rules";
  EXPECT_EQ(rw.get<Xp>(a).value, xp_a + 18);
  // No damage in this record, so b gets the kill bonus alone.
  EXPECT_EQ(rw.get<Xp>(b).value, xp_b + 89);
  EXPECT_EQ(rw.get<Score>(b).kills, 1u);
  // The kill bonus is paid even when the attacker is the victim.
  EXPECT_EQ(rw.get<Xp>(victim).value, xp_victim + 18 + 89);
  EXPECT_EQ(rw.get<Score>(victim).kills, 1u);
  EXPECT_EQ(rw.get<Xp>(not_a_player).value, 0u);
}
