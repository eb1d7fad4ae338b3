// Capture channels: eligibility, when a channel starts, completes and ends, and the maps without them.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "sim/bias.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;

namespace {

// Ordered comparisons with NaN are all false, so a test such as "speed > limit" lets it through.
// The cases below put it in a wish direction, a velocity and a position, and each must block the
// channel.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A flat floor at height 0 over x and z from -30 to 30; no sites of its own.
MapDef flat_map(MapId id) {
  MapDef map;
  map.id = id;
  map.grid = test::grid_from(test::open_rows(30, 30), -30.0f, -30.0f);
  return map;
}

// Four players on a channel map; the actor (a level-1 healer of Red) stands 2.9 from Blue's Nexus at
// bias 37, the other three far from every site.
struct Channel {
  // The player count includes the actor and can be at most 4, because far holds only three
  // positions.
  explicit Channel(MapId map = MapId::VezuviroKeep, int players = 4) {
    sim.world().insert_resource(flat_map(map));
    blue_node = sim.world().spawn(BiasNode{Team::Blue, 1, 37}, Transform::from_xyz(0, 1, 0));
    actor = sim.spawn({Team::Red, ClassKind::Healer, 1, Vec3(2.9f, 1, -2.9f)});
    const Vec3 far[] = {{25, 1, 25}, {-25, 1, 25}, {25, 1, -25}};
    // i runs over 1, 2, 3 and picks teams 1, 2, 0, so the other players are spread over the teams
    // instead of sharing one.
    for (int i = 1; i < players; ++i) others.push_back(sim.spawn({kTeams[i % 3], ClassKind::Wizard, 1, far[i - 1]}));
  }
  // Call this before a step. On a channel map that step consumes the wish, so one call asks for
  // one start; a running channel needs no further call.
  void want() { sim.get<BiasIntent>(actor).request = true; }
  BiasChannel& channel() { return sim.get<BiasChannel>(actor); }
  // ReadyBias is emptied on every run, so this answers for the latest step only and has to be
  // asked after each one.
  bool ready() { return sim.res<ReadyBias>().ready.contains(actor); }
  // Ticks (counted from 1) on which the actor's channel completed.
  std::vector<int> completions(int ticks) {
    // Ticks count from this call, not from the start of the channel or the world.
    std::vector<int> out;
    for (int t = 1; t <= ticks; ++t) {
      sim.step();
      if (ready()) out.push_back(t);
    }
    return out;
  }

  SimApp sim;
  Entity blue_node, actor;
  std::vector<Entity> others;
};

}  // namespace

// The starting tick already takes off one step, so 180 - t ticks remain after tick t and the first
// cycle ends on tick 180. The next begins without a new wish and ends on 360; a third would need
// tick 540. The second completion also depends on the roll at 180 leaving the Nexus above 0, since
// a fallen hostile Nexus ends the channel.
TEST(CaptureChannel, CompletesOnTick180AndEvery180WhileTheActorStays) {
  Channel c;
  c.want();
  c.sim.step();
  EXPECT_FALSE(c.sim.get<BiasIntent>(c.actor).request) << "the wish is consumed on a channel map";
  const BiasChannel started = c.channel();
  ASSERT_EQ(started.target, BiasTarget(BiasTarget::Nexus{1, Team::Blue}));
  EXPECT_EQ(started.team, Team::Red);
  EXPECT_EQ(started.anchor, Vec3(2.9f, 1, -2.9f));
  EXPECT_EQ(started.remaining_ns, bias::kChannelCycleNs - engine::app::kFixedStepNs) << "counts down from its first tick";
  // Ticks 2 to 400; the first tick is already behind us.
  std::vector<int> done;
  for (int t = 2; t <= 400; ++t) {
    c.sim.step();
    if (c.ready()) done.push_back(t);
  }
  EXPECT_EQ(done, (std::vector<int>{180, 360}));
  EXPECT_EQ(c.sim.res<ReadyBias>().ready.size(), 0u) << "emptied on every run";
}

TEST(CaptureChannel, NeedsFourPlayersDeadOrAlive) {
  Channel three(MapId::VezuviroKeep, 3);
  three.want();
  three.sim.step();
  EXPECT_TRUE(three.channel().is_idle());

  Channel four;
  // Both signs of death are set, no health and a respawn under way, so neither may drop a player
  // from the count.
  four.sim.get<Health>(four.others[0]).current = 0.0f;  // a dead player still counts
  four.sim.world().insert(four.others[0], Respawning{100.0f});
  four.want();
  four.sim.step();
  ASSERT_FALSE(four.channel().is_idle());
  // Unlike death, despawning lowers the count from 4 to 3. The count is therefore checked while a
  // channel runs, not only at its start.
  four.sim.world().despawn(four.others[1]);
  four.sim.step();
  EXPECT_TRUE(four.channel().is_idle()) << "a channel in progress resets when players drop below four";
}

