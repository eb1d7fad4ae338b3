// Nexus and pool rolls: the class tables, the thresholds, experience, the two modes and the tally.
// Draws are pinned by picking a seed whose first two draws are the wanted amount and roll, so each
// row states the roll the rule sees.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sim/bias.hpp"
#include "sim/ecs.hpp"
#include "sim/level.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/tests/rules_world.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::RulesWorld;

namespace {

// A generator whose next draws are `between(lo, hi) == amount`, then `below(100) == roll`.
SimRng rng_for(std::uint32_t lo, std::uint32_t hi, std::uint32_t amount, std::uint32_t roll) {
  for (std::uint64_t seed = 0; seed < 2'000'000; ++seed) {
    SimRng rng = SimRng::from_seed(seed);
    SimRng probe = rng;
    if (probe.between(lo, hi) == amount && probe.below(100) == roll) return rng;
  }
  ADD_FAILURE() << "no seed draws " << amount << " in [" << lo << ", " << hi << "] then " << roll;
  return {};
}

struct Rolls {
  explicit Rolls(std::optional<MapId> map = std::nullopt) {
    rw.world.register_message<BiasOutcome>();
    rw.world.register_message<PoolBiasOutcome>();
    rw.world.insert_resource(ReadyBias{});
    if (map) {
      MapDef def;
      def.id = *map;
      rw.world.insert_resource(def);
    }
  }
  Entity player(Team team, ClassKind kind, std::uint8_t level, Vec3 at = Vec3(0, 1, 0)) {
    return rw.world.spawn(player_bundle({team, kind, level, at}));
  }
  // Players that only weigh in the average level and the team counts.
  void crowd(Team team, std::uint8_t level, int n) {
    for (int i = 0; i < n; ++i) player(team, ClassKind::Wizard, level, Vec3(100, 1, 100));
  }
  Entity node(Team team, std::uint8_t bias, Vec3 at = Vec3(1, 1, 0)) {
    return rw.world.spawn(BiasNode{team, static_cast<std::uint8_t>(team), bias}, Transform::from_translation(at));
  }
  Entity pool(Pool p, Vec3 at = Vec3(1, 1, 0)) { return rw.world.spawn(p, Transform::from_translation(at)); }
  void want(Entity e) { rw.get<BiasIntent>(e).request = true; }
  void ready(Entity e, BiasTarget t) { rw.world.resource<ReadyBias>().ready.insert_or_assign(e, t); }
  void nexus_rolls() { rw.run(nodes::bias_attempts); }
  void pool_rolls() { rw.run(pools::pool_bias_attempts); }

  RulesWorld rw;
};

}  // namespace

