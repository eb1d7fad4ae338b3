// What prediction asks of the rules: captures of predicted players stay with the server, and the two
// rollback tests for power.
#include <gtest/gtest.h>

#include <limits>

#include "sim/prediction.hpp"
#include "sim/tests/rules_world.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::RulesWorld;

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
}  // namespace

// The rule removes the cooldown from players marked as predicted and leaves it on the others.
TEST(Prediction, ServerOwnsTheBiasRollsOfPredictedPlayers) {
  RulesWorld rw;
  const auto predicted = rw.player(Team::Red);
  const auto remote = rw.player(Team::Blue);
  rw.world.insert(predicted, engine::netcode::Predicted{});
  rw.run(server_owns_bias_rolls);
  EXPECT_FALSE(rw.world.has<BiasCooldown>(predicted));
  EXPECT_TRUE(rw.world.has<BiasCooldown>(remote));
  // A cooldown the client's rules gave it again is gone by the next step.
  rw.world.insert(predicted, BiasCooldown{1.0f});
  // The rule has to act on every run, not once when the player becomes predicted, because the
  // cooldown can come back.
  rw.run(server_owns_bias_rolls);
  EXPECT_FALSE(rw.world.has<BiasCooldown>(predicted));
}

// Each of the three power values is compared by itself, and one difference of 0.005 or more is
// enough to roll back.
TEST(Prediction, PowerRollsBackAtFiveThousandths) {
  struct Case {
    const char* name;
    Power server, predicted;
    bool rolls_back;
  };
  // The cases exactly at the tolerance start from 0, where the difference is 0.005f itself;
  // 10.005f - 10 would be rounded. A difference with NaN is NaN and compares false with
  // everything, so the rule must ask whether the values are close, not whether they are far apart.
  const Case cases[] = {
      {"equal", {10, 27.04f, 10}, {10, 27.04f, 10}, false},
      {"just below on current", {10, 27.04f, 10}, {10.004f, 27.04f, 10}, false},
      {"current exactly at the tolerance", {0, 27.04f, 10}, {0.005f, 27.04f, 10}, true},
      {"max off", {10, 27.04f, 10}, {10, 27.05f, 10}, true},
      {"regen off", {10, 27.04f, 10}, {10, 27.04f, 9.99f}, true},
      {"regen 0.004 apart", {10, 27.04f, 0}, {10, 27.04f, 0.004f}, false},
      {"regen exactly at the tolerance", {10, 27.04f, 0}, {10, 27.04f, 0.005f}, true},
      {"a value that is not a number", {kNaN, 27.04f, 10}, {kNaN, 27.04f, 10}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(power_should_rollback(c.server, c.predicted), c.rolls_back) << c.name;
    // Swapping the sides turns the sign of the difference, which must not change the answer.
    EXPECT_EQ(power_should_rollback(c.predicted, c.server), c.rolls_back) << c.name << " (swapped)";
  }
}

TEST(Prediction, FatigueRollsBackAtThePowerTolerance) {
  struct Case {
    const char* name;
    float server, predicted;
    bool rolls_back;
  };
  // Fatigue has the same edge as power: 0.004 is let through, 0.005 is not, and NaN on both sides
  // still rolls back.
  const Case cases[] = {
      {"equal", 40.0f, 40.0f, false},
      {"0.004 apart", 0.0f, 0.004f, false},
      {"exactly at the tolerance", 0.0f, 0.005f, true},
      {"far apart", 40.0f, 12.0f, true},
      {"not a number", kNaN, kNaN, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatigue_should_rollback(Fatigue{c.server}, Fatigue{c.predicted}), c.rolls_back) << c.name;
    EXPECT_EQ(fatigue_should_rollback(Fatigue{c.predicted}, Fatigue{c.server}), c.rolls_back) << c.name << " (swapped)";
  }
}

TEST(Prediction, CarryRollsBackOnItsSourceOnly) {
  const PowerRegenSource src{2704, MapId::VezuviroKeep, ClassKind::Wizard, Team::Red, 0};
  // Copies the common source and changes one field, so each case differs in that field alone.
  const auto with = [&](auto change) {
    PowerRegenSource s = src;
    change(s);
    return s;
  };
  struct Case {
    const char* name;
    PowerRegenCarry server, predicted;
    bool rolls_back;
  };
  // The two numbers around the source may drift apart by any amount, as 10 and 999999 do here.
  // Within the source the modifier is ignored too, while a source on one side only counts as a
  // difference.
  const Case cases[] = {
      {"both empty", {}, {}, false},
      {"one empty", {}, {0, src, 0}, true},
      {"remainders differ", {10, src, 5}, {999999, src, 999}, false},
      {"the local modifier differs", {0, src, 0}, {0, with([](auto& s) { s.modifier = 40; }), 0}, false},
      {"maximum differs", {0, src, 0}, {0, with([](auto& s) { s.max = 2705; }), 0}, true},
      {"map differs", {0, src, 0}, {0, with([](auto& s) { s.map = MapId::DiderGlacier; }), 0}, true},
      {"class differs", {0, src, 0}, {0, with([](auto& s) { s.class_kind = ClassKind::Healer; }), 0}, true},
      {"team differs", {0, src, 0}, {0, with([](auto& s) { s.team = Team::Blue; }), 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(regen_carry_should_rollback(c.server, c.predicted), c.rolls_back) << c.name;
    EXPECT_EQ(regen_carry_should_rollback(c.predicted, c.server), c.rolls_back) << c.name << " (swapped)";
  }
}
