// bot_think as a system: passive and dead bots, map changes, the replan budget, speeds, running and
// the capture pacing of each difficulty.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "sim/bots/objectives.hpp"
#include "sim/bots/spawn.hpp"
#include "sim/bots/think.hpp"
#include "sim/bots/tuning.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::bots;
using brindlemar::sim::testing::SimApp;
namespace fixtures = brindlemar::sim::test;

namespace {

// A 16 by 16 open grid arena (tag 1) with the red node at (5, 1, 5) and the blue one at (27, 1, 27).
MapDef grid_arena() {
  MapDef def;
  def.id = MapId::VezuviroKeep;
  def.grid = fixtures::grid_from(fixtures::open_rows(16, 16));
  // The nodes run red, blue, yellow, and the position in the list is the id that capture rolls
  // name, so yellow's node is 2.
  def.nodes = {Vec3(5, 1, 5), Vec3(27, 1, 27), Vec3(5, 1, 27)};
  def.spawns = {Vec3(3, 1, 3), Vec3(29, 1, 29), Vec3(3, 1, 29)};
  return def;
}

struct Match {
  SimApp sim;
  explicit Match(std::optional<MapDef> map = std::nullopt, Difficulty d = Difficulty::Hard) {
    sim.world().insert_resource(d);
    if (map) sim.world().insert_resource(std::move(*map));
    // The map goes in first because the nodes are spawned from the MapDef resource. Pools are left
    // to the test that needs them.
    sim.with_commands([&](engine::ecs::Commands& c) { return spawn_team_nodes(c, sim.res<MapDef>()); });
    // Captures on a grid arena need four players: passive team mates in a far corner make up the
    // number without entering any test's play.
    if (map_is_grid()) {
      for (int i = 0; i < 3; ++i) bot(Team::Red, Vec3(31, 1, 1), true);
    }
  }
  bool map_is_grid() {
    return sim.world().contains_resource<MapDef>() && is_channel_map(sim.world().resource<MapDef>().id);
  }
  Entity bot(Team team, Vec3 at, bool passive = false) {
    return sim.with_commands([&](engine::ecs::Commands& c) {
      return spawn_bot(c, BotSpawn{PlayerSpawn{.team = team, .position = at}, false, passive}).id();
    });
  }
  template <class C>
  C& get(Entity e) {
    return sim.get<C>(e);
  }
};

// The same world, stepping bot_think alone, so the other rules of the step do not act on what it
// wrote.
struct Thinking : Match {
  // One System is kept for all steps because its Local ThinkState lives in it: objective records,
  // the route graph and cached shot grades would be lost if it were made anew each time.
  std::unique_ptr<engine::ecs::System> think = engine::ecs::make_system(bot_think);
  explicit Thinking(std::optional<MapDef> map = std::nullopt, Difficulty d = Difficulty::Hard) : Match(map, d) {
    // Nothing in step() advances the clock, so it is advanced once here and the steps that follow
    // all read the same delta of one fixed step.
    sim.res<engine::app::Time<engine::app::Fixed>>().advance_by(engine::app::kFixedStepNs);
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      engine::ecs::run_system_once(sim.world(), *think);
      sim.world().flush();
    }
  }
};

}  // namespace

// The intents start with non-default values, so a field that is not reset shows up. Unlike a dead
// bot, a passive one loses its yaw and aim too; an enemy 4 away gives it a reason to fire.
TEST(BotThink, PassiveBotsWriteEmptyIntents) {
  Thinking m;
  const Entity passive = m.bot(Team::Red, Vec3(0, 1, 0), true);
  m.bot(Team::Blue, Vec3(0, 1, -4));
  m.get<MoveIntent>(passive) = MoveIntent{Vec3(1, 0, 0), 2.0f, 0.5f, true, true, true};
  m.get<CastIntent>(passive) = CastIntent{Vec3(0, 0, -1), 3, true};
  m.get<BiasIntent>(passive).request = true;
  for (int i = 0; i < 3; ++i) {
    if (i == 2) m.sim.world().insert_resource(grid_arena());
    m.step();
    EXPECT_EQ(m.get<MoveIntent>(passive), MoveIntent{}) << i;
    EXPECT_EQ(m.get<CastIntent>(passive), CastIntent{}) << i;
    EXPECT_FALSE(m.get<BiasIntent>(passive).request) << i;
  }
}