TEST(NexusRolls, ClassTableThresholdAndExperience) {
  struct Case {
    const char* name;
    ClassKind kind;
    std::uint8_t level;
    std::uint8_t crowd_level;  // three more players of the Nexus's team at this level
    bool hostile;
    std::uint8_t bias_before;
    std::uint32_t lo, hi, amount, roll;
    bool success;
    std::uint8_t bias_after, moved;
    std::uint32_t xp_gain;
  };
  const Case cases[] = {
      // Level 30 healer, average 30: bonus 40 + 15 = 55.
      {"healer at its own Nexus, 15 + 55 = 70 fails", ClassKind::Healer, 30, 30, false, 50, 15, 30, 20, 15, false, 50, 0, 0},
      {"healer at its own Nexus, 16 + 55 = 71 succeeds", ClassKind::Healer, 30, 30, false, 50, 15, 30, 20, 16, true, 70, 20,
       // 0.05 * 30 * (20 * 3 defenders and the healer herself)
       120},
      // Level 1 wizard, average of (1 + 3 * 13) / 4 = 10: d = 3, bonus 17, hostile amount 9 to 19.
      {"low wizard, 53 + 17 fails", ClassKind::Wizard, 1, 13, true, 60, 9, 19, 19, 53, false, 60, 0, 0},
      {"low wizard, 54 + 17 succeeds", ClassKind::Wizard, 1, 13, true, 60, 9, 19, 9, 54, true, 51, 9, 1},
      // Level 10 psionic, hostile, amount 20, three defenders: (0.07 * 10) * 60 = 42.
      {"psionic raid", ClassKind::Psionic, 10, 10, true, 60, 15, 28, 20, 99, true, 40, 20, 42},
      // Level 10 eldritch at its own Nexus, amount 15, three of its team: 0.05 * 10 * 45 doubled.
      {"eldritch at home", ClassKind::Eldritch, 10, 10, false, 50, 10, 20, 15, 99, true, 65, 15, 60},
      // Own Nexus at 95: five points move, experience counts the rolled 15.
      {"own Nexus near full", ClassKind::Eldritch, 10, 10, false, 95, 10, 20, 15, 99, true, 100, 5, 60},
      // A hostile Nexus cannot lose more than it has.
      {"hostile Nexus at 4", ClassKind::Psionic, 10, 10, true, 4, 15, 28, 20, 99, true, 0, 4, 42},
      // Level 1 healer raiding beside three level-30s, average 91 / 4 = 22: d = 10 takes the amount
      // to its floors, 1 to 2, and the bonus to 30; a success still moves a point.
      {"low healer raiding, the amount at its floor", ClassKind::Healer, 1, 30, true, 50, 1, 2, 1, 41, true, 49, 1, 0},
  };
  for (const Case& c : cases) {
    Rolls r;
    const Team node_team = c.hostile ? Team::Blue : Team::Red;
    const Entity actor = r.player(Team::Red, c.kind, c.level);
    r.crowd(node_team, c.crowd_level, 3);
    const Entity node = r.node(node_team, c.bias_before);
    r.want(actor);
    const std::uint32_t xp_before = r.rw.get<Xp>(actor).value;
    r.rw.world.insert_resource(rng_for(c.lo, c.hi, c.amount, c.roll));
    r.nexus_rolls();
    const auto outcomes = r.rw.messages<BiasOutcome>();
    ASSERT_EQ(outcomes.size(), 1u) << c.name;
    EXPECT_EQ(outcomes[0], (BiasOutcome{actor, static_cast<std::uint8_t>(node_team), c.moved, c.bias_after, c.success,
                                        c.hostile}))
        << c.name;
    EXPECT_EQ(r.rw.get<BiasNode>(node).bias, c.bias_after) << c.name;
    EXPECT_EQ(r.rw.get<Xp>(actor).value - xp_before, c.xp_gain) << c.name;
  }
}

TEST(NexusRolls, ImmediateModeReachCooldownAndFullNexus) {
  struct Case {
    const char* name;
    Vec3 at;
    bool rolls;
  };
  const Case cases[] = {
      {"2.2 away on x", {3.2f, 1, 1}, true},
      {"2.2 away on x and z", {-1.2f, 1, -1.2f}, true},
      {"2.21 away on x", {3.21f, 1, 1}, false},
  };
  for (const Case& c : cases) {
    Rolls r;
    const Entity actor = r.player(Team::Red, ClassKind::Wizard, 1, c.at);
    r.node(Team::Blue, 50, Vec3(1, 1, 1));
    r.want(actor);
    r.nexus_rolls();
    EXPECT_EQ(r.rw.messages<BiasOutcome>().size(), c.rolls ? 1u : 0u) << c.name;
    EXPECT_EQ(r.rw.get<BiasCooldown>(actor).seconds, c.rolls ? 1.0f : 0.0f) << c.name;
  }

  // Own Nexus already full: the roll is drawn and may succeed, nothing moves, no experience.
  Rolls full;
  const Entity actor = full.player(Team::Red, ClassKind::Healer, 30);
  full.node(Team::Red, 100);
  full.want(actor);
  full.rw.world.insert_resource(rng_for(15, 30, 30, 99));
  full.nexus_rolls();
  ASSERT_EQ(full.rw.messages<BiasOutcome>().size(), 1u);
  EXPECT_EQ(full.rw.messages<BiasOutcome>()[0], (BiasOutcome{actor, 0, 0, 100, true, false}));
  EXPECT_EQ(full.rw.get<Xp>(actor).value, min_xp_for_level(30));
  EXPECT_EQ(full.rw.get<BiasCooldown>(actor).seconds, 1.0f);

  // Holding the wish rolls about once a second; the dead count down but never roll.
  Rolls held;
  const Entity alive = held.player(Team::Red, ClassKind::Healer, 1);
  const Entity dead = held.player(Team::Red, ClassKind::Healer, 1);
  held.rw.get<Health>(dead).current = 0.0f;
  held.rw.get<BiasCooldown>(dead).seconds = 0.5f;
  held.node(Team::Blue, 100);
  for (int tick = 0; tick < 600; ++tick) {
    held.want(alive);
    held.want(dead);
    held.nexus_rolls();
  }
  int alive_rolls = 0;
  for (const auto& o : held.rw.messages<BiasOutcome>()) {
    EXPECT_EQ(o.actor, alive);
    ++alive_rolls;
  }
  EXPECT_EQ(alive_rolls, 10);
  EXPECT_EQ(held.rw.get<BiasCooldown>(dead).seconds, 0.0f);
}