// Reach is tested per axis on the actor's position minus the Nexus's, which must be at least -3
// and below 3. The area is a square: 2.9 on both axes is about 4.1 in a straight line and still
// starts. With the Nexus at 0 the offsets of 3 are exact floats, so rounding cannot blur the edge.
TEST(CaptureChannel, ReachIncludesMinusThreeAndExcludesThree) {
  struct Case {
    const char* name;
    Vec3 at;
    bool starts;
  };
  const Case cases[] = {
      {"2.9 on x and z", {2.9f, 1, 2.9f}, true},
      {"x exactly 3.0 more than the Nexus", {3.0f, 1, 0}, false},
      {"x exactly 3.0 less than the Nexus", {-3.0f, 1, 0}, true},
      {"z exactly 3.0 more", {0, 1, 3.0f}, false},
      {"z exactly 3.0 less", {0, 1, -3.0f}, true},
  };
  for (const Case& k : cases) {
    Channel c;
    c.sim.get<Transform>(c.actor).translation = k.at;
    c.want();
    c.sim.step();
    EXPECT_EQ(!c.channel().is_idle(), k.starts) << k.name;
  }
}

// Each condition is tried twice in fresh worlds: set before the wish, where it must prevent a
// start, and set during a channel, where it must end it.
TEST(CaptureChannel, EndsOrNeverStartsWhileTheActorCannotChannel) {
  using Setup = std::function<void(Channel&)>;
  struct Case {
    const char* name;
    Setup apply;
    bool blocks_start = true;
  };
  const Case cases[] = {
      {"jumping", [](Channel& c) { c.sim.get<MoveIntent>(c.actor).jump = true; }},
      {"a wish direction that is not a number",
       [](Channel& c) { c.sim.get<MoveIntent>(c.actor).wish_dir = Vec3(kNaN, 0, 0); }},
      {"falling", [](Channel& c) { c.sim.get<Velocity>(c.actor).value = Vec3(0, -0.5f, 0); }},
      {"a velocity that is not a number", [](Channel& c) { c.sim.get<Velocity>(c.actor).value = Vec3(kNaN, 0, 0); }},
      {"casting", [](Channel& c) { c.sim.world().insert(c.actor, Casting{EquippedSpell{}, 1.0f, 0}); }},
      {"stunned", [](Channel& c) { c.sim.get<StatusEffects>(c.actor).apply(StatusEffect::Stun{}, 2.0f); }},
      {"dead", [](Channel& c) { c.sim.get<Health>(c.actor).current = 0.0f; }},
      {"respawning", [](Channel& c) { c.sim.world().insert(c.actor, Respawning{3.0f}); }},
      {"feet 3 above the floor", [](Channel& c) { c.sim.get<Transform>(c.actor).translation.y = 4.0f; }},
      {"a position that is not a number", [](Channel& c) { c.sim.get<Transform>(c.actor).translation.x = kNaN; }},
      {"off the grid", [](Channel& c) { c.sim.res<MapDef>().grid.reset(); }},
      {"the match has ended", [](Channel& c) { c.sim.res<MatchState>().phase = MatchPhase::Ended{Team::Blue}; }},
      // Cancelling is a one-off: it only ends a running channel.
      {"cancelled", [](Channel& c) { bias::cancel_now(c.sim.world(), c.actor); }, false},
  };
  for (const Case& k : cases) {
    if (k.blocks_start) {
      Channel never;
      k.apply(never);
      never.want();
      never.sim.step();
      EXPECT_TRUE(never.channel().is_idle()) << k.name << ": started";
    }

    Channel ends;
    ends.want();
    // 100 ticks is well inside the 180 of a cycle, so the condition strikes a channel that is
    // under way and has not completed.
    ends.sim.step(100);
    ASSERT_FALSE(ends.channel().is_idle()) << k.name;
    k.apply(ends);
    ends.sim.step();
    // Comparing with a default value is stricter than is_idle(): target, team, anchor and
    // remaining time must all be cleared.
    EXPECT_EQ(ends.channel(), BiasChannel{}) << k.name << ": still running";
    // A channel that kept counting would have 79 ticks left here, and one that restarted by itself
    // would need up to 180. 200 ticks catch both.
    EXPECT_TRUE(ends.completions(200).empty()) << k.name << ": a reset channel must not complete";
  }
}

