// The bot plugin: its resources, the order of its four systems in the fixed step and when they run.
#include <gtest/gtest.h>

#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/ghost.hpp"
#include "sim/bots/spawn.hpp"
#include "sim/bots/think.hpp"
#include "sim/movement.hpp"
#include "sim/sets.hpp"
#include "sim/tests/sim_app.hpp"
#include "sim/walls.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using engine::app::App;
using engine::app::FixedUpdate;
using engine::app::Label;
using engine::app::to_label;
using engine::ecs::Entity;

namespace {

void anchor() {}
void probe() {}

// True when `first` is forced to run before `second`: a probe after the second and before the first
// closes a cycle.
bool forced_before(const Label& first, const Label& second) {
  App app;
  app.add_plugins(SimPlugin{});
  for (const Label& l : {first, second})
    if (l.kind == Label::Kind::Set) app.add_systems(FixedUpdate, engine::app::system(anchor).in_set(l));
  app.add_systems(FixedUpdate, engine::app::system(probe).after(second).before(first));
  return !app.schedule(FixedUpdate).find_cycle().empty();
}

}  // namespace

TEST(BotPlugin, StepOrder) {
  struct Order {
    Label first, second;
  };
  const Order orders[] = {
      {to_label(bots::update_duel_home_defense), to_label(bots::update_duel_cover)},
      {to_label(bots::update_duel_home_defense), to_label(bots::bot_think)},
      {to_label(bots::update_duel_cover), to_label(bots::bot_think)},
      {to_label(bots::bot_think), to_label(bots::ghost_return)},
      {to_label(WallsForAi{}), to_label(bots::update_duel_cover)},
      {to_label(WallsForAi{}), to_label(bots::bot_think)},
      {to_label(WallsForAi{}), to_label(bots::ghost_return)},
      // Intents are consumed in the same step.
      {to_label(bots::ghost_return), to_label(movement::apply_move_intent)},
      {to_label(bots::bot_think), to_label(CastSpells{})},
  };
  for (const auto& o : orders)
    EXPECT_TRUE(forced_before(o.first, o.second)) << o.first.name << " before " << o.second.name;
  // Home defence has no edge to the wall refresh.
  EXPECT_FALSE(forced_before(to_label(WallsForAi{}), to_label(bots::update_duel_home_defense)));
  EXPECT_FALSE(forced_before(to_label(bots::update_duel_home_defense), to_label(WallsForAi{})));

  for (const Label& system : {to_label(bots::update_duel_home_defense), to_label(bots::update_duel_cover),
                              to_label(bots::bot_think), to_label(bots::ghost_return)}) {
    EXPECT_TRUE(forced_before(system, to_label(SimSet::Ai)) && forced_before(to_label(SimSet::Ai), system))
        << system.name << " in Ai";
  }
}

TEST(BotPlugin, ResourcesKeptWhenPlacedFirst) {
  App app;
  DuelCover cover;
  cover.config = DuelConfig{};
  app.insert_resource(cover);
  app.add_plugins(SimPlugin{});
  EXPECT_TRUE(app.world().resource<DuelCover>().config.has_value());
  EXPECT_TRUE(app.world().contains_resource<DuelHomeDefense>());
  EXPECT_EQ(app.world().resource<Difficulty>(), Difficulty::Hard) << "bots play hard unless told otherwise";
}

TEST(BotPlugin, DecidingStopsWhenTheMatchEnds) {
  // After the end no living or dead bot is steered, while the duel systems still run (and, off the
  // duel arena, empty their resources).
  SimApp sim;
  const Entity living = sim.with_commands([](engine::ecs::Commands& c) {
    return bots::spawn_bot(c, bots::BotSpawn{PlayerSpawn{.team = Team::Red}}).id();
  });
  const Entity ghost = sim.with_commands([](engine::ecs::Commands& c) {
    return bots::spawn_bot(c, bots::BotSpawn{PlayerSpawn{.team = Team::Blue}}).id();
  });
  sim.world().insert(ghost, Respawning{5});
  const MoveIntent sentinel{engine::Vec3(1, 0, 0), 1.25f, 0.0f, true, true, true};
  struct Case {
    bool ended;
    bool decided;
  };
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    sim.res<MatchState>().phase = c.ended ? MatchPhase::Value(MatchPhase::Ended{}) : MatchPhase::Value(MatchPhase::Running{});
    sim.get<MoveIntent>(living) = sentinel;
    sim.get<CastIntent>(ghost).fire = true;
    sim.res<DuelCover>().entries[living] = DuelCoverEntry{};
    sim.res<DuelHomeDefense>().entries[living] = HomeDefenseEntry{};
    sim.step();
    EXPECT_EQ(sim.get<MoveIntent>(living) != sentinel, c.decided) << c.ended;
    EXPECT_EQ(!sim.get<CastIntent>(ghost).fire, c.decided) << c.ended;
    EXPECT_TRUE(sim.res<DuelCover>().entries.empty()) << c.ended;
    EXPECT_TRUE(sim.res<DuelHomeDefense>().entries.empty()) << c.ended;
  }
}