TEST(BotThink, DeadButNotYetRespawningStops) {
  Thinking m;
  const Entity bot = m.bot(Team::Red, Vec3(0, 1, 0));
  m.get<Health>(bot).current = 0.0f;
  m.get<MoveIntent>(bot) = MoveIntent{Vec3(1, 0, 0), 2.0f, 0.5f, true, true, true};
  m.get<CastIntent>(bot) = CastIntent{Vec3(0, 0, -1), 3, true};
  m.get<BiasIntent>(bot).request = true;
  m.step();
  // Movement and fire stop, but the 2.0, the 0.5, the aim and slot 3 survive: a dead bot keeps
  // looking where it looked.
  EXPECT_EQ(m.get<MoveIntent>(bot), (MoveIntent{Vec3(0.0f), 2.0f, 0.5f, false, false, false}));
  EXPECT_EQ(m.get<CastIntent>(bot), (CastIntent{Vec3(0, 0, -1), 3, false}));
  EXPECT_FALSE(m.get<BiasIntent>(bot).request);
}

TEST(BotThink, TheReplanBudgetIsShared) {
  // Three never-planned bots: the first two in query order get a route, the third stands.
  Match m(grid_arena());
  m.sim.step();  // the arena settles
  std::vector<Entity> bots;
  // Added after the settling tick so that all three start unplanned on a map that no longer counts
  // as changed. The passive team mates are skipped before steering and use up no budget.
  for (int i = 0; i < 3; ++i) bots.push_back(m.bot(Team::Red, Vec3(7.0f + 2.0f * static_cast<float>(i), 1, 9)));
  m.sim.step();
  EXPECT_NE(m.get<BotNav>(bots[0]), BotNav{});
  EXPECT_NE(m.get<BotNav>(bots[1]), BotNav{});
  EXPECT_EQ(m.get<BotNav>(bots[2]), BotNav{});
  EXPECT_EQ(m.get<MoveIntent>(bots[2]).wish_dir, Vec3(0.0f));
  EXPECT_FALSE(m.get<MoveIntent>(bots[2]).run);
  EXPECT_TRUE(m.get<MoveIntent>(bots[0]).run) << "a moving bot runs";
  // The budget is refilled each tick. The first two still hold their routes, so the third gets its
  // turn.
  m.sim.step();
  EXPECT_NE(m.get<BotNav>(bots[2]), BotNav{});
}

TEST(BotThink, AMapChangeMakesEveryBotPlanAfresh) {
  Match m(grid_arena());
  const Entity living = m.bot(Team::Red, Vec3(7, 1, 9));
  const Entity dead = m.bot(Team::Red, Vec3(9, 1, 9));
  m.sim.step(3);
  // Five seconds keep it dead through the step below. Its timer is then set to 0.5 so that the
  // reset to 0 can be seen.
  m.sim.world().insert(dead, Respawning{5.0f});
  m.get<Health>(dead).current = 0.0f;
  m.get<BotNav>(dead).replan_timer = 0.5f;
  const float before = m.get<BotNav>(living).replan_timer;
  ASSERT_LT(before, 1.0f);
  // The contents are the same; inserting the resource is what marks it as changed.
  m.sim.world().insert_resource(grid_arena());
  m.sim.step();
  EXPECT_EQ(m.get<BotNav>(living).replan_timer, 1.0f) << "planned again this tick";
  EXPECT_EQ(m.get<BotNav>(dead).replan_timer, 0.0f);
}