// The wish is not renewed here, so a channel that ends stays ended. Yellow is as hostile to Blue's
// Nexus as Red is, so the team change ends the channel because the stored team no longer matches
// the actor's, not because the target stopped qualifying.
TEST(CaptureChannel, EndsWhenTheTargetOrTheTeamNoLongerQualifies) {
  using Setup = std::function<void(Channel&)>;
  struct Case {
    const char* name;
    Setup apply;
  };
  const Case cases[] = {
      {"the Nexus has fallen", [](Channel& c) { c.sim.get<BiasNode>(c.blue_node).bias = 0; }},
      {"walked out of reach", [](Channel& c) { c.sim.get<Transform>(c.actor).translation.x = 3.0f; }},
      {"the Nexus is gone", [](Channel& c) { c.sim.world().despawn(c.blue_node); }},
      {"the actor changed team", [](Channel& c) { c.sim.get<Team>(c.actor) = Team::Yellow; }},
  };
  for (const Case& k : cases) {
    Channel c;
    c.want();
    c.sim.step();
    ASSERT_FALSE(c.channel().is_idle()) << k.name;
    k.apply(c);
    c.sim.step();
    EXPECT_TRUE(c.channel().is_idle()) << k.name;
  }

  // Moving within reach keeps the channel and its anchor.
  Channel c;
  c.want();
  c.sim.step();
  // The actor crosses more than 5 units on each axis but stays within reach of the Nexus, which is
  // what counts; distance from the anchor does not.
  c.sim.get<Transform>(c.actor).translation = Vec3(-2.5f, 1, 2.5f);
  c.sim.step();
  EXPECT_EQ(c.channel().anchor, Vec3(2.9f, 1, -2.9f));
  EXPECT_EQ(c.channel().remaining_ns, bias::kChannelCycleNs - 2 * engine::app::kFixedStepNs);
}

// Calls the rule directly, without a world. A hostile Nexus qualifies while its bias is above 0
// and an own one while below 100, so an own fallen Nexus can be raised again. A pool is refused
// only when the actor's team already holds it at 100.
TEST(CaptureChannel, Eligibility) {
  const Vec3 here(0, 1, 0);
  struct Case {
    const char* name;
    BiasTarget target;
    BiasNode node;
    Pool pool;
    bool eligible;
  };
  // The values are strength, id, bias and owner; no owner means neutral.
  const Pool neutral{11, 4, 0, std::nullopt};
  const BiasNode blue{Team::Blue, 1, 37};
  const Case cases[] = {
      {"hostile Nexus standing", BiasTarget::Nexus{1, Team::Blue}, blue, neutral, true},
      {"hostile Nexus fallen", BiasTarget::Nexus{1, Team::Blue}, {Team::Blue, 1, 0}, neutral, false},
      {"own Nexus full", BiasTarget::Nexus{0, Team::Red}, {Team::Red, 0, 100}, neutral, false},
      {"own Nexus fallen", BiasTarget::Nexus{0, Team::Red}, {Team::Red, 0, 0}, neutral, true},
      {"a Nexus of that team with another id", BiasTarget::Nexus{2, Team::Blue}, blue, neutral, false},
      {"a Nexus of that id and another team", BiasTarget::Nexus{1, Team::Yellow}, blue, neutral, false},
      {"neutral pool", BiasTarget::Earthnode{4}, blue, neutral, true},
      {"own pool at 99", BiasTarget::Earthnode{4}, blue, {11, 4, 99, Team::Red}, true},
      {"own pool full", BiasTarget::Earthnode{4}, blue, {11, 4, 100, Team::Red}, false},
      {"a hostile pool full", BiasTarget::Earthnode{4}, blue, {11, 4, 100, Team::Blue}, true},
      {"no pool of that id", BiasTarget::Earthnode{5}, blue, neutral, false},
  };
  for (const Case& k : cases) {
    // Each row supplies one Nexus and one pool at the same spot, well within both reaches, so only
    // the target's ids and the state decide.
    const bias::NodeAt nodes[] = {{k.node, here}};
    const bias::PoolAt pools[] = {{k.pool, here}};
    EXPECT_EQ(bias::eligible(k.target, Team::Red, nodes, pools, 0.5f, -0.5f), k.eligible) << k.name;
  }
  // Pool reach is 2, half-open like the Nexus's.
  const bias::PoolAt pool[] = {{neutral, here}};
  // z stays 0, so x alone decides: -2.0 is the last value inside on one side, 2.0 the first
  // outside on the other.
  for (auto [x, in] : {std::pair{-2.0f, true}, {1.99f, true}, {2.0f, false}, {-2.01f, false}})
    EXPECT_EQ(bias::eligible(BiasTarget::Earthnode{4}, Team::Red, {}, pool, x, 0.0f), in) << "x " << x;
}