TEST(NexusRolls, ChannelModeRollsForCompletedNexusChannelsOnly) {
  Rolls r(MapId::VezuviroKeep);
  const Entity first = r.player(Team::Red, ClassKind::Psionic, 10, Vec3(50, 1, 50));  // reach is not tested again
  const Entity second = r.player(Team::Red, ClassKind::Psionic, 10, Vec3(50, 1, 50));
  const Entity pooling = r.player(Team::Red, ClassKind::Psionic, 10);
  const Entity idle = r.player(Team::Red, ClassKind::Psionic, 10);
  const Entity node = r.node(Team::Blue, 30);
  r.want(idle);  // the wish plays no part here
  r.ready(first, BiasTarget::Nexus{1, Team::Blue});
  r.ready(second, BiasTarget::Nexus{1, Team::Blue});
  r.ready(pooling, BiasTarget::Earthnode{1});
  r.rw.world.insert_resource(rng_for(15, 28, 28, 99));
  r.nexus_rolls();
  const auto outcomes = r.rw.messages<BiasOutcome>();
  // The first takes 28 of 30; the second rolls against the 2 left.
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].actor, first);
  EXPECT_EQ(outcomes[0].bias, 2);
  EXPECT_EQ(outcomes[1].actor, second);
  EXPECT_LE(outcomes[1].bias, 2);
  EXPECT_EQ(r.rw.get<BiasCooldown>(first).seconds, 0.0f) << "channel mode leaves the cooldown alone";

  // A Nexus that no longer qualifies gives no roll and no message.
  r.rw.get<BiasNode>(node).bias = 0;
  r.rw.clear<BiasOutcome>();
  r.nexus_rolls();
  EXPECT_TRUE(r.rw.messages<BiasOutcome>().empty());
}

