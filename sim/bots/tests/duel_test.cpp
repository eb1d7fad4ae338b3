// Duel home defence and duel cover: thresholds and hysteresis, gating, pillar shadows, cover choice
// and giving a spot up.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/spawn.hpp"
#include "sim/duel.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::bots;
using brindlemar::sim::testing::SimApp;

namespace {

// A running one-against-one duel on the duel arena: a red bot on seat 0, a blue player on seat 1.
struct Duel {
  SimApp sim;
  Entity red_node, blue_node, bot, enemy;
  explicit Duel(Vec3 bot_at = Vec3(0, 1, -17), Vec3 enemy_at = Vec3(0, 1, 17), MapId arena = MapId::DuelArena) {
    MapDef def = map_def(arena);
    sim.world().insert_resource(def);
    sim.world().insert_resource(DuelConfig{});
    sim.world().insert_resource(DuelPhase{DuelPhase::Running});
    red_node = sim.world().spawn(BiasNode{Team::Red, 0, 100}, Transform::from_translation(def.nodes[0]));
    blue_node = sim.world().spawn(BiasNode{Team::Blue, 1, 100}, Transform::from_translation(def.nodes[1]));
    bot = sim.with_commands([&](engine::ecs::Commands& c) {
      return spawn_bot(c, BotSpawn{PlayerSpawn{.team = Team::Red, .position = bot_at}}).insert(DuelSlot{0}).id();
    });
    enemy = sim.spawn(PlayerSpawn{.team = Team::Blue, .position = enemy_at});
    sim.world().insert(enemy, DuelSlot{1});
  }
  BiasNode& node(Entity e) { return sim.get<BiasNode>(e); }
  bool defending() { return sim.res<DuelHomeDefense>().find(bot) != nullptr; }
  const DuelCoverEntry* cover() { return sim.res<DuelCover>().find(bot); }
  // Holds both players in place: steps, then puts them back.
  void step(Vec3 bot_at, Vec3 enemy_at) {
    sim.get<Transform>(bot).translation = bot_at;
    sim.get<Transform>(enemy).translation = enemy_at;
    sim.step();
    sim.get<Transform>(bot).translation = bot_at;
    sim.get<Transform>(enemy).translation = enemy_at;
  }
};

}  // namespace

TEST(DuelHomeDefense, Hysteresis) {
  Duel d;
  struct Step {
    std::uint8_t bias;
    bool defending;
  };
  const Step steps[] = {{100, false}, {81, false}, {80, true}, {95, true}, {99, true}, {100, false}, {90, false}};
  for (const Step s : steps) {
    d.node(d.red_node).bias = s.bias;
    d.sim.step();
    EXPECT_EQ(d.defending(), s.defending) << int{s.bias};
    if (s.defending) {
      EXPECT_EQ(d.sim.res<DuelHomeDefense>().find(d.bot)->position, d.sim.res<MapDef>().nodes[0]);
    }
  }
}

TEST(DuelHomeDefense, EndsAndGates) {
  struct Case {
    const char* name;
    std::function<void(Duel&)> change;
  };
  const Case cases[] = {
      {"the enemy takes the node", [](Duel& d) { d.node(d.red_node).team = Team::Blue; }},
      {"the bot dies", [](Duel& d) { d.sim.get<Health>(d.bot).current = 0; }},
      {"the bot is respawning", [](Duel& d) { d.sim.world().insert(d.bot, Respawning{3}); }},
      {"the bot guards home", [](Duel& d) { d.sim.get<Bot>(d.bot).home_guard = true; }},
      {"the bot loses its seat", [](Duel& d) { d.sim.world().remove<DuelSlot>(d.bot); }},
      {"a seat beyond the duel's", [](Duel& d) { d.sim.get<DuelSlot>(d.bot).seat = 2; }},
      {"the duel waits", [](Duel& d) { d.sim.res<DuelPhase>() = DuelPhase{DuelPhase::Waiting}; }},
      {"the match ended", [](Duel& d) { d.sim.res<MatchState>().phase = MatchPhase::Ended{}; }},
      // A defence in progress survives at 90; new settings clear it, and 90 starts none.
      {"the settings changed", [](Duel& d) {
         d.node(d.red_node).bias = 90;
         d.sim.res<DuelConfig>().level = 9;
       }},
      {"no settings", [](Duel& d) { d.sim.world().remove_resource<DuelConfig>(); }},
      {"another arena", [](Duel& d) {
         MapDef def = map_def(MapId::DuelArena);
         def.id = MapId::VezuviroKeep;
         d.sim.world().insert_resource(def);
       }},
  };
  for (const Case& c : cases) {
    Duel d;
    d.node(d.red_node).bias = 50;
    d.sim.step();
    ASSERT_TRUE(d.defending()) << c.name;
    c.change(d);
    d.sim.step();
    EXPECT_FALSE(d.defending()) << c.name;
  }
  // With the node still low after new settings, the cleared defence starts again in the same run.
  Duel d;
  d.node(d.red_node).bias = 50;
  d.sim.step();
  d.sim.res<DuelConfig>().level = 9;
  d.sim.step();
  EXPECT_TRUE(d.defending());
  EXPECT_EQ(d.sim.res<DuelHomeDefense>().config, d.sim.res<DuelConfig>());
}