// Slows multiply and scale lift, acceleration and speeds alike: 0.5 * 0.5 = 1/4. Of several speed
// bonuses just the largest counts, so 50 and 20 give a factor of 1.5, and acceleration stays as it
// was. A levitation replaces the base lift: 8 * 1.5 = 12. Running is walking times 192 / 110
// throughout.
TEST(BotThink, MoverSpeeds) {
  const MoveConfig config;
  StatusEffects two_slows;
  two_slows.active = {ActiveEffect{StatusEffect::Slow{0.5f}, 3}, ActiveEffect{StatusEffect::Slow{0.5f}, 3}};
  StatusEffects fast;
  fast.active = {ActiveEffect{StatusEffect::Speed{50}, 3}, ActiveEffect{StatusEffect::Speed{20}, 3},
                 ActiveEffect{StatusEffect::Levitate{8}, 3}};
  StatusEffects odd;
  // The 2.0 is cut to 1 and so changes nothing, the second slow has no time left, and the negative
  // levitation falls back to the base lift of 5.46875.
  odd.active = {ActiveEffect{StatusEffect::Slow{2.0f}, 3}, ActiveEffect{StatusEffect::Slow{0.5f}, 0},
                ActiveEffect{StatusEffect::Levitate{-1}, 3}};
  const float walk = config.speed;
  struct Case {
    const char* name;
    const StatusEffects* effects;
    MoverSpeeds want;
  };
  const Case cases[] = {
      {"no effects", nullptr, {5.46875f, 7.8125f, walk, walk * 192.0f / 110.0f}},
      {"two slows of 0.5", &two_slows, {5.46875f / 4, 7.8125f / 4, walk / 4, walk / 4 * 192.0f / 110.0f}},
      {"the largest speed bonus and a levitation", &fast, {8 * 1.5f, 7.8125f, walk * 1.5f, walk * 1.5f * 192.0f / 110.0f}},
      {"a slow above 1 clamps, expired and bad entries count for nothing", &odd,
       {5.46875f, 7.8125f, walk, walk * 192.0f / 110.0f}},
  };
  for (const Case& c : cases) {
    const MoverSpeeds got = mover_speeds(config, c.effects);
    EXPECT_FLOAT_EQ(got.lift, c.want.lift) << c.name;
    EXPECT_FLOAT_EQ(got.ground_acceleration, c.want.ground_acceleration) << c.name;
    EXPECT_FLOAT_EQ(got.walk, c.want.walk) << c.name;
    EXPECT_FLOAT_EQ(got.run, c.want.run) << c.name;
  }
  EXPECT_TRUE(team_plays(nullptr, Team::Yellow)) << "without ActiveTeams all three teams play";
}

TEST(BotThink, CapturePacing) {
  // A bot standing at the blue node (an enemy node for red) wants to bias every tick.
  struct Case {
    const char* name;
    bool grid;
    Difficulty difficulty;
    int presses;  // in 300 ticks (5 s)
  };
  const Case cases[] = {
      {"hard holds it every tick", false, Difficulty::Hard, 300},
      {"very easy on the flat arena: once every 2.2 s", false, Difficulty::VeryEasy, 3},
      {"medium on the flat arena: once every 1.25 s", false, Difficulty::Medium, 4},
      {"very easy on a grid arena with an idle channel: every tick", true, Difficulty::VeryEasy, 300},
  };
  for (const Case& c : cases) {
    Thinking m(c.grid ? std::optional(grid_arena()) : std::nullopt, c.difficulty);
    const Vec3 blue_node = m.sim.res<MapDef>().nodes[1];
    const Entity bot = m.bot(Team::Red, blue_node + Vec3(0.5f, 0, 0.5f));
    int presses = 0;
    for (int i = 0; i < 300; ++i) {
      m.step();
      presses += m.get<BiasIntent>(bot).request ? 1 : 0;
    }
    EXPECT_EQ(presses, c.presses) << c.name;
  }

  // A fresh channel on a grid arena is dropped and biasing waits 3 * (pace - 1) seconds.
  struct Pace {
    Difficulty difficulty;
    float wait;
    bool reset;
  };
  for (const Pace p : {Pace{Difficulty::VeryEasy, 3.6f, true}, Pace{Difficulty::Easy, 1.8f, true},
                       Pace{Difficulty::Medium, 0.75f, true}, Pace{Difficulty::Hard, 0.0f, false}}) {
    Thinking m(grid_arena(), p.difficulty);
    const Vec3 blue_node = m.sim.res<MapDef>().nodes[1];
    const Entity bot = m.bot(Team::Red, blue_node);
    m.step();
    BiasChannel& channel = m.get<BiasChannel>(bot);
    channel.target = BiasTarget::Nexus{1, Team::Blue};
    // Must equal the value that bot_think takes for a channel just begun; a nanosecond less and
    // the channel would be left alone.
    channel.remaining_ns = 3'000'000'000ull;
    m.step();
    EXPECT_EQ(m.get<BiasChannel>(bot).is_idle(), p.reset) << p.difficulty.value;
    // The countdown comes before the new wait is set, so the whole wait is still there after the
    // step: 3 * (2.2 - 1) = 3.6 for very easy. Hard's pace is not above 1, so it keeps both its
    // channel and its request.
    EXPECT_NEAR(m.get<BotBiasPacing>(bot).remaining, p.wait, 1e-6f) << p.difficulty.value;
    EXPECT_EQ(m.get<BiasIntent>(bot).request, !p.reset) << p.difficulty.value;
  }
}

