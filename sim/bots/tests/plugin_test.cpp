// The bot plugin: its resources, and when its systems run.
#include <gtest/gtest.h>

#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/spawn.hpp"
#include "sim/ecs.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using engine::app::App;

TEST(BotPlugin, ResourcesKeptWhenPlacedFirst) {
  App app;
  DuelCover cover;
  // The filled config acts as a marker. If adding the plugin replaced the resource with one whose
  // config is empty, has_value() below would be false.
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
  // Both rounds share one sim, so intents and entries are set again before each step. Otherwise
  // the running round's results would carry over into the ended one.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    sim.res<MatchState>().phase = c.ended ? MatchPhase::Value(MatchPhase::Ended{}) : MatchPhase::Value(MatchPhase::Running{});
    sim.get<MoveIntent>(living) = sentinel;
    // Fire starts out held: a cleared flag after the step shows that the dead bot was handled, a
    // flag still set that it was left alone.
    sim.get<CastIntent>(ghost).fire = true;
    // Each resource gets an entry to lose, so the empty checks below mean something in both
    // rounds, the ended one included.
    sim.res<DuelCover>().entries[living] = DuelCoverEntry{};
    sim.res<DuelHomeDefense>().entries[living] = HomeDefenseEntry{};
    sim.step();
    EXPECT_EQ(sim.get<MoveIntent>(living) != sentinel, c.decided) << c.ended;
    EXPECT_EQ(!sim.get<CastIntent>(ghost).fire, c.decided) << c.ended;
    EXPECT_TRUE(sim.res<DuelCover>().entries.empty()) << c.ended;
    EXPECT_TRUE(sim.res<DuelHomeDefense>().entries.empty()) << c.ended;
  }
}