TEST(CaptureChannel, PicksTheNearestNexusThenTheLowerIdAndNexusBeforePool) {
  // Equal distances: the lower id wins.
  Channel tie;
  tie.sim.get<Transform>(tie.actor).translation = Vec3(0, 1, 0);
  tie.sim.get<Transform>(tie.blue_node).translation = Vec3(1, 1, 0);
  tie.sim.world().spawn(BiasNode{Team::Yellow, 2, 50}, Transform::from_xyz(-1, 1, 0));
  // All three Nexuses are 1 away. The lowest id is spawned last, so a search that kept the first
  // one spawned would pick id 1 and fail.
  tie.sim.world().spawn(BiasNode{Team::Yellow, 0, 50}, Transform::from_xyz(0, 1, 1));
  tie.want();
  tie.sim.step();
  EXPECT_EQ(tie.channel().target, BiasTarget(BiasTarget::Nexus{0, Team::Yellow}));

  // The nearer wins whatever its id.
  Channel near;
  // Blue's Nexus at 0 is 0.5 away and Yellow's at -1 is 1.5 away, so distance has to outrank
  // Yellow's lower id.
  near.sim.get<Transform>(near.actor).translation = Vec3(0.5f, 1, 0);
  near.sim.world().spawn(BiasNode{Team::Yellow, 0, 50}, Transform::from_xyz(-1, 1, 0));
  near.want();
  near.sim.step();
  EXPECT_EQ(near.channel().target, BiasTarget(BiasTarget::Nexus{1, Team::Blue}));

  // A pool right under the actor loses to a Nexus in reach.
  Channel pool;
  // The pool is at distance 0 and eligible, so the result shows that distances are never compared
  // between a pool and a Nexus.
  pool.sim.world().spawn(Pool{11, 7, 0, std::nullopt}, Transform::from_xyz(2.9f, 1, -2.9f));
  pool.want();
  pool.sim.step();
  EXPECT_EQ(pool.channel().target, BiasTarget(BiasTarget::Nexus{1, Team::Blue}));

  // With no Nexus eligible, the nearest pool; the lower id on a tie.
  Channel pools;
  // A hostile Nexus at 0 is not eligible although the actor stands on it, which leaves the choice
  // to the pools.
  pools.sim.get<BiasNode>(pools.blue_node).bias = 0;
  pools.sim.get<Transform>(pools.actor).translation = Vec3(0, 1, 0);
  pools.sim.world().spawn(Pool{11, 8, 0, std::nullopt}, Transform::from_xyz(1, 1, 0));
  pools.sim.world().spawn(Pool{11, 6, 0, std::nullopt}, Transform::from_xyz(-1, 1, 0));
  pools.want();
  pools.sim.step();
  EXPECT_EQ(pools.channel().target, BiasTarget(BiasTarget::Earthnode{6}));
}

TEST(CaptureChannel, StartingRemovesEveryShadow) {
  Channel c;
  auto& effects = c.sim.get<StatusEffects>(c.actor);
  // Asserted because an effect that was never applied would make the later check for its removal
  // pass for nothing.
  ASSERT_TRUE(effects.apply(StatusEffect::Shadow{2}, 10.0f));
  ASSERT_TRUE(effects.apply(StatusEffect::Dot{1}, 10.0f));
  c.sim.step();
  EXPECT_TRUE(c.sim.get<StatusEffects>(c.actor).has(StatusEffectKind::Shadow)) << "no channel, no change";
  c.want();
  c.sim.step();
  ASSERT_FALSE(c.channel().is_idle());
  EXPECT_FALSE(c.sim.get<StatusEffects>(c.actor).has(StatusEffectKind::Shadow));
  // Only Shadow is removed; other effects must outlive the start.
  EXPECT_TRUE(c.sim.get<StatusEffects>(c.actor).has(StatusEffectKind::Dot));
}