TEST(PoolRolls, ClassTableThresholdAndTransitions) {
  struct Case {
    const char* name;
    ClassKind kind;
    std::uint8_t level;
    std::uint8_t crowd_level;  // three more players at this level
    Pool before;
    std::uint32_t lo, hi, amount, roll;
    Pool after;
    bool success, hostile;
    std::uint32_t xp_gain;
  };
  const std::optional<Team> none;
  const Case cases[] = {
      // Level 10 healer, average 10, strength 11: bonus 30 + 10 - 5 = 35.
      {"healer, 40 + 35 fails", ClassKind::Healer, 10, 10, {11, 3, 0, none}, 10, 25, 20, 40, {11, 3, 0, none}, false, false, 0},
      {"healer, 41 + 35 takes a neutral pool", ClassKind::Healer, 10, 10, {11, 3, 0, none}, 10, 25, 20, 41,
       {11, 3, 20, Team::Red}, true, false, 31},
      // Strength 12 gives another quotient for every divisor from 1 to 5 (12, 6, 4, 3, 2), so each
      // class's threshold, one below it and at it, shows the class's own divisor.
      {"wizard, 18 + 57 fails", ClassKind::Wizard, 10, 10, {12, 3, 0, none}, 35, 60, 40, 18, {12, 3, 0, none},
       false, false, 0},
      {"wizard, 19 + 57 succeeds", ClassKind::Wizard, 10, 10, {12, 3, 0, none}, 35, 60, 40, 19,
       {12, 3, 40, Team::Red}, true, false, 62},
      {"psionic, 29 + 46 fails", ClassKind::Psionic, 10, 10, {12, 3, 0, none}, 25, 45, 30, 29, {12, 3, 0, none},
       false, false, 0},
      {"psionic, 30 + 46 succeeds", ClassKind::Psionic, 10, 10, {12, 3, 0, none}, 25, 45, 30, 30,
       {12, 3, 30, Team::Red}, true, false, 47},
      {"eldritch, 36 + 39 fails", ClassKind::Eldritch, 10, 10, {12, 3, 0, none}, 30, 50, 40, 36, {12, 3, 0, none},
       false, false, 0},
      {"eldritch, 37 + 39 succeeds", ClassKind::Eldritch, 10, 10, {12, 3, 0, none}, 30, 50, 40, 37,
       {12, 3, 40, Team::Red}, true, false, 62},
      // Hostile at 20.
      {"wizard turns it over", ClassKind::Wizard, 10, 10, {11, 3, 20, Team::Blue}, 35, 60, 35, 99,
       {11, 3, 15, Team::Red}, true, true, 54},
      {"psionic neutralises it", ClassKind::Psionic, 10, 10, {11, 3, 20, Team::Blue}, 25, 45, 35, 99,
       {11, 3, 0, none}, true, true, 54},
      {"healer drains it to 1", ClassKind::Healer, 10, 10, {11, 3, 20, Team::Blue}, 10, 25, 19, 99,
       {11, 3, 1, Team::Blue}, true, true, 29},
      {"wizard at exactly its bias", ClassKind::Wizard, 10, 10, {11, 3, 40, Team::Blue}, 35, 60, 40, 99,
       {11, 3, 1, Team::Red}, true, true, 62},
      // Own pool at 90 fills to 100 and reports the whole amount.
      {"own pool tops up", ClassKind::Eldritch, 10, 10, {11, 3, 90, Team::Red}, 30, 50, 30, 99,
       {11, 3, 100, Team::Red}, true, false, 47},
      // Level 1 wizard, average (1 + 3 * 13) / 4 = 10: d = 6, amount 29 to 54, bonus 50 + 1 - 2 - 6 = 43.
      {"low wizard, 32 + 43 fails", ClassKind::Wizard, 1, 13, {11, 3, 0, none}, 29, 54, 54, 32, {11, 3, 0, none}, false,
       false, 0},
      {"low wizard, 33 + 43 succeeds", ClassKind::Wizard, 1, 13, {11, 3, 0, none}, 29, 54, 29, 33,
       {11, 3, 29, Team::Red}, true, false, 17},
      // A strength above the bonus cannot push it below 0 before the level gap.
      {"a hard pool", ClassKind::Healer, 10, 10, {127, 3, 0, none}, 10, 25, 10, 76, {127, 3, 10, Team::Red}, true,
       false, 15},
      {"a hard pool, 75 fails", ClassKind::Healer, 10, 10, {127, 3, 0, none}, 10, 25, 10, 75, {127, 3, 0, none}, false,
       false, 0},
  };
  for (const Case& c : cases) {
    Rolls r;
    const Entity actor = r.player(Team::Red, c.kind, c.level);
    r.crowd(Team::Yellow, c.crowd_level, 3);
    const Entity pool = r.pool(c.before);
    r.want(actor);
    const std::uint32_t xp_before = r.rw.get<Xp>(actor).value;
    r.rw.world.insert_resource(rng_for(c.lo, c.hi, c.amount, c.roll));
    r.pool_rolls();
    const auto outcomes = r.rw.messages<PoolBiasOutcome>();
    ASSERT_EQ(outcomes.size(), 1u) << c.name;
    EXPECT_EQ(outcomes[0],
              (PoolBiasOutcome{actor, 3, static_cast<std::uint8_t>(c.success ? c.amount : 0), c.after.bias,
                               c.after.owner, c.success, c.hostile}))
        << c.name;
    EXPECT_EQ(r.rw.get<Pool>(pool), c.after) << c.name;
    EXPECT_EQ(r.rw.get<Xp>(actor).value - xp_before, c.xp_gain) << c.name;
    EXPECT_EQ(r.rw.get<BiasCooldown>(actor).seconds, 1.0f) << c.name;
  }
}