TEST(BotThink, CaptureRollsMoveTheObjective) {
  // Red bot at (9, 1, 9): a neutral pool at (9, 1, 13) is nearer than any enemy node, until its own
  // successful pool roll commits it to the nearest enemy node (yellow's); its own successful roll
  // there frees it again.
  MapDef def = grid_arena();
  def.pools = {PoolSite{Vec3(9, 1, 13), 100, 4}};
  Thinking m(def);
  m.sim.with_commands([&](engine::ecs::Commands& c) { return spawn_map_pools(c, m.sim.res<MapDef>()); });
  const Vec3 at(9, 1, 9);
  const Entity bot = m.bot(Team::Red, at);
  struct Step {
    const char* name;
    std::function<void(engine::ecs::World&)> rolls;
    Vec3 goal;
  };
  // The steps run on one world and build on each other: a commitment lives on in bot_think's state
  // until a roll ends it, so their order matters.
  const Step steps[] = {
      {"the pool first", [](engine::ecs::World&) {}, Vec3(9, 1, 13)},
      {"another player's roll changes nothing",
       [](engine::ecs::World& w) { w.messages<PoolBiasOutcome>()->write(PoolBiasOutcome{Entity{999, 0}, 4, 9, 9}); },
       Vec3(9, 1, 13)},
      {"a failed roll changes nothing",
       [&](engine::ecs::World& w) { w.messages<PoolBiasOutcome>()->write(PoolBiasOutcome{bot, 4, 0, 0}); },
       Vec3(9, 1, 13)},
      {"its own success commits it to the node",
       [&](engine::ecs::World& w) {
         w.messages<PoolBiasOutcome>()->write(PoolBiasOutcome{bot, 4, 9, 9, Team::Red, true});
       },
       Vec3(5, 1, 27)},
      {"a roll on another node keeps it",
       [&](engine::ecs::World& w) { w.messages<BiasOutcome>()->write(BiasOutcome{bot, 1, 5, 95, true, true}); },
       Vec3(5, 1, 27)},
      {"a roll on the node frees it: the pool again",
       [&](engine::ecs::World& w) { w.messages<BiasOutcome>()->write(BiasOutcome{bot, 2, 5, 95, true, true}); },
       Vec3(9, 1, 13)},
  };
  for (const Step& s : steps) {
    s.rolls(m.sim.world());
    m.get<Transform>(bot).translation = at;
    // A zero timer forces a new plan, so that the goal shows this step's choice and not an older
    // one.
    m.get<BotNav>(bot).replan_timer = 0.0f;
    m.step();
    EXPECT_EQ(m.get<BotNav>(bot).goal, s.goal) << s.name;
  }
}
