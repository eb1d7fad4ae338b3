// Regeneration: fatigue periods, health ticks, the flat and the exact power rules with their carried
// remainders, and the capture-network modifiers of the exact rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "sim/ecs.hpp"
#include "sim/power_sites.hpp"
#include "sim/regen.hpp"
#include "sim/tests/rules_world.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::RulesWorld;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The exact rule counts in whole nanoseconds and the flat rule in float seconds, so the same step
// is kept in both forms. Several tests compare floats with EXPECT_EQ, which holds only while kDt
// is the very float the systems add.
constexpr std::uint64_t kStepNs = engine::app::kFixedStepNs;
constexpr float kDt = 0.016666668f;

// A keep arena with Red's Nexus at the origin, Blue's at (100, 0) and Yellow's at (0, 100); pools 0
// and 1 are sites (radius 4), pool 4 is none, pools 8 and 9 are sites of radius 10. Links: Red enters
// at 0, Blue at 1; 0 - 1 - 4 and 0 - 8 - 9.
MapDef keep() {
  MapDef map;
  map.id = MapId::VezuviroKeep;
  map.nodes = {Vec3(0, 1, 0), Vec3(100, 1, 0), Vec3(0, 1, 100)};
  // Each site gives a position, a strength of 11 and the pool id; the links and the held pools
  // below refer to the id, not to the place in this list.
  map.pools = {PoolSite{Vec3(20, 1, 0), 11, 0}, PoolSite{Vec3(40, 1, 0), 11, 1}, PoolSite{Vec3(60, 1, 0), 11, 4},
               PoolSite{Vec3(0, 1, 40), 11, 8}, PoolSite{Vec3(0, 1, 60), 11, 9}};
  PoolLinks links;
  const auto link = [](std::uint16_t id, std::initializer_list<std::uint16_t> n) {
    PoolLink l;
    l.id = id;
    // Fills the neighbour slots from the front and leaves the rest at their default. std::copy
    // checks no bounds, so a list must not be longer than the array.
    std::copy(n.begin(), n.end(), l.neighbours.begin());
    return l;
  };
  // Every link is written from both ends, so a chain can be walked either way. The neighbour 100
  // of pool 0 lies one past the last index of a bitset<100>, so each walk through pool 0 also
  // meets an id that cannot be recorded.
  links.links = {link(0, {1, 8, 100}), link(1, {0, 4}), link(4, {1}), link(8, {0, 9}), link(9, {8})};
  // One row of entry pools per team, in the order Red, Blue, Yellow. Unused slots hold kNoPool for
  // Red and 200 for Blue, which is outside the 100 recordable ids as well; Yellow has no entry at
  // all.
  links.home_pools = {{{0, kNoPool, kNoPool, kNoPool, kNoPool}, {1, 200, 200, 200, 200}, {kNoPool, kNoPool, kNoPool, kNoPool, kNoPool}}};
  map.pool_links = links;
  return map;
}

