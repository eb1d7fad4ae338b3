/*
 * Exercises the life of a status effect: admission, stacking and refresh, countdown, periodic
 * damage, and its hold on intents and pools. The first tests call StatusEffects directly, with no
 * app. The later ones drive the whole simulation through SimApp, where one step is one fixed tick,
 * so a result can be pinned to an exact tick number. They create players first, then put effects
 * on the component, step, and read back components and PeriodicHit messages. Effects go on after
 * the players exist because sturdy_player itself steps the app, which would use up their time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/ecs.hpp"
#include "sim/status.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using E = StatusEffect;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Length of one fixed step in seconds, as a float. Several expectations compare with == against
// sums built from it, so it has to match the step the simulation counts with.
constexpr float kDt = 0.016666668f;

// A player with a large health pool, so pulses never kill. One step first lets the pool maxima of
// the new player settle.
Entity sturdy_player(SimApp& sim) {
  // Level 30 is also the target_level that the bleeding test expects in its messages.
  const Entity e = sim.spawn({Team::Red, ClassKind::Healer, 30});
  sim.step();
  // Full at a round 1000, so the damage taken reads directly as the distance from 1000.
  sim.get<Health>(e) = Health{1000.0f, 1000.0f};
  return e;
}

// Builds a list entry without going through apply, for states that apply refuses, such as a NaN
// time or a tunnel vision level of 7.
ActiveEffect entry(StatusEffect effect, float remaining) {
  ActiveEffect e;
  e.effect = effect;
  e.remaining = remaining;
  return e;
}

// Only the element varies between tests, since it selects which resistances count against the
// damage.
EffectSource source(std::uint8_t element) { return EffectSource{std::nullopt, 77, 2, element}; }

}  // namespace

TEST(StatusEffectsApply, Admission) {
  struct Case {
    const char* name;
    StatusEffect effect;
    float duration;
    bool want;
  };
  // Most rows sit on or just past a limit: heading twist takes 360 but not 0 or 361, tunnel vision
  // takes levels 1 to 3. Kinds with a checked strength also need a finite duration above 0, while
  // stun, slow and dot may last 0 s.
  const Case cases[] = {
      {"heading twist 360", E::HeadingTwist{360}, 5, true},
      {"heading twist 0", E::HeadingTwist{0}, 5, false},
      {"heading twist 361", E::HeadingTwist{361}, 5, false},
      {"tunnel vision 1", E::TunnelVision{1}, 5, true},
      {"tunnel vision 3", E::TunnelVision{3}, 5, true},
      {"tunnel vision 0", E::TunnelVision{0}, 5, false},
      {"tunnel vision 4", E::TunnelVision{4}, 5, false},
      {"air walk 32", E::AirWalk{32}, 5, true},
      {"air walk 32.5", E::AirWalk{32.5f}, 5, false},
      {"fatigue recovery slow 99.9", E::FatigueRecoverySlow{99.9f}, 5, true},
      {"fatigue recovery slow 100", E::FatigueRecoverySlow{100}, 5, false},
      {"bleeding 255", E::Bleeding{255}, 5, true},
      {"bleeding 255.5", E::Bleeding{255.5f}, 5, false},
      {"bleeding 0", E::Bleeding{0}, 5, false},
      {"shadow 0", E::Shadow{0}, 5, false},
      {"shadow 200", E::Shadow{200}, 5, true},
      {"resistance 0 percent", E::Resistance{1, 0}, 5, false},
      {"speed NaN", E::Speed{kNaN}, 5, false},
      {"speed inf", E::Speed{kInf}, 5, false},
      {"speed negative", E::Speed{-5}, 5, false},
      {"checked kind for 0 s", E::Speed{20}, 0, false},
      {"checked kind for NaN s", E::Levitate{2}, kNaN, false},
      {"checked kind for ever", E::Jump{20}, kInf, false},
      {"stun for 0 s", E::Stun{}, 0, true},
      {"stun for 3 s", E::Stun{}, 3, true},
      {"dot of 0", E::Dot{0}, 2, true},
      {"slow for 0 s", E::Slow{0.5f}, 0, true},
      // The kinds the rules admit unchecked still refuse what would corrupt a pool or never end.
      {"dot NaN", E::Dot{kNaN}, 2, false},
      {"dot negative", E::Dot{-3}, 2, false},
      {"slow inf", E::Slow{kInf}, 2, false},
      {"shield negative", E::Shield{-5}, 2, false},
      {"shield inf", E::Shield{kInf}, 2, false},
      {"stun for NaN s", E::Stun{}, kNaN, false},
      {"stun for ever", E::Stun{}, kInf, false},
      {"dot for -1 s", E::Dot{3}, -1, false},
  };
  for (const auto& c : cases) {
    // A fresh list for each case keeps the stacking rules out of it, so the answer depends on the
    // effect and duration alone.
    StatusEffects effects;
    EXPECT_EQ(effects.apply(c.effect, c.duration), c.want) << c.name;
    EXPECT_EQ(effects.active.size(), c.want ? 1u : 0u) << c.name;
  }
}

TEST(StatusEffectsApply, StackingAndRefresh) {
  struct Step {
    StatusEffect effect;
    float duration;
    bool want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<StatusEffect, float>> want_list;  // effect, remaining
  };
  // Strength is compared before time: Speed 20 for 2 s cuts an equal Speed 20 from 10 s to 2 s,
  // but cannot touch a running Speed 30. The wanted lists are in slot order, so Jump 9 must take
  // slot 0 from Jump 5 and leave Speed in slot 1.
  const Case cases[] = {
      {"equal strength refreshes to the shorter time",
       {{E::Speed{20}, 10, true}, {E::Speed{20}, 2, true}},
       {{E::Speed{20}, 2}}},
      {"weaker is refused while the stronger runs",
       {{E::Speed{30}, 10, true}, {E::Speed{20}, 2, false}},
       {{E::Speed{30}, 10}}},
      {"stronger replaces in place",
       {{E::Jump{5}, 1, true}, {E::Speed{20}, 10, true}, {E::Jump{9}, 3, true}},
       {{E::Jump{9}, 3}, {E::Speed{20}, 10}}},
      {"resistances are kept per element",
       {{E::Resistance{1, 30}, 5, true}, {E::Resistance{2, 10}, 5, true}, {E::Resistance{1, 20}, 5, false}},
       {{E::Resistance{1, 30}, 5}, {E::Resistance{2, 10}, 5}}},
      {"stacking kinds append",
       {{E::Shield{3}, 5, true}, {E::Shield{3}, 5, true}, {E::Dot{1}, 2, true}, {E::Stun{}, 1, true}},
       {{E::Shield{3}, 5}, {E::Shield{3}, 5}, {E::Dot{1}, 2}, {E::Stun{}, 1}}},
      {"a second bleeding is refused",
       {{E::Bleeding{10}, 3.5f, true}, {E::Bleeding{20}, 1, false}},
       {{E::Bleeding{10}, 3.5f}}},
  };
  for (const auto& c : cases) {
    StatusEffects effects;
    for (const auto& s : c.steps) EXPECT_EQ(effects.apply(s.effect, s.duration), s.want) << c.name;
    ASSERT_EQ(effects.active.size(), c.want_list.size()) << c.name;
    // Position matters as well as content, because shields are drained in list order.
    for (std::size_t i = 0; i < c.want_list.size(); ++i) {
      EXPECT_EQ(effects.active[i].effect, c.want_list[i].first) << c.name << " #" << i;
      EXPECT_EQ(effects.active[i].remaining, c.want_list[i].second) << c.name << " #" << i;
    }
  }
}

TEST(StatusEffectsApply, RefreshAfterExpiryAndFreshEntries) {
  StatusEffects effects;
  ASSERT_TRUE(effects.apply(E::Speed{30}, 10));
  effects.active[0].remaining = 0.0f;  // run out, not yet removed
  // An entry at 0 no longer counts as running, so the weaker 20 gets in where a live 30 would
  // refuse it.
  EXPECT_TRUE(effects.apply(E::Speed{20}, 2));

  ASSERT_TRUE(effects.apply(E::Bleeding{10}, 3.5f));
  effects.active.back().remaining = 0.0f;
  // Bleeding follows the same rule: a second one is refused only while the first has time left.
  EXPECT_TRUE(effects.apply(E::Bleeding{12}, 1.0f));

  // A refresh restarts the entry: counters reset, the source dropped.
  effects.active[0].source = source(1);
  // A non-zero counter and a source are planted first, so that the reset below can be seen.
  effects.active[0].pulse_elapsed = 5;
  ASSERT_TRUE(effects.apply(E::Speed{25}, 3.5f));
  EXPECT_EQ(effects.active[0].source, std::nullopt);
  EXPECT_EQ(effects.active[0].pulse_elapsed, 0u);
  // The pulse time is kept in whole nanoseconds: 3.5 s is 3,500,000,000.
  EXPECT_EQ(effects.active[0].pulse_remaining, 3'500'000'000u);
}

TEST(StatusEffects, TunnelVisionRange) {
  StatusEffects effects;
  EXPECT_EQ(effects.tunnel_vision_range(), std::nullopt);
  effects.active.push_back(entry(E::TunnelVision{2}, 3.0f));
  EXPECT_EQ(effects.tunnel_vision_range(), 15.0f);
  effects.active.push_back(entry(E::TunnelVision{3}, 1.0f));
  // Levels 2 and 3 now both run, and the narrower range, 10 instead of 15, wins.
  EXPECT_EQ(effects.tunnel_vision_range(), 10.0f);
  // Run out but still in the list: the entry must be skipped, which brings back the 15 of level 2.
  effects.active.back().remaining = 0.0f;
  EXPECT_EQ(effects.tunnel_vision_range(), 15.0f);
  effects.active.push_back(entry(E::TunnelVision{7}, 1.0f));  // out of range levels are ignored
  EXPECT_EQ(effects.tunnel_vision_range(), 15.0f);
}

// With the 16,666,667 ns step a bleeding pulses on ticks 60, 120 and 180, however the step is split.
TEST(TickStatusEffects, BleedingPulsesOnWholeSecondsAndEnds) {
  SimApp sim;
  const Entity e = sturdy_player(sim);
  auto& effects = sim.get<StatusEffects>(e);
  // 3.5 s leaves room for three whole-second pulses; the last half second brings none.
  ASSERT_TRUE(effects.apply(E::Bleeding{10}, 3.5f));
  // apply takes no source, so it is set on the entry afterwards. Without one the pulses would send
  // no PeriodicHit.
  effects.active[0].source = source(1);

  std::vector<int> pulse_ticks;
  int gone_at = 0;
  // The limit lies a little past the expected end at tick 210, so an effect that never ends fails
  // the test instead of hanging it.
  for (int tick = 1; tick <= 215 && gone_at == 0; ++tick) {
    const float before = sim.get<Health>(e).current;
    sim.step();
    if (sim.get<Health>(e).current != before) pulse_ticks.push_back(tick);
    for (const auto& hit : sim.drain<PeriodicHit>()) {
      EXPECT_EQ(hit.target, e);
      EXPECT_EQ(hit.damage, 10.0f);
      EXPECT_EQ(hit.source, source(1));
      EXPECT_EQ(hit.target_level, 30);
      EXPECT_FALSE(hit.killed);
    }
    if (sim.get<StatusEffects>(e).active.empty()) gone_at = tick;
  }
  // 59 steps make 983,333,353 ns and 60 make 1,000,000,020 ns, so tick 60 is the first to reach a
  // full second.
  EXPECT_EQ(pulse_ticks, (std::vector<int>{60, 120, 180}));
  EXPECT_EQ(sim.get<Health>(e).current, 970.0f);
  // 210 steps make 3,500,000,070 ns, while 209 fall short at 3,483,333,403 ns.
  EXPECT_EQ(gone_at, 210);  // 3.5 s
  EXPECT_TRUE(sim.get<StatusEffects>(e).apply(E::Bleeding{10}, 1.0f));
}

TEST(TickStatusEffects, BleedingMitigation) {
  struct Case {
    const char* name;
    std::optional<EffectSource> src;
    std::vector<std::pair<StatusEffect, float>> others;
    float want_damage;
    bool want_message;
  };
  // Percentages add up before they are applied: 20 for all, 30 for the own element and 10 arcane
  // make 60, so 10 damage becomes 4. A sum of 160 stops at 0 damage, and then no message is sent
  // even with a source. Shields take flat amounts: 10 - 3 - 4 leaves 3.
  const Case cases[] = {
      {"no source: no message", std::nullopt, {}, 10.0f, false},
      {"no source resists as element 5", std::nullopt, {{E::Resistance{5, 50}, 9}}, 5.0f, false},
      {"element 0 resists everything", source(1), {{E::Resistance{0, 20}, 9}}, 8.0f, true},
      {"other elements do not resist", source(1), {{E::Resistance{2, 50}, 9}}, 10.0f, true},
      {"all, own and arcane add up", source(1),
       {{E::Resistance{0, 20}, 9}, {E::Resistance{1, 30}, 9}, {E::ArcaneShield{10}, 9}}, 4.0f, true},
      {"never below 0", source(3), {{E::Resistance{3, 80}, 9}, {E::ArcaneShield{80}, 9}}, 0.0f, false},
      {"shields soak first to last", source(1), {{E::Shield{3}, 9}, {E::Shield{4}, 9}}, 3.0f, true},
  };
  for (const auto& c : cases) {
    SimApp sim;
    const Entity e = sturdy_player(sim);
    auto& effects = sim.get<StatusEffects>(e);
    for (const auto& [effect, duration] : c.others) ASSERT_TRUE(effects.apply(effect, duration)) << c.name;
    // Applied last, so that back() is the bleeding when its source is set.
    ASSERT_TRUE(effects.apply(E::Bleeding{10}, 2.0f));
    effects.active.back().source = c.src;
    // Stops one tick short of the first pulse, to show that the next step alone does the damage.
    sim.step(59);
    ASSERT_EQ(sim.get<Health>(e).current, 1000.0f) << c.name;
    sim.step();
    EXPECT_FLOAT_EQ(1000.0f - sim.get<Health>(e).current, c.want_damage) << c.name;
    EXPECT_EQ(sim.drain<PeriodicHit>().size(), c.want_message ? 1u : 0u) << c.name;
  }
}

TEST(TickStatusEffects, ShieldsDrainInOrderAndGoWhenSpent) {
  SimApp sim;
  const Entity e = sturdy_player(sim);
  auto& effects = sim.get<StatusEffects>(e);
  ASSERT_TRUE(effects.apply(E::Shield{6}, 9));
  ASSERT_TRUE(effects.apply(E::Shield{6}, 9));
  ASSERT_TRUE(effects.apply(E::Bleeding{10}, 1.5f));
  // The single pulse of 10 uses up the first 6 and takes 4 from the second shield, leaving 2 there
  // and the health whole. The bleeding still has about half a second to run.
  sim.step(60);
  EXPECT_EQ(sim.get<Health>(e).current, 1000.0f);
  const auto& left = sim.get<StatusEffects>(e).active;
  ASSERT_EQ(left.size(), 2u);  // the first shield is gone although time was left
  EXPECT_EQ(left[0].effect, E::Shield{2});
  EXPECT_EQ(left[1].effect.kind(), StatusEffectKind::Bleeding);
}

TEST(TickStatusEffects, PulseOnTheDeadOnlyDrainsShields) {
  SimApp sim;
  const Entity e = sturdy_player(sim);
  sim.get<Health>(e).current = 0.0f;
  // Already a ghost: death handling, which clears the effects of the newly dead, has been.
  sim.world().insert(e, Respawning{1000.0f});
  auto& effects = sim.get<StatusEffects>(e);
  ASSERT_TRUE(effects.apply(E::Shield{4}, 9));
  ASSERT_TRUE(effects.apply(E::Bleeding{3}, 1.5f));
  effects.active.back().source = source(1);
  sim.step(60);
  EXPECT_EQ(sim.get<Health>(e).current, 0.0f);
  // The pulse of 3 still comes off the shield of 4, although the target is dead.
  EXPECT_EQ(sim.get<StatusEffects>(e).active[0].effect, E::Shield{1});
  EXPECT_TRUE(sim.drain<PeriodicHit>().empty());
}

TEST(TickStatusEffects, DamageOverTimeInterruptsCastsAndResetsCombat) {
  SimApp sim;
  const Entity dotted = sturdy_player(sim);
  const Entity bled = sturdy_player(sim);
  // Without a cast request cast admission leaves the casts alone; here only the effects touch them.
  for (Entity e : {dotted, bled}) sim.world().remove<CastIntent>(e);
  for (Entity e : {dotted, bled}) sim.world().insert(e, Casting{EquippedSpell{}, 0.5f, 0});
  // Both effects start only now, since creating the second player stepped the app for the first as
  // well.
  ASSERT_TRUE(sim.get<StatusEffects>(dotted).apply(E::Dot{6}, 5));
  ASSERT_TRUE(sim.get<StatusEffects>(bled).apply(E::Bleeding{5}, 5));

  sim.step();
  // Dot strength is damage per second, applied every tick, so one step costs 6 * kDt, about 0.1.
  EXPECT_EQ(sim.get<Health>(dotted).current, 1000.0f - 6.0f * kDt);
  // The damage over time marks the cast as interrupted by setting its remaining time to -1.
  EXPECT_EQ(sim.get<Casting>(dotted).remaining, -1.0f);
  // Reset by the damage, then counted on by health regeneration later in the step.
  EXPECT_EQ(sim.get<LastCombat>(dotted).value, kDt);

  sim.step(59);  // the bleeding pulses on tick 60 and leaves the cast alone
  EXPECT_EQ(sim.get<Health>(bled).current, 995.0f);
  EXPECT_EQ(sim.get<Casting>(bled).remaining, 0.5f);
  // A bleeding pulse resets the combat timer just as the dot does, even though it spares the cast.
  EXPECT_EQ(sim.get<LastCombat>(bled).value, kDt);
  EXPECT_TRUE(sim.drain<PeriodicHit>().empty());  // no source, no message
}

TEST(TickStatusEffects, CountdownExpiresEntries) {
  SimApp sim;
  const Entity e = sturdy_player(sim);
  // 0.04 s outlasts two steps, with about 0.0067 s left, and is used up in the third.
  ASSERT_TRUE(sim.get<StatusEffects>(e).apply(E::Speed{20}, 0.04f));
  ASSERT_TRUE(sim.get<StatusEffects>(e).apply(E::Stun{}, 0.0f));
  sim.step();  // a zero-length stun is counted down in the tick it is in
  ASSERT_EQ(sim.get<StatusEffects>(e).active.size(), 1u);
  EXPECT_EQ(sim.get<StatusEffects>(e).active[0].remaining, 0.04f - kDt);
  sim.step();
  EXPECT_EQ(sim.get<StatusEffects>(e).active.size(), 1u);
  sim.step();
  EXPECT_TRUE(sim.get<StatusEffects>(e).active.empty());
}

// Admission refuses such a time; one that gets in anyway must not run for ever.
TEST(TickStatusEffects, TimeNotANumberCountsAsRunOut) {
  SimApp sim;
  const Entity e = sturdy_player(sim);
  auto& active = sim.get<StatusEffects>(e).active;
  active.push_back(entry(E::Speed{20}, kNaN));
  active.push_back(entry(E::Shield{5}, kNaN));
  // A valid entry behind the two bad ones shows that removing them neither drops nor alters their
  // neighbour.
  active.push_back(entry(E::Speed{30}, 5.0f));
  sim.step();
  const auto& left = sim.get<StatusEffects>(e).active;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].effect, E::Speed{30});
}

TEST(EnforceStun, ClearsIntentsOfTheStunnedOnly) {
  SimApp sim;
  const Entity stunned = sturdy_player(sim);
  const Entity free = sturdy_player(sim);
  ASSERT_TRUE(sim.get<StatusEffects>(stunned).apply(E::Stun{}, 0.5f));
  const MoveIntent move{Vec3(1, 0, 0), 0.5f, 0.1f, true, true, false};
  const CastIntent cast{Vec3(0, 0, -1), 2, true};
  // Three ticks are about 0.05 s, well inside the 0.5 s stun. Intents are written anew each tick,
  // as input would do, because the stun has to clear them every time.
  for (int tick = 0; tick < 3; ++tick) {
    for (Entity e : {stunned, free}) {
      sim.get<MoveIntent>(e) = move;
      sim.get<CastIntent>(e) = cast;
    }
    sim.step();
    EXPECT_EQ(sim.get<MoveIntent>(stunned), MoveIntent{});
    EXPECT_EQ(sim.get<CastIntent>(stunned), CastIntent{});
    // The free player's intents come through the step unchanged, so the clearing above is due to
    // the stun alone.
    EXPECT_EQ(sim.get<MoveIntent>(free), move);
    EXPECT_EQ(sim.get<CastIntent>(free), cast);
  }
}

TEST(ClampCapacity, PoolsReturnToTheBaseWhenCapacityEnds) {
  struct Case {
    StatusEffect capacity;
    bool health;
  };
  for (const Case& c : {Case{E::HealthCapacity{50}, true}, Case{E::PowerCapacity{50}, false}}) {
    SimApp sim;
    const Entity e = sturdy_player(sim);
    sim.get<Power>(e) = Power{100.0f, 100.0f, 0.0f};
    // Exactly two steps long: taking kDt off twice leaves 0, so the effect is still there after
    // the first step and gone after the second.
    ASSERT_TRUE(sim.get<StatusEffects>(e).apply(c.capacity, 2 * kDt));
    // Refers to the live component, so the checks after each step read the current value, while
    // base keeps a copy of the starting one.
    float& pool = c.health ? sim.get<Health>(e).current : sim.get<Power>(e).current;
    const float base = pool;
    // Fills the pool to the raised limit, 1050 for health or 150 for power, which is allowed only
    // while the capacity lasts.
    pool = base + 50.0f;
    sim.step();
    EXPECT_EQ(pool, base + 50.0f) << debug_string(c.capacity);
    sim.step();  // the capacity ends in this tick, and the pool is cut in the same tick
    EXPECT_TRUE(sim.get<StatusEffects>(e).active.empty());
    EXPECT_EQ(pool, base) << debug_string(c.capacity);
  }
}