TEST(PoolRolls, ExperiencePerSuccess) {
  // (level / 9.2 + 0.48) * amount, fraction dropped: level 10 and 40 give 62, level 1 and 10 give 5.
  struct Case {
    ClassKind kind;
    std::uint8_t level;
    std::uint32_t lo, hi, amount;
    std::uint32_t gain;
  };
  for (const Case& c : {Case{ClassKind::Eldritch, 10, 30, 50, 40, 62}, Case{ClassKind::Healer, 1, 10, 25, 10, 5}}) {
    Rolls r;
    const Entity actor = r.player(Team::Red, c.kind, c.level);
    const Entity pool = r.pool({0, 3, 100, Team::Red});  // already full: it stays, the experience is paid
    r.want(actor);
    const std::uint32_t before = r.rw.get<Xp>(actor).value;
    r.rw.world.insert_resource(rng_for(c.lo, c.hi, c.amount, 99));
    r.pool_rolls();
    EXPECT_EQ(r.rw.get<Xp>(actor).value - before, c.gain);
    EXPECT_EQ(r.rw.get<Pool>(pool).bias, 100);
  }
}

TEST(PoolRolls, ModesAndWhatLeavesActorsAlone) {
  // A Nexus roll in this tick set the cooldown: no pool roll too.
  Rolls both;
  const Entity actor = both.player(Team::Red, ClassKind::Healer, 10);
  both.node(Team::Blue, 50, Vec3(0, 1, 2));
  both.pool({11, 3, 0, std::nullopt}, Vec3(0, 1, -2));
  both.want(actor);
  both.nexus_rolls();
  both.pool_rolls();
  EXPECT_EQ(both.rw.messages<BiasOutcome>().size(), 1u);
  EXPECT_TRUE(both.rw.messages<PoolBiasOutcome>().empty());

  // Without pools nothing is touched, not even the cooldown.
  Rolls bare;
  const Entity lone = bare.player(Team::Red, ClassKind::Healer, 10);
  bare.want(lone);
  bare.pool_rolls();
  EXPECT_EQ(bare.rw.get<BiasCooldown>(lone).seconds, 0.0f);

  // Channel mode: only a completed pool channel rolls, and not at a pool full for the actor's team.
  Rolls ch(MapId::DiderGlacier);
  const Entity ready = ch.player(Team::Red, ClassKind::Healer, 10, Vec3(40, 1, 40));
  const Entity full = ch.player(Team::Red, ClassKind::Healer, 10);
  const Entity nexus = ch.player(Team::Red, ClassKind::Healer, 10);
  const Entity wishing = ch.player(Team::Red, ClassKind::Healer, 10);
  ch.pool({5, 3, 0, std::nullopt});
  ch.pool({5, 4, 100, Team::Red});
  ch.want(wishing);
  ch.ready(ready, BiasTarget::Earthnode{3});
  ch.ready(full, BiasTarget::Earthnode{4});
  ch.ready(nexus, BiasTarget::Nexus{1, Team::Blue});
  ch.pool_rolls();
  const auto outcomes = ch.rw.messages<PoolBiasOutcome>();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].actor, ready);
  EXPECT_EQ(ch.rw.get<BiasCooldown>(ready).seconds, 0.0f);
}