TEST(CaptureChannel, MapsWithoutChannelsLeaveTheWishAlone) {
  for (MapId id : {MapId::DemoArena, MapId::DuelArena}) {
    Channel c(id);
    // 200 ticks exceed a full cycle, so a channel counting unseen would complete within the loop.
    // The wish is set before each step and read after it, so a step that consumed it would show at
    // once.
    for (int i = 0; i < 200; ++i) {
      c.want();
      c.sim.step();
      ASSERT_TRUE(c.sim.get<BiasIntent>(c.actor).request) << map_id_name(id);
      ASSERT_TRUE(c.channel().is_idle()) << map_id_name(id);
    }
    EXPECT_TRUE(c.sim.res<ReadyBias>().ready.empty());
  }
  for (MapId id : {MapId::VadarovoTemple, MapId::RorivuzeziRuins, MapId::DiderGlacier, MapId::VezuviroKeepLab}) {
    Channel c(id);
    c.want();
    c.sim.step();
    EXPECT_FALSE(c.channel().is_idle()) << map_id_name(id);
  }
}

TEST(CaptureChannel, AnActorWithoutAChannelGetsOne) {
  Channel c;
  // Actors may lack the component, so the channel code has to add it when a channel starts and
  // count that tick as usual.
  c.sim.world().remove<BiasChannel>(c.actor);
  c.sim.step();
  EXPECT_FALSE(c.sim.world().has<BiasChannel>(c.actor)) << "nothing to store while idle";
  c.want();
  c.sim.step();
  // Asserted first because channel() on the next line needs the component to exist.
  ASSERT_TRUE(c.sim.world().has<BiasChannel>(c.actor));
  EXPECT_EQ(c.channel().remaining_ns, bias::kChannelCycleNs - engine::app::kFixedStepNs);
}

TEST(CaptureChannel, CancelNowTouchesOnlyARunningChannel) {
  // A bare world runs no systems, so every change seen below comes from cancel_now.
  engine::ecs::World world;
  const Entity running = world.spawn(BiasChannel{BiasTarget::Earthnode{3}, Team::Red, Vec3(1, 2, 3), 5});
  const Entity idle = world.spawn(BiasChannel{});
  const Entity bare = world.spawn(Health{});
  const Entity gone = world.spawn(BiasChannel{BiasTarget::Earthnode{3}, Team::Red, Vec3(1, 2, 3), 5});
  world.despawn(gone);
  // Moves the change tick on, so that writes from here on are newer than before - 1 while the
  // spawns above are not. Both change checks below rest on this.
  const auto before = world.increment_change_tick();
  // The list includes an entity without the component, a despawned one and the placeholder;
  // cancel_now must accept them all and do nothing.
  for (Entity e : {running, idle, bare, gone, Entity::PLACEHOLDER}) bias::cancel_now(world, e);
  EXPECT_EQ(*world.get<BiasChannel>(running), BiasChannel{});
  EXPECT_TRUE(world.component_ticks<BiasChannel>(running)->is_changed(before - 1));
  EXPECT_FALSE(world.component_ticks<BiasChannel>(idle)->is_changed(before - 1)) << "an idle channel is not marked";
  EXPECT_FALSE(world.has<BiasChannel>(bare));
}

TEST(CaptureChannel, IdleTeamTravelsAsByteThree) {
  EXPECT_EQ(team_byte(std::nullopt), 3);
  // Since each team survives the round trip, no team can share a byte with the values that read
  // back as none.
  for (Team t : kTeams) EXPECT_EQ(team_from_byte(team_byte(t)), t);
  for (std::uint8_t b : {3, 4, 255}) EXPECT_EQ(team_from_byte(b), std::nullopt);
}

// Within a tick the channels must be advanced before the rolls are made. In the opposite order the
// rolls would find the completion one tick late, on 181.
TEST(CaptureChannel, ACompletedChannelRollsInTheSameTick) {
  Channel c;
  c.want();
  std::vector<int> rolled;
  for (int t = 1; t <= 400; ++t) {
    c.sim.step();
    // Draining removes the messages, so each outcome is recorded once, under the tick that sent
    // it. A failed roll sends one too, so the draw need not be pinned.
    for (const BiasOutcome& o : c.sim.drain<BiasOutcome>()) {
      EXPECT_EQ(o.actor, c.actor);
      rolled.push_back(t);
    }
    // A fallen Nexus ends the channel, so no further roll can come.
    if (c.sim.get<BiasNode>(c.blue_node).bias == 0) break;
  }
  ASSERT_FALSE(rolled.empty());
  EXPECT_EQ(rolled.front(), 180);
  // The second roll exists only if the first left the Nexus standing, so its tick is checked only
  // when there is one.
  if (rolled.size() > 1) {
    EXPECT_EQ(rolled[1], 360);
  }
}