TEST(DuelCover, Shadow) {
  const MapDef def = map_def(MapId::DuelArena);
  const TileGrid& grid = *def.grid;
  struct Case {
    const char* name;
    std::size_t pillar;
    Vec3 threat, point;
    bool hidden;
  };
  const Case cases[] = {
      {"straight behind pillar 0", 0, {-10, 1, 2}, {-10, 1, -8.7f}, true},
      {"the wrong pillar", 1, {-10, 1, 2}, {-10, 1, -8.7f}, false},
      {"in plain sight", 0, {-10, 1, 2}, {-5, 1, -8.7f}, false},
      {"no pillar 4", 4, {-10, 1, 2}, {-10, 1, -8.7f}, false},
      {"not finite", 0, {-10, 1, 2}, {-10, std::numeric_limits<float>::quiet_NaN(), -8.7f}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(duel_cover_shadow(grid, c.pillar, c.threat, c.point), c.hidden) << c.name;
}

TEST(DuelCover, ChoiceAndRecheck) {
  // The red bot heads for the blue node and sees the blue player across the arena's west side.
  const Vec3 bot_at(-6, 1, -10);
  const Vec3 threat_at(-10, 1, 2);
  Duel d(bot_at, threat_at);
  d.step(bot_at, threat_at);
  const DuelCoverEntry* entry = d.cover();
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->cover);
  EXPECT_EQ(entry->node, d.blue_node);
  EXPECT_EQ(entry->threat, d.enemy);
  const CoverSpot spot = *entry->cover;
  const TileGrid& grid = *d.sim.res<MapDef>().grid;
  EXPECT_TRUE(duel_cover_shadow(grid, spot.pillar, threat_at, spot.spot));

  // Arrived at the spot while the enemy walked round: the bot is visible, the spot is given up and
  // not replaced while the entry lasts.
  const auto [x0, z0, x1, z1] = kDuelPillars[spot.pillar];
  const Vec3 away = glm::normalize(Vec3(spot.spot.x - (x0 + x1) / 2, 0, spot.spot.z - (z0 + z1) / 2));
  const Vec3 flanked = spot.spot + away * 4.0f;
  ASSERT_FALSE(duel_cover_shadow(grid, spot.pillar, flanked, spot.spot));
  d.step(spot.spot, flanked);
  ASSERT_TRUE(d.cover());
  EXPECT_FALSE(d.cover()->cover);
  d.step(spot.spot, threat_at);
  EXPECT_FALSE(d.cover()->cover);
}

TEST(DuelCover, ASpotIsHeldWhileWalkingInAndForAWhileOnceHiddenThere) {
  const Vec3 bot_at(-6, 1, -10);
  const Vec3 threat_at(-4, 1, 2);
  Duel d(bot_at, threat_at);
  d.step(bot_at, threat_at);
  ASSERT_TRUE(d.cover() && d.cover()->cover);
  const CoverSpot spot = *d.cover()->cover;
  const TileGrid& grid = *d.sim.res<MapDef>().grid;

  // Still walking in, 0.4 short of the spot and seen from there: the spot stays.
  std::optional<Vec3> seen;
  for (int i = 0; i < 16 && !seen; ++i) {
    const float a = static_cast<float>(i) * 0.3926991f;
    const Vec3 p = spot.spot + 0.4f * Vec3(std::cos(a), 0.0f, std::sin(a));
    if (!duel_cover_shadow(grid, spot.pillar, threat_at, p)) seen = p;
  }
  ASSERT_TRUE(seen);
  d.step(*seen, threat_at);
  ASSERT_TRUE(d.cover()->cover);
  EXPECT_FALSE(d.cover()->hidden_since);

  // Standing hidden at the spot: held for two seconds of match time, then given up for good. The
  // threat is kept alive, as the bot fires at it on the way.
  const float arrived = d.sim.res<MatchState>().elapsed;
  for (int steps = 0; d.cover() && d.cover()->cover && steps < 1000; ++steps) {
    d.sim.get<Health>(d.enemy) = Health{1000.0f, 1000.0f};
    d.step(spot.spot, threat_at);
  }
  ASSERT_TRUE(d.cover());
  ASSERT_FALSE(d.cover()->cover);
  EXPECT_NEAR(d.sim.res<MatchState>().elapsed - arrived, kDuelCoverHoldSecs, 0.05f);
  d.step(spot.spot, threat_at);
  EXPECT_FALSE(d.cover()->cover);
}

TEST(DuelCover, NoEntry) {
  struct Case {
    const char* name;
    Vec3 bot_at, threat_at;
    std::function<void(Duel&)> setup;
  };
  const Case cases[] = {
      {"no enemy in sight", {-6, 1, -10}, {0, 1, 17}, [](Duel&) {}},
      {"already at the node", {1, 1, 11}, {-10, 1, 2}, [](Duel&) {}},
      {"the duel waits", {-6, 1, -10}, {-10, 1, 2},
       [](Duel& d) { d.sim.res<DuelPhase>() = DuelPhase{DuelPhase::Waiting}; }},
      {"the bot is defending home", {-6, 1, -10}, {-10, 1, 2}, [](Duel& d) { d.node(d.red_node).bias = 50; }},
      {"the only enemy stands behind a conjured wall", {-6, 1, -10}, {-10, 1, 2},
       [](Duel& d) {
         Transform t = Transform::from_translation(Vec3(-8, 0, -4));
         d.sim.world().spawn(ConjuredWall{0, 0, 0, 10.0f, 4.0f, 0.5f, false}, t, Health{100, 100}, Lifetime{100});
       }},
  };
  for (const Case& c : cases) {
    Duel d(c.bot_at, c.threat_at);
    c.setup(d);
    d.step(c.bot_at, c.threat_at);
    d.step(c.bot_at, c.threat_at);
    EXPECT_FALSE(d.cover() && d.cover()->cover) << c.name;
  }
  // Another arena: no entries at all.
  Duel d(Vec3(-6, 1, -10), Vec3(-10, 1, 2));
  MapDef def = map_def(MapId::DuelArena);
  def.id = MapId::VezuviroKeepLab;
  d.sim.world().insert_resource(def);
  d.step(Vec3(-6, 1, -10), Vec3(-10, 1, 2));
  EXPECT_TRUE(d.sim.res<DuelCover>().entries.empty());
}

TEST(DuelCover, CandidateRoom) {
  // A flat 40 by 40 arena with only pillar 0 standing; the threat looks at it from the north.
  auto arena = [](std::int16_t ceiling_behind) {
    std::vector<std::string> rows = brindlemar::sim::test::open_rows(20, 20, {{4, 6}, {5, 6}});
    return brindlemar::sim::test::with_tile_heights(brindlemar::sim::test::grid_from(rows, -20.0f, -20.0f),
                                                    [=](int c, int r) {
                                                      const bool behind = r == 5 && (c == 4 || c == 5);
                                                      return HeightRecord{0, behind ? ceiling_behind : kOpenTop, 0};
                                                    });
  };
  const Vec3 bot(-4, 1, -12), goal(-16, 1, -12), threat(-10, 1, 2);
  struct Case {
    const char* name;
    std::int16_t ceiling;  // over the tiles behind the pillar, in 1/32 units
    bool spot;
  };
  const Case cases[] = {
      {"room to stand behind it", kOpenTop, true},
      {"exactly 2 of room", 64, true},
      {"1.9 of room is too low", 60, false},
  };
  for (const Case& c : cases) {
    const TileGrid grid = arena(c.ceiling);
    NavGraph graph(grid);
    const auto got = choose_duel_cover(grid, graph, WallGeometry{}, bot, goal, threat);
    ASSERT_EQ(got.has_value(), c.spot) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->pillar, 0) << c.name;
    EXPECT_TRUE(duel_cover_shadow(grid, 0, threat, got->spot)) << c.name;
    EXPECT_EQ(got->spot.y, 1.0f) << c.name;
  }
}