TEST(PoolRolls, TallyCountsFullyHeldPoolsAndMarksOnlyChanges) {
  Rolls r;
  r.rw.world.insert_resource(PoolTally{});
  const Entity dropping = r.pool({11, 0, 100, Team::Red});
  r.pool({11, 1, 100, Team::Red});
  r.pool({11, 2, 100, Team::Blue});
  r.pool({11, 3, 100, Team::Blue});
  r.pool({11, 4, 99, Team::Yellow});
  r.pool({11, 5, 0, std::nullopt});
  r.rw.run(pools::tally_pools);
  EXPECT_EQ(r.rw.world.resource<PoolTally>().held, (std::array<std::uint32_t, 3>{2, 2, 0}));
  const auto tick = r.rw.world.increment_change_tick();
  r.rw.run(pools::tally_pools);
  EXPECT_FALSE(r.rw.world.resource_ticks<PoolTally>()->is_changed(tick)) << "same counts, no change mark";
  r.rw.get<Pool>(dropping).bias = 99;
  r.rw.run(pools::tally_pools);
  EXPECT_EQ(r.rw.world.resource<PoolTally>().held, (std::array<std::uint32_t, 3>{1, 2, 0}));
}

TEST(CaptureRolls, StopOnceTheMatchHasEndedAndTallyGoesOn) {
  brindlemar::sim::testing::SimApp sim;
  const Entity actor = sim.spawn({Team::Red, ClassKind::Healer, 10});
  sim.world().spawn(BiasNode{Team::Blue, 1, 50}, Transform::from_xyz(0, 1, 2));
  const Entity pool = sim.world().spawn(Pool{11, 3, 100, Team::Red}, Transform::from_xyz(0, 1, -2));
  sim.res<MatchState>().phase = MatchPhase::Ended{std::nullopt};
  for (int i = 0; i < 120; ++i) {
    sim.get<BiasIntent>(actor).request = true;
    sim.step();
  }
  EXPECT_TRUE(sim.drain<BiasOutcome>().empty());
  EXPECT_TRUE(sim.drain<PoolBiasOutcome>().empty());
  EXPECT_EQ(sim.res<PoolTally>().held, (std::array<std::uint32_t, 3>{1, 0, 0}));
  sim.get<Pool>(pool).bias = 50;
  sim.step();
  EXPECT_EQ(sim.res<PoolTally>().held, (std::array<std::uint32_t, 3>{0, 0, 0}));

  sim.res<MatchState>().phase = MatchPhase::Running{};
  sim.get<BiasIntent>(actor).request = true;
  sim.step();
  EXPECT_EQ(sim.drain<BiasOutcome>().size(), 1u);
}

TEST(NexusRolls, RollInEntityOrderWhateverTheStorageOrder) {
  // Two completed channels in one tick: the smaller entity draws first, even after the larger one's
  // components moved ahead of it in storage.
  for (bool reorder : {false, true}) {
    Rolls r(MapId::VezuviroKeep);
    const Entity first = r.player(Team::Red, ClassKind::Psionic, 10);
    const Entity second = r.player(Team::Red, ClassKind::Psionic, 10);
    r.node(Team::Blue, 30);
    if (reorder) {
      r.rw.world.remove<Player>(first);
      r.rw.world.insert(first, Player{});
      r.rw.world.remove<BiasCooldown>(first);
      r.rw.world.insert(first, BiasCooldown{});
    }
    r.ready(second, BiasTarget::Nexus{1, Team::Blue});
    r.ready(first, BiasTarget::Nexus{1, Team::Blue});
    r.rw.world.insert_resource(rng_for(15, 28, 28, 99));
    r.nexus_rolls();
    const auto outcomes = r.rw.messages<BiasOutcome>();
    ASSERT_EQ(outcomes.size(), 2u) << reorder;
    EXPECT_EQ(outcomes[0].actor, first) << reorder;
    EXPECT_EQ(outcomes[0].amount, 28) << reorder << ": the first draws are the first actor's";
    EXPECT_EQ(outcomes[1].actor, second) << reorder;
  }
}