// Lists the set ids in ascending order, each followed by a space: pools 0 and 1 give "0 1 " and an
// empty set gives "". Expected strings therefore need the trailing space.
std::string ids(const std::bitset<100>& set) {
  std::string out;
  for (std::size_t i = 0; i < set.size(); ++i)
    if (set.test(i)) out += std::to_string(i) + " ";
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fatigue

TEST(RegenFatigue, Periods) {
  struct Case {
    const char* name;
    float slow;
    std::optional<std::uint16_t> strength;
    // Three states: empty when no healer effect applies, true for the healer's own Nexus, false
    // for another team's.
    std::optional<bool> healer_near_own;
    std::int64_t ms;
  };
  // The base is 3000 ms and each point of score away from 50 is worth 0.2 %: score 70 gives 20 *
  // 0.2 = 4 %, so 2880 ms. A slow then divides by what is left of the speed: 2880 / (1 - 0.5) =
  // 5760. A healer takes 75 % or 125 % of the period.
  const Case cases[] = {
      {"plain", 0, {}, {}, 3000},
      {"neutral score", 0, 50, {}, 3000},
      {"score 70: 4 % faster", 0, 70, {}, 2880},
      {"score 150: 20 % faster", 0, 150, {}, 2400},
      {"score above 150 counts as 150", 0, 400, {}, 2400},
      {"score 0: 10 % slower", 0, 0, {}, 3300},
      {"slowed 50 %", 50, 50, {}, 6000},
      {"slowed 50 % with score 70", 50, 70, {}, 5760},
      {"healer near its own Nexus", 0, 50, true, 2250},
      {"healer near another Nexus", 0, 50, false, 3750},
  };
  for (const Case& c : cases) {
    // Stays empty when the row has no score, so the call below gets a null pointer; that must give
    // the same 3000 ms as the neutral score of 50.
    std::optional<Attributes> attributes;
    if (c.strength) {
      attributes = Attributes{};
      attributes->scores[Attributes::Strength] = *c.strength;
    }
    EXPECT_EQ(fatigue_period_ms(c.slow, attributes ? &*attributes : nullptr, c.healer_near_own), c.ms) << c.name;
  }
}

TEST(RegenFatigue, RefillTimesAndWhatCounts) {
  struct Case {
    const char* name;
    std::function<void(RulesWorld&, Entity)> setup;
    int full_on;  // the step on which fatigue reaches 100 (one step of rounding either way)
  };
  const auto score = [](std::uint16_t s) {
    return [s](RulesWorld& rw, Entity e) { rw.get<Attributes>(e).scores[Attributes::Strength] = s; };
  };
  const auto slowed = [](float percent, float left) {
    // Captures by copy, because the returned setup runs after the parameters of the outer lambda
    // are gone.
    return [=](RulesWorld& rw, Entity e) {
      ActiveEffect fx;
      fx.effect = StatusEffect::FatigueRecoverySlow{percent};
      fx.remaining = left;
      rw.get<StatusEffects>(e).active.push_back(fx);
    };
  };
  const auto healer_at = [](Vec3 at) {
    return [at](RulesWorld& rw, Entity e) {
      rw.get<ClassKind>(e) = ClassKind::Healer;
      // The neutral score keeps the period at 3 s, so that only the distance to a Nexus can change
      // the result.
      rw.get<Attributes>(e).scores[Attributes::Strength] = 50;
      rw.get<Transform>(e).translation = at;
    };
  };
  // Expected steps are seconds times 60: 2.88 s is 172.8, so 173. Distance is taken per axis:
  // (31.9, -31.9) is about 45 from the origin in a straight line and still counts as near, while
  // 32 on one axis does not. At (70, 0) Red's Nexus is 70 away and Blue's 30, so the slower 125 %
  // applies. Slows do not add up, and both orders are tried so that neither the first nor the last
  // one simply wins.
  const Case cases[] = {
      {"score 50: 3 s", score(50), 180},
      {"score 70: 2.88 s", score(70), 173},
      {"slowed 50 %: 6 s", [&](RulesWorld& rw, Entity e) { score(50)(rw, e); slowed(50, 100)(rw, e); }, 360},
      {"slowed 50 %, score 70: 5.76 s", [&](RulesWorld& rw, Entity e) { score(70)(rw, e); slowed(50, 100)(rw, e); },
       346},
      {"a spent slow does not count", [&](RulesWorld& rw, Entity e) { score(50)(rw, e); slowed(50, 0)(rw, e); }, 180},
      {"slowed 25 % and 50 %: the stronger, 6 s",
       [&](RulesWorld& rw, Entity e) { score(50)(rw, e); slowed(25, 100)(rw, e); slowed(50, 100)(rw, e); }, 360},
      {"slowed 50 % and 25 %: the stronger, 6 s",
       [&](RulesWorld& rw, Entity e) { score(50)(rw, e); slowed(50, 100)(rw, e); slowed(25, 100)(rw, e); }, 360},
      {"a spent 50 % beside a live 25 %: 4 s",
       [&](RulesWorld& rw, Entity e) { score(50)(rw, e); slowed(50, 0)(rw, e); slowed(25, 100)(rw, e); }, 240},
      {"a slow of 100 % or more does not count",
       [&](RulesWorld& rw, Entity e) { score(50)(rw, e); slowed(100, 9)(rw, e); }, 180},
      {"a slow that is not a number does not count",
       [&](RulesWorld& rw, Entity e) { score(50)(rw, e); slowed(kNaN, 9)(rw, e); }, 180},
      {"healer 31.9 from its own Nexus: 75 %", healer_at(Vec3(31.9f, 1, -31.9f)), 135},
      {"healer 32 from its own Nexus: no effect", healer_at(Vec3(32, 1, 0)), 180},
      {"healer near another team's Nexus: 125 %", healer_at(Vec3(95, 1, 5)), 225},
      {"a healer between two nodes: the nearer counts", healer_at(Vec3(70, 1, 0)), 225},
  };
  for (const Case& c : cases) {
    RulesWorld rw;
    rw.world.insert_resource(keep());
    const Entity e = rw.player(Team::Red, Vec3(0, 1, 0));
    rw.get<Fatigue>(e).value = 0.0f;
    c.setup(rw, e);
    int full = 0;
    // The cap of 1000 steps ends the loop if fatigue never fills; full then stays 0 and fails the
    // lower bound below.
    for (int i = 1; i <= 1000 && full == 0; ++i) {
      rw.run(combat::regen_fatigue);
      if (rw.get<Fatigue>(e).value >= 100.0f) full = i;
    }
    EXPECT_GE(full, c.full_on - 1) << c.name;
    EXPECT_LE(full, c.full_on + 1) << c.name;
    // Compared exactly, since the last addition usually overshoots 100 and has to be cut back to
    // it.
    EXPECT_EQ(rw.get<Fatigue>(e).value, 100.0f) << c.name << ": clamped";
  }
}

TEST(RegenFatigue, TheDeadAndGhostsRecoverNothing) {
  RulesWorld rw;
  const Entity dead = rw.player(Team::Red);
  const Entity ghost = rw.player(Team::Red);
  rw.get<Health>(dead).current = 0.0f;
  // The ghost is marked by Respawning alone and its health is left as the player was made, so the
  // two entities test separate conditions.
  rw.world.insert(ghost, Respawning{1.0f});
  for (Entity e : {dead, ghost}) rw.get<Fatigue>(e).value = 0.0f;
  rw.run(combat::regen_fatigue);
  EXPECT_EQ(rw.get<Fatigue>(dead).value, 0.0f);
  EXPECT_EQ(rw.get<Fatigue>(ghost).value, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Health

TEST(RegenHealth, OutOfCombatTicks) {
  struct Case {
    const char* name;
    float max, current;
    // When empty, the component is removed from the entity, which must count as being out of
    // combat.
    std::optional<float> last_combat;
    float clock;  // RegenClock before the step
    std::optional<float> capacity;
    float want;
  };
  // The clock values fit a tick every 0.75 s: 0.74 plus one step of 0.0167 passes it once, 1.49
  // plus a step passes 1.5 and gives two ticks, 0.5 gives none. Time since combat is advanced
  // before it is compared with 7 s: 6.99 becomes 7.007 and heals, 6.9 becomes 6.917 and does not.
  // The tick grows with the maximum in force, from 1 at 19 to 2 at 150 and 3 with the capacity
  // effect.
  const Case cases[] = {
      {"19 heals 1 per tick", 19, 10, 7.0f, 0.74f, {}, 11},
      {"150 heals 2 per tick", 150, 10, 7.0f, 0.74f, {}, 12},
      {"no tick due yet", 150, 10, 7.0f, 0.5f, {}, 10},
      {"two ticks due in one step", 150, 10, 7.0f, 1.49f, {}, 14},
      {"in combat at 6.9 s", 150, 10, 6.9f, 0.74f, {}, 10},
      {"7 s reached within the step", 150, 10, 6.99f, 0.74f, {}, 12},
      {"without LastCombat", 150, 10, {}, 0.74f, {}, 12},
      {"never above the maximum", 19, 18.5f, 7.0f, 0.74f, {}, 19},
      {"full stays full", 19, 19, 7.0f, 0.74f, {}, 19},
      {"the dead are not healed", 19, 0, 7.0f, 0.74f, {}, 0},
      {"a capacity effect raises the maximum and the tick", 150, 10, 7.0f, 0.74f, 100.0f, 13},
      {"and lets health grow past the base maximum", 19, 19, 7.0f, 0.74f, 30.0f, 20},
  };
  for (const Case& c : cases) {
    RulesWorld rw;
    // The clock is a resource of the world, not of a player, so all entities tick together; it has
    // to be set before the system runs.
    rw.world.insert_resource(RegenClock{c.clock});
    const Entity e = rw.player(Team::Red);
    rw.get<Health>(e) = Health{c.current, c.max};
    if (c.last_combat) rw.get<LastCombat>(e).value = *c.last_combat;
    else rw.world.remove<LastCombat>(e);
    if (c.capacity) {
      // An assertion rather than an expectation: if the effect were refused, the row would measure
      // the base maximum. Its 60 s outlast the single step.
      ASSERT_TRUE(rw.get<StatusEffects>(e).apply(StatusEffect::HealthCapacity{*c.capacity}, 60.0f));
    }
    rw.run(combat::regen_health);
    EXPECT_EQ(rw.get<Health>(e).current, c.want) << c.name;
    if (c.last_combat) {
      // The time since combat grows by one step in every row that has it, also for the dead and
      // for those already at full health.
      EXPECT_EQ(rw.get<LastCombat>(e).value, *c.last_combat + kDt) << c.name;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Power: the flat rule

TEST(RegenPower, FlatRule) {
  struct Case {
    const char* name;
    MapId map;
    // Current, maximum and rate per second, in that order.
    Power before;
    std::optional<float> capacity;
    float want;
  };
  // The maximum bounds the result even when the start lies above it: 80 of 50 falls to 50 in one
  // step although the rate is positive. With the capacity effect 55 is within bounds and grows as
  // usual; without it, it would be cut to 50.
  const Case cases[] = {
      {"10 per second adds a sixth per step", MapId::DemoArena, {0, 50, 10}, {}, 10.0f * kDt},
      {"stops at the maximum", MapId::DemoArena, {49.9f, 50, 10}, {}, 50},
      {"a current above the maximum drops to it", MapId::DemoArena, {80, 50, 10}, {}, 50},
      {"a capacity effect raises the maximum", MapId::DemoArena, {55, 50, 10}, 20.0f, 55 + 10.0f * kDt},
      {"a negative rate drains", MapId::DemoArena, {20, 50, -6}, {}, 20 - 6.0f * kDt},
      {"the duel arena has no sites", MapId::DuelArena, {0, 50, 10}, {}, 10.0f * kDt},
  };
  for (const Case& c : cases) {
    RulesWorld rw;
    MapDef map;
    map.id = c.map;
    rw.world.insert_resource(map);
    const Entity e = rw.player(Team::Red);
    rw.world.insert(e, PowerRegeneration{});
    rw.world.insert(e, PowerRegenCarry{3, PowerRegenSource{}, 4});  // emptied by the flat rule
    rw.get<Power>(e) = c.before;
    if (c.capacity) {
      ASSERT_TRUE(rw.get<StatusEffects>(e).apply(StatusEffect::PowerCapacity{*c.capacity}, 60.0f));
    }
    rw.run(combat::regen_power);
    EXPECT_EQ(rw.get<Power>(e).current, c.want) << c.name;
    // An empty modifier tells that the flat rule ran; the rate reported beside it is the plain
    // regen value, also where the maximum stopped the gain.
    EXPECT_EQ(rw.get<PowerRegeneration>(e), (PowerRegeneration{std::nullopt, c.before.regen})) << c.name;
    // The remainders belong to the exact rule alone. Were they kept here, a later switch to that
    // rule could go on from stale ones.
    EXPECT_EQ(rw.get<PowerRegenCarry>(e), PowerRegenCarry{}) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Power: the exact rule

TEST(ExactPower, OneSecondOfSteps) {
  struct Case {
    const char* name;
    std::int32_t k;
    float start;
    float want;
  };
  // The start is rounded to whole hundredths first, so 10.004 counts as 10.00 and ends at 10.77.
  // From 26.00 the gain of 2.70 would reach 28.70 and is cut to 27.04.
  const Case cases[] = {
      // 2 * 2704 * 1000 / 70 = 77257 thousandths of a hundredth; what stays below a hundredth is carried.
      {"k 0 adds 0.77", 0, 0.0f, 0.77f},
      {"k 50 adds 2.70", 50, 0.0f, 2.70f},
      // 56 hundredths by the formula, but never less than one per step.
      {"k -25 adds at least 0.01 per step", -25, 0.0f, 0.60f},
      {"from a current that is not a whole hundredth", 0, 10.004f, 10.77f},
      {"stops exactly at the maximum", 50, 26.0f, 27.04f},
  };
  for (const Case& c : cases) {
    float current = c.start;
    // The carry has to go from step to step. With an empty one each time, a step at k 0 would give
    // 1236 thousandths, pay one hundredth and lose 236, so 60 steps would add 0.60 instead of
    // 0.77.
    PowerRegenCarry carry;
    float before = current;
    for (int i = 0; i < 60; ++i) {
      const ExactPowerStep s = exact_power_step(current, 27.04f, carry, c.k, MapId::VezuviroKeep,
                                                ClassKind::Wizard, Team::Red, kStepNs, kDt);
      // Both sides are rounded to hundredths before the comparison, because float differences are
      // not exact. At the maximum nothing is added, so the check stops there.
      if (current < 27.04f) {
        EXPECT_GE(std::lround(s.current * 100.0f) - std::lround(current * 100.0f), 1) << c.name;
      }
      current = s.current;
      carry = s.carry;
    }
    EXPECT_EQ(current, c.want) << c.name << " from " << before;
  }
}

TEST(ExactPower, FullRefillTimes) {
  // 2 * max / (70 - k) per second: 35 s at k 0 and 10 s at k 50 for a maximum of 208.
  struct Case {
    std::int32_t k;
    int seconds;
  };
  // The maximum cancels out: the time is (70 - k) / 2 seconds, which gives 35, 10 and 47.5, the
  // last one rounded up to 48.
  for (const Case c : {Case{0, 35}, Case{50, 10}, Case{-25, 48}}) {
    float current = 0.0f;
    PowerRegenCarry carry;
    int steps = 0;
    // The step limit keeps the test from hanging if power stops growing below the maximum.
    while (current < 208.0f && steps < 100000) {
      const ExactPowerStep s = exact_power_step(current, 208.0f, carry, c.k, MapId::DiderGlacier,
                                                ClassKind::Healer, Team::Blue, kStepNs, kDt);
      current = s.current;
      carry = s.carry;
      ++steps;
    }
    // One second either way, which covers the rounded 47.5 s and the fractions cut off in each
    // step.
    EXPECT_NEAR(steps, c.seconds * 60, 60) << "k " << c.k;
    // A full pool keeps no fraction, so the first step after power is spent starts from zero.
    EXPECT_EQ(carry.nanos, 0u) << "remainders cleared at the maximum";
    EXPECT_EQ(carry.thousandths, 0u);
  }
}

TEST(ExactPower, CarryAndRefusals) {
  // The source records what the remainders were earned under: the maximum in hundredths (27.04 is
  // 2704), map, class, team and modifier. Comparing it with the current values decides whether
  // they may be carried on.
  const PowerRegenSource keep_wizard{2704, MapId::VezuviroKeep, ClassKind::Wizard, Team::Red, 0};
  // After one step from empty remainders: 16 ms used, 666667 ns left; 2 * 2704 * 16 / 70 = 1236.
  const PowerRegenCarry fresh{666667, keep_wizard, 236};
  struct Case {
    const char* name;
    float current, max;
    PowerRegenCarry carry;
    std::int32_t k;
    MapId map;
    ClassKind class_kind;
    std::uint64_t step_ns;
    ExactPowerStep want;
  };
  // Just inside the valid ranges, nanoseconds below 1000000 and thousandths below 1000, so that
  // this step gains a second hundredth only if the carry is really used.
  const PowerRegenCarry running{900000, keep_wizard, 900};
  // Takes the source by value and returns the changed copy, so each row differs from keep_wizard
  // in one field and leaves the original as it is.
  auto with = [](PowerRegenSource s, auto change) {
    change(s);
    return s;
  };
  // Three kinds of outcome. A valid carry goes on, even under another modifier: at k 7, 2 * 2704 *
  // 17 / 63 = 1459, plus 900 is 2359, so 2 hundredths and 359 left. A changed maximum, class or
  // map restarts the remainders from zero. Refused input returns the current unchanged with an
  // empty carry and no source, unlike a zero step or a full pool, which still record one. 0.004
  // rounds to 0 hundredths, and 5e7 is 5e9 hundredths, above 2^32.
  const Case cases[] = {
      {"empty carry", 10, 27.04f, {}, 0, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs,
       {10.01f, fresh, 0.01f / kDt}},
      {"a running carry goes on", 10, 27.04f, running, 0, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs,
       // 17566667 ns: 17 ms, 566667 left; 1313 + 900 = 2213: 2 hundredths, 213 left.
       {10.02f, {566667, keep_wizard, 213}, 0.02f / kDt}},
      {"another modifier keeps the remainders", 10, 27.04f, running, 7, MapId::VezuviroKeep, ClassKind::Wizard,
       kStepNs, {10.02f, {566667, with(keep_wizard, [](auto& s) { s.modifier = 7; }), 359}, 0.02f / kDt}},
      {"another maximum restarts them", 10, 27.05f, running, 0, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs,
       {10.01f, {666667, with(keep_wizard, [](auto& s) { s.max = 2705; }), 236}, 0.01f / kDt}},
      {"another class restarts them", 10, 27.04f, running, 0, MapId::VezuviroKeep, ClassKind::Healer, kStepNs,
       {10.01f, {666667, with(keep_wizard, [](auto& s) { s.class_kind = ClassKind::Healer; }), 236}, 0.01f / kDt}},
      {"another map restarts them", 10, 27.04f, running, 0, MapId::VezuviroKeepLab, ClassKind::Wizard, kStepNs,
       {10.01f, {666667, with(keep_wizard, [](auto& s) { s.map = MapId::VezuviroKeepLab; }), 236}, 0.01f / kDt}},
      {"remainders out of range restart", 10, 27.04f, {1000000, keep_wizard, 900}, 0, MapId::VezuviroKeep,
       ClassKind::Wizard, kStepNs, {10.01f, fresh, 0.01f / kDt}},
      {"a zero step only records the source", 10, 27.04f, {}, 0, MapId::VezuviroKeep, ClassKind::Wizard, 0,
       {10, {0, keep_wizard, 0}, 0}},
      {"a current above the maximum is lowered", 30, 27.04f, running, 0, MapId::VezuviroKeep, ClassKind::Wizard,
       kStepNs, {27.04f, {0, keep_wizard, 0}, 0}},
      {"not a capture arena", 10, 27.04f, running, 0, MapId::DemoArena, ClassKind::Wizard, kStepNs, {10, {}, 0}},
      {"k above 50", 10, 27.04f, running, 51, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs, {10, {}, 0}},
      {"k below -25", 10, 27.04f, running, -26, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs, {10, {}, 0}},
      {"a negative current", -1, 27.04f, running, 0, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs, {-1, {}, 0}},
      {"an infinite current", kInf, 27.04f, running, 0, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs,
       {kInf, {}, 0}},
      {"a maximum below a hundredth", 0, 0.004f, running, 0, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs,
       {0, {}, 0}},
      {"a maximum that is not a number", 0, kNaN, running, 0, MapId::VezuviroKeep, ClassKind::Wizard, kStepNs,
       {0, {}, 0}},
      {"a maximum beyond 32 bits of hundredths", 0, 5e7f, running, 0, MapId::VezuviroKeep, ClassKind::Wizard,
       kStepNs, {0, {}, 0}},
  };
  for (const Case& c : cases) {
    const ExactPowerStep got =
        exact_power_step(c.current, c.max, c.carry, c.k, c.map, c.class_kind, Team::Red, c.step_ns, kDt);
    if (std::isnan(c.want.current)) EXPECT_TRUE(std::isnan(got.current)) << c.name;
    else EXPECT_EQ(got.current, c.want.current) << c.name;
    EXPECT_EQ(got.carry, c.want.carry) << c.name;
    // The rate is the gain of this step divided by its length, 0.01 / kDt or about 0.6 per second,
    // so it gets a few units of float tolerance; current and carry must match exactly.
    EXPECT_FLOAT_EQ(got.rate, c.want.rate) << c.name;
  }
}

TEST(RegenPower, ExactRuleOnACaptureArena) {
  RulesWorld rw;
  rw.world.insert_resource(keep());
  // The Nexus is spawned as an entity because the system gathers nodes from the world. No pools
  // are spawned, so nothing is connected and the worth is 0.
  rw.world.spawn(BiasNode{Team::Red, 0, 100}, Transform::from_translation(Vec3(0, 1, 0)));
  const Entity psionic = rw.player(Team::Red, Vec3(50, 1, 50));
  rw.get<ClassKind>(psionic) = ClassKind::Psionic;
  rw.world.insert(psionic, PowerRegeneration{});
  rw.world.insert(psionic, PowerRegenCarry{});
  // The rate of 10 would give 10 in one second under the flat rule; the 0.94 expected below shows
  // that the exact rule took over.
  rw.get<Power>(psionic) = Power{0, 27.04f, 10};
  for (int i = 0; i < 60; ++i) rw.run(combat::regen_power);
  // Psionic with nothing connected: k 13, 2 * 2704 / 57 = 94.9 hundredths per second.
  EXPECT_EQ(rw.get<Power>(psionic).current, 0.94f);
  EXPECT_EQ(rw.get<PowerRegeneration>(psionic).modifier, 13);
  ASSERT_TRUE(rw.get<PowerRegenCarry>(psionic).source);
  // The modifier is kept in two places, the reported regeneration and the source of the carry, and
  // they have to agree.
  EXPECT_EQ(rw.get<PowerRegenCarry>(psionic).source->modifier, 13);
}

// ---------------------------------------------------------------------------------------------
// The capture network and the modifiers

TEST(PowerNetwork, ChainsFromTheEntryPools) {
  struct Case {
    const char* name;
    std::vector<Pool> pools;
    std::uint8_t red_bias;
    std::optional<ActiveTeams> active;
    std::string red_connected;
    // Summed over the connected pools as strength times the third number of the pool: 11 * 100 +
    // 11 * 50 = 1650.
    std::uint32_t red_worth;
  };
  const auto active_blue_yellow = [] {
    ActiveTeams a;
    // Indexed by team with Red first, so Red is the inactive one.
    a.flags = {false, true, true};
    return a;
  }();
  // A chain starts at a held entry pool and goes on only through neighbours held by the same team.
  // Blue's pool 1 cuts Red off from pool 4, and holding pool 1 without the entry pool 0 connects
  // nothing. In the row with a negative strength, pool 8 still leads on to pool 9 but is left out
  // of the sum: 11 * 10 + 11 * 100 = 1210.
  const Case cases[] = {
      {"a chain of two", {{11, 0, 100, Team::Red}, {11, 1, 50, Team::Red}}, 100, {}, "0 1 ", 1650},
      {"a pool behind another team's is not connected",
       {{11, 0, 100, Team::Red}, {11, 1, 50, Team::Blue}, {11, 4, 100, Team::Red}}, 100, {}, "0 ", 1100},
      {"a negative strength passes the chain on and adds nothing",
       {{11, 0, 10, Team::Red}, {-5, 8, 100, Team::Red}, {11, 9, 100, Team::Red}}, 100, {}, "0 8 9 ", 1210},
      {"not from the entry pool", {{11, 1, 100, Team::Red}}, 100, {}, "", 0},
      {"a fallen Nexus holds nothing", {{11, 0, 100, Team::Red}}, 0, {}, "", 0},
      {"an inactive team holds nothing", {{11, 0, 100, Team::Red}}, 100, active_blue_yellow, "", 0},
      {"a pool the map does not define is ignored", {{11, 0, 100, Team::Red}, {11, 77, 100, Team::Red}}, 100, {},
       "0 ", 1100},
  };
  const MapDef map = keep();
  for (const Case& c : cases) {
    const BiasNode nodes[] = {{Team::Red, 0, c.red_bias}, {Team::Blue, 1, 100}};
    const PowerNetwork net = power_network(&map, nodes, c.pools, c.active ? &*c.active : nullptr);
    // Depends on the map alone: the network exists even when Red's Nexus has fallen or its team is
    // inactive.
    EXPECT_TRUE(net.exists) << c.name;
    EXPECT_EQ(ids(net.connected[0]), c.red_connected) << c.name;
    EXPECT_EQ(net.worth[0], c.red_worth) << c.name;
  }
  // Each copy lacks one of the two conditions: the first keeps the links but is no capture arena,
  // the second is the keep without links.
  MapDef demo = map;
  demo.id = MapId::DemoArena;
  MapDef unlinked = map;
  unlinked.pool_links.reset();
  // The casts give all three entries one pointer type; the loop could not deduce a list from a mix
  // of MapDef* and nullptr.
  for (const MapDef* m : {static_cast<const MapDef*>(&demo), static_cast<const MapDef*>(&unlinked),
                         static_cast<const MapDef*>(nullptr)})
    EXPECT_FALSE(power_network(m, {}, {}, nullptr).exists);
}

TEST(PowerModifier, ByClassTeamAndPlace) {
  struct Case {
    const char* name;
    ClassKind class_kind;
    Vec3 at;
    std::uint32_t red_worth;
    std::optional<std::array<std::uint8_t, 3>> standing;  // every Nexus at 100 when none
    std::vector<std::uint8_t> connected = {0};
    std::optional<MapId> map;  // the keep when none
    // Empty means that the flat rule applies, which is not the same as a modifier of 0.
    std::optional<std::int32_t> want;
  };
  // Value is worth / 100. For a wizard it fades over the 32 beyond a site's radius, measured per
  // axis: (24, 3) is 4 and 3 from pool 0 and still at full value; at 40 the gap is 20 - 4 = 16, so
  // 10 becomes 5. The psionic rows fit 13 + worth / 200, cut down and capped at 38: 4999 gives 37.
  // The healer rows fit 25 + value, full within 32 of the Nexus and gone at 72: 45 halves to 22.
  // An enemy Nexus at 50 gives half of -25, cut to -12.
  const Case cases[] = {
      {"wizard at a site's radius: full value, capped", ClassKind::Wizard, Vec3(24, 1, 3), 9000, {}, {0}, {}, 50},
      {"wizard at a site's radius", ClassKind::Wizard, Vec3(24, 1, 0), 1000, {}, {0}, {}, 10},
      {"wizard 16 beyond: half", ClassKind::Wizard, Vec3(40, 1, -1), 1000, {}, {0}, {}, 5},
      {"wizard 32 beyond: nothing", ClassKind::Wizard, Vec3(56, 1, 0), 1000, {}, {0}, {}, 0},
      {"wizard near its Nexus", ClassKind::Wizard, Vec3(-8, 1, 8), 4000, {}, {}, {}, 40},
      {"wizard whose chain holds a pool that is no site", ClassKind::Wizard, Vec3(0, 1, 0), 4000, {}, {0, 4}, {},
       std::nullopt},
      {"wizard without Nexus or chain", ClassKind::Wizard, Vec3(0, 1, 0), 0, std::array<std::uint8_t, 3>{0, 100, 100}, {}, {}, 0},
      {"wizard on the demo arena", ClassKind::Wizard, Vec3(0, 1, 0), 4000, {}, {0}, MapId::DemoArena, std::nullopt},
      {"psionic with nothing", ClassKind::Psionic, Vec3(500, 1, 500), 0, {}, {}, {}, 13},
      {"psionic below 5000", ClassKind::Psionic, Vec3(0, 1, 0), 4999, {}, {0}, {}, 37},
      {"psionic from 5000", ClassKind::Psionic, Vec3(0, 1, 0), 5000, {}, {0}, {}, 38},
      {"psionic far above", ClassKind::Psionic, Vec3(0, 1, 0), 90000, {}, {0}, {}, 38},
      {"healer 31 from its Nexus, value 20", ClassKind::Healer, Vec3(31, 1, 0), 2000, {}, {0}, {}, 45},
      {"healer 52 from its Nexus: half", ClassKind::Healer, Vec3(-52, 1, 0), 2000, {}, {0}, {}, 22},
      {"healer 72 from every Nexus", ClassKind::Healer, Vec3(-72, 1, -72), 2000, {}, {0}, {}, 0},
      {"healer near an enemy Nexus at 50", ClassKind::Healer, Vec3(69, 1, 0), 2000, std::array<std::uint8_t, 3>{0, 50, 100}, {}, {}, -12},
      {"healer with no Nexus standing", ClassKind::Healer, Vec3(0, 1, 0), 0, std::array<std::uint8_t, 3>{0, 0, 0}, {}, {}, 0},
      {"healer on the duel arena", ClassKind::Healer, Vec3(0, 1, 0), 2000, {}, {0}, MapId::DuelArena,
       std::nullopt},
  };
  for (const Case& c : cases) {
    MapDef map = keep();
    map.id = c.map.value_or(MapId::VezuviroKeep);
    if (map.id == MapId::DemoArena || map.id == MapId::DuelArena) map.pool_links.reset();
    // Starts from an empty network and overwrites its fields, so that the rows test the modifier
    // on its own, without the walk along the chains.
    PowerNetwork net = power_network(&map, {}, {}, nullptr);
    net.exists = map.pool_links.has_value();
    net.standing = c.standing.value_or(std::array<std::uint8_t, 3>{100, 100, 100});
    net.worth[0] = c.red_worth;
    for (std::uint8_t id : c.connected) net.connected[0].set(id);
    PowerActor actor{c.class_kind, Team::Red, c.at, nullptr, false};
    // No row here has a class that gathers charge, so a charge left on the player must be wiped on
    // every path, also where no modifier is returned.
    RunemageCharge stray{120.0, Team::Blue};
    EXPECT_EQ(power_modifier(actor, &stray, 1.0 / 60.0, &map, net), c.want) << c.name;
    EXPECT_EQ(stray, RunemageCharge{}) << c.name << ": a stray charge is reset";
  }
}

TEST(PowerModifier, EldritchCharge) {
  MapDef map = keep();
  PowerNetwork net = power_network(&map, {}, {}, nullptr);
  net.standing = {100, 100, 100};
  const double dt = static_cast<double>(kStepNs) * 1e-9;
  // The square is measured per axis and is half open: -3.0 is still on it, while 3.0, used further
  // down, is not.
  PowerActor on_node{ClassKind::Eldritch, Team::Red, Vec3(2.9f, 1, -3.0f), nullptr, false};
  RunemageCharge charge;
  // The charge counts 1 per 100, cut down. A step adds 285.7 * 0.016666667 = 4.762: 1049 steps
  // make about 4995, so k 49, and one more just passes 5000. That crossing is narrow, so dt is
  // built from the nanosecond step.
  std::optional<std::int32_t> k;
  // Value 0: (0 + 50) * 40 / 7 = 285.7 per second; k 50 at a charge of 5000, after 17.5 s.
  for (int i = 0; i < 1049; ++i) k = power_modifier(on_node, &charge, dt, &map, net);
  EXPECT_EQ(k, 49);
  EXPECT_EQ(charge.team, Team::Red);
  k = power_modifier(on_node, &charge, dt, &map, net);
  EXPECT_EQ(k, 50);
  // Another 2000 steps would add about 9500, so the charge has to stop at its maximum; k is
  // already capped at 50.
  for (int i = 0; i < 2000; ++i) k = power_modifier(on_node, &charge, dt, &map, net);
  EXPECT_EQ(charge.current, kRunemageChargeMax);
  EXPECT_EQ(k, 50);

  // Off the square (3 is outside): drains 167 per second.
  PowerActor off = on_node;
  off.position = Vec3(3.0f, 1, 0);
  for (int i = 0; i < 60; ++i) k = power_modifier(off, &charge, dt, &map, net);
  EXPECT_NEAR(charge.current, 7500.0 - 167.0, 1e-4);
  // About 7333 is left, still above 5000, so leaving the square does not lower k at once.
  EXPECT_EQ(k, 50);

  // A held site pool gathers too, whether or not the Nexus stands; a pool that is no site does not.
  net.standing[0] = 0;
  net.pools = {Pool{11, 0, 5, Team::Red}, Pool{11, 4, 100, Team::Red}};
  RunemageCharge pool_charge;
  PowerActor on_pool = on_node;
  on_pool.position = Vec3(21.9f, 1, -2.0f);
  // A step of a whole second makes the charge after one call equal to the rate per second. The
  // worth is still 0, as the network was built without pools.
  power_modifier(on_pool, &pool_charge, 1.0, &map, net);
  EXPECT_NEAR(pool_charge.current, 50.0 * 40.0 / 7.0, 1e-9);
  // 100 is less than the 167 drained in one second, so this also shows that the charge stops at 0
  // and does not go negative.
  RunemageCharge no_site{100.0, Team::Red};
  on_pool.position = Vec3(60, 1, 0);
  power_modifier(on_pool, &no_site, 1.0, &map, net);
  EXPECT_EQ(no_site.current, 0.0);

  // Another team's charge counts as nothing; the dead and ghosts lose theirs and get k 0.
  RunemageCharge blue{3000.0, Team::Blue};
  EXPECT_EQ(power_modifier(off, &blue, dt, &map, net), 0);
  // The foreign charge is not taken over: it drops to 0 and the record passes to the player's own
  // team.
  EXPECT_EQ(blue, (RunemageCharge{0.0, Team::Red}));
  const Health dead{0.0f, 20.0f};
  PowerActor corpse = on_node;
  // The actor only points to the health, so the object has to outlive the calls.
  corpse.health = &dead;
  RunemageCharge lost{3000.0, Team::Red};
  EXPECT_EQ(power_modifier(corpse, &lost, dt, &map, net), 0);
  // Draining would take under 3 from 3000 in one step, so an empty charge here means a reset.
  EXPECT_EQ(lost, RunemageCharge{});
  PowerActor ghost = on_node;
  ghost.respawning = true;
  lost = RunemageCharge{3000.0, Team::Red};
  EXPECT_EQ(power_modifier(ghost, &lost, dt, &map, net), 0);
  EXPECT_EQ(lost, RunemageCharge{});

  // No sites on the demo arena: flat rule and no charge.
  MapDef demo;
  RunemageCharge none{3000.0, Team::Red};
  EXPECT_EQ(power_modifier(on_node, &none, dt, &demo, power_network(&demo, {}, {}, nullptr)), std::nullopt);
  // The charge is cleared although no modifier comes back, so none is left over when the player
  // returns to a capture arena.
  EXPECT_EQ(none, RunemageCharge{});
}
