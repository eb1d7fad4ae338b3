// Duels: building the duel world, seating bots and players, waiting and starting, and the end by
// score or with the match.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/scene/transform.hpp"
#include "sim/duel.hpp"
#include "sim/ecs.hpp"
#include "sim/level.hpp"
#include "sim/pools.hpp"
#include "sim/sim_plugin.hpp"

using namespace brindlemar::sim;

namespace {

// A SimPlugin app made a duel world, stepped one fixed step per update.
struct Duel {
  // SimPlugin goes in before setup_duel, which aborts when the simulation is absent. The manual
  // time strategy is set before the first update, so the clock does not depend on how fast the
  // test runs.
  explicit Duel(const DuelConfig& config) {
    app.add_plugins(SimPlugin{});
    setup_duel(app, config);
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
    app.update();  // no step yet: the first frame has no delta
  }
  engine::ecs::World& world() { return app.world(); }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) app.update();
  }
  // The spawn is only queued on the world's command buffer. The flush applies it, so the returned
  // entity already has its components when a test reads or overwrites them before the next step.
  Entity seat_player(std::uint8_t seat, ClassKind class_kind = ClassKind::Wizard) {
    engine::ecs::Commands commands(world(), world().commands());
    const Entity e =
        spawn_duel_player(commands, world().resource<DuelConfig>(), world().resource<MapDef>(), seat, class_kind);
    world().flush();
    return e;
  }
  // Entities come in query order, not in seat order, so a caller that needs a particular seat has
  // to look at the DuelSlot or compare entities.
  std::vector<Entity> seated() {
    std::vector<Entity> out;
    for (auto [e, slot] : engine::ecs::query<Entity, const DuelSlot&>(world())) out.push_back(e);
    return out;
  }
  // Hands out a plain reference past change detection: a test can read or write a component
  // through it without marking it as changed.
  template <class C>
  C& get(Entity e) {
    return world().get_mut<C>(e).bypass_change_detection();
  }
  // Returns a copy, so a phase taken before a step does not follow the world. match() below
  // returns a reference because ScoreAndEnd writes the match phase through it.
  DuelPhase phase() { return world().resource<DuelPhase>(); }
  MatchState& match() { return world().resource<MatchState>(); }

  engine::app::App app;
};

// With false, empty seats stay empty and the duel waits until the test has seated its own players.
DuelConfig with_bots(bool fill) {
  DuelConfig c;
  c.fill_bots = fill;
  return c;
}

}  // namespace

TEST(DuelPlugin, BuildsTheDuelWorld) {
  struct Case {
    const char* name;
    DuelConfig config;
    std::vector<Team> nodes;
  };
  // Still a duel of the two default teams, but all_nodes adds Yellow's node as a third.
  DuelConfig three;
  three.all_nodes = true;
  three.time_limit = 90.0f;
  three.difficulty = Difficulty::Easy;
  DuelConfig keep;
  keep.map = MapId::VezuviroKeep;
  // Given as Yellow, Blue while the expected nodes are Blue, Yellow: nodes appear in team order,
  // not in the order the config names the teams.
  keep.teams = {Team::Yellow, Team::Blue};
  const Case cases[] = {
      {"one against one", DuelConfig{}, {Team::Red, Team::Blue}},
      {"all nodes", three, {Team::Red, Team::Blue, Team::Yellow}},
      {"on the keep", keep, {Team::Blue, Team::Yellow}},
  };
  for (const Case& c : cases) {
    Duel d(c.config);
    auto& w = d.world();
    EXPECT_EQ(w.resource<MapDef>().id, c.config.map) << c.name;
    std::vector<Team> nodes;
    for (auto [node, at] : engine::ecs::query<const BiasNode&, const Transform&>(w)) {
      nodes.push_back(node.team);
      // The id is the team's number, which is what lets the position check below use it as an
      // index into the map's nodes.
      EXPECT_EQ(node.id, static_cast<std::uint8_t>(node.team)) << c.name;
      EXPECT_EQ(node.bias, 100) << c.name;
      EXPECT_EQ(at.translation, w.resource<MapDef>().nodes[node.id]) << c.name;
    }
    EXPECT_EQ(nodes, c.nodes) << c.name;
    // Pools keep the order of the map's sites. Comparing the whole lists also catches a pool that
    // is absent, doubled or out of order.
    std::vector<std::uint8_t> pool_ids, want_ids;
    for (const Pool& p : engine::ecs::query<const Pool&>(w)) pool_ids.push_back(p.id);
    for (const PoolSite& s : w.resource<MapDef>().pools) want_ids.push_back(s.id);
    EXPECT_EQ(pool_ids, want_ids) << c.name;
    // The match is already Running here although the duel is Waiting. The wait lives in DuelPhase,
    // and the match clock simply stays at 0 meanwhile.
    EXPECT_EQ(w.resource<MatchState>(), (MatchState{MatchPhase::Running{}, 0.0f, c.config.time_limit})) << c.name;
    EXPECT_EQ(w.resource<Difficulty>(), c.config.difficulty) << c.name;
    EXPECT_EQ(w.resource<DuelConfig>(), c.config) << c.name;
    EXPECT_EQ(w.resource<DuelScore>(), (DuelScore{{0, 0}, c.config.teams})) << c.name;
    EXPECT_EQ(d.phase(), DuelPhase::Waiting) << c.name;
  }
}

TEST(DuelPlugin, NeedsTheSimulationFirst) {
  // The statement runs in a child process, so the abort does not take the test run down with it.
  // The text is a pattern looked for in what the child prints to stderr.
  EXPECT_DEATH(
      {
        engine::app::App app;
        setup_duel(app, DuelConfig{});
      },
      "add DuelPlugin after SimPlugin");
}

TEST(DuelSystems, BotFillSeatsEachEmptySeatOnce) {
  // The simulation plugin and the duel plugin both ask for the duel systems: one bot, not two.
  DuelConfig config;
  config.slots = 2;
  Duel d(config);
  const Entity human = d.seat_player(0);
  d.step();
  std::vector<Entity> seated = d.seated();
  ASSERT_EQ(seated.size(), 2u);
  // Query order is not assumed: whichever of the two entities is not the human must be the bot.
  const Entity bot = seated[0] == human ? seated[1] : seated[0];
  EXPECT_EQ(d.get<DuelSlot>(bot).seat, 1);
  EXPECT_TRUE(d.world().has<Bot>(bot));
  // Further steps show that filling stops once the seats are taken. A fill that ignored occupied
  // seats would push the count past 2.
  d.step(5);
  EXPECT_EQ(d.seated().size(), 2u);
  EXPECT_EQ(d.phase(), DuelPhase::Running);
}

TEST(DuelSystems, WaitsWithTheClockHeldUntilTheSeatsAreFull) {
  Duel d(with_bots(false));
  // Half a second of steps with nobody seated. The clock must read exactly 0, not merely something
  // small.
  d.step(30);
  EXPECT_EQ(d.phase(), DuelPhase::Waiting);
  EXPECT_EQ(d.match().elapsed, 0.0f);
  EXPECT_TRUE(d.seated().empty());
  d.seat_player(0);
  d.seat_player(1, ClassKind::Healer);
  d.step();
  EXPECT_EQ(d.phase(), DuelPhase::Running);
  // Sixty steps are about one second. The bound of 0.9 leaves room for rounding in the summed
  // clock and for a step lost around the start.
  d.step(60);
  EXPECT_GT(d.match().elapsed, 0.9f);
}

// Each case seats its players, lets the duel start, writes the kills and steps once more. Both
// directions are covered: a score that ends the duel must end the match too, and a match that has
// ended must end the duel with the same winner.
TEST(DuelSystems, ScoreAndEnd) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char* name;
    // Empty means no score limit, so no total ends the duel, however high.
    std::optional<std::uint32_t> limit;
    std::vector<std::uint32_t> kills;  // by seat; seat 2 and up as given, seat 4 sits on Yellow
    // When set, this phase is written into the match just before the deciding step, as if the
    // match had ended by itself.
    std::optional<MatchPhase> match_before;
    DuelPhase want;
    // Red first, then Blue. Even seats add to Red and odd seats to Blue: kills of 2, 1, 3, 0 give
    // 2 + 3 = 5 and 1 + 0 = 1. The saturating case would wrap to 4 if kMax + 5 were added plainly.
    std::array<std::uint32_t, 2> totals;
  };
  const Case cases[] = {
      {"5 to 3 at limit 5", 5, {5, 3}, {}, DuelPhase::EndedRed, {5, 3}},
      {"the second team", 5, {1, 6}, {}, DuelPhase::EndedBlue, {1, 6}},
      {"5 to 5 in one step: a draw", 5, {5, 5}, {}, DuelPhase::Draw, {5, 5}},
      {"below the limit", 5, {4, 4}, {}, DuelPhase::Running, {4, 4}},
      {"seats of a team add up", 5, {2, 1, 3, 0}, {}, DuelPhase::EndedRed, {5, 1}},
      {"a third team's kills count for no one", 5, {4, 0, 0, 0, 9}, {}, DuelPhase::Running, {4, 0}},
      {"totals saturate", {}, {kMax, 0, 5, 0}, {}, DuelPhase::Running, {kMax, 0}},
      {"no limit: only the match ends it", {}, {50, 0}, {}, DuelPhase::Running, {50, 0}},
      {"the match ended with a winner", {}, {0, 0}, MatchPhase::Ended{Team::Blue}, DuelPhase::EndedBlue, {0, 0}},
      {"the match ended without winner", 5, {1, 0}, MatchPhase::Ended{std::nullopt}, DuelPhase::Draw, {1, 0}},
  };
  for (const Case& c : cases) {
    DuelConfig config = with_bots(false);
    config.score_limit = c.limit;
    // One slot per kill entry, so the duel starts exactly when the loop below has seated everyone.
    config.slots = static_cast<std::uint8_t>(c.kills.size());
    Duel d(config);
    std::vector<Entity> seats;
    for (std::uint8_t s = 0; s < c.kills.size(); ++s) seats.push_back(d.seat_player(s));
    // By its number seat 4 would be Red, and its 9 kills would lift Red from 4 to 13 and end the
    // duel. On Yellow they count for neither total, and Red stays at 4, below the limit.
    if (c.kills.size() > 4) d.get<Team>(seats[4]) = Team::Yellow;
    d.step();
    // The scores are written only once the duel runs. Otherwise a final phase of Running could not
    // be told from a late start.
    ASSERT_EQ(d.phase(), DuelPhase::Running) << c.name;
    for (std::size_t s = 0; s < seats.size(); ++s) d.get<Score>(seats[s]).kills = c.kills[s];
    if (c.match_before) d.match().phase = *c.match_before;
    d.step();
    EXPECT_EQ(d.phase(), c.want) << c.name;
    EXPECT_EQ(d.world().resource<DuelScore>().totals, c.totals) << c.name;
    if (c.want.is_ended()) {
      ASSERT_TRUE(d.match().ended()) << c.name;
      const auto winner = d.match().phase.get_if<MatchPhase::Ended>()->winner;
      // Maps the match's winner back to a duel phase, where no winner becomes Draw. That way one
      // comparison covers a win by either team and a draw.
      EXPECT_EQ(DuelPhase::ended(winner), c.want) << c.name << ": the match ends with the duel";
    } else {
      EXPECT_FALSE(d.match().ended()) << c.name;
    }
  }
}

// Bots are checked for place, clamped level and fixed spell, then players for the attributes and
// pools of their class.
TEST(DuelSeats, PlacesLevelsAndPools) {
  struct Case {
    const char* name;
    MapId map;
    std::uint8_t seat;
    std::uint8_t level;
    float x, z;  // on the duel arena; elsewhere the team's spawn point
    std::uint8_t want_level;
    float health, power;
  };
  // Places repeat after three per team: seat 7 is Blue's fourth, 7 / 2 = 3 and 3 % 3 = 0, so it
  // stands on the first place again. Levels are clamped to 1 to 30, which turns 0 into 1 and 45
  // into 30.
  const Case cases[] = {
      {"seat 0: red, first place", MapId::DuelArena, 0, 1, 0, -17, 1, 19, 27.04f},
      {"seat 1: blue, first place", MapId::DuelArena, 1, 1, 0, 17, 1, 19, 27.04f},
      {"seat 2: red, second place", MapId::DuelArena, 2, 0, -4, -17, 1, 19, 27.04f},
      {"seat 5: blue, third place", MapId::DuelArena, 5, 30, -4, 17, 30, 150, 208},
      {"seat 7: blue, first place again", MapId::DuelArena, 7, 45, 0, 17, 30, 150, 208},
      {"another arena: the spawn point", MapId::VezuviroKeep, 3, 10, 0, 0, 10, 60, 83.2f},
  };
  for (const Case& c : cases) {
    DuelConfig config = with_bots(false);
    config.map = c.map;
    config.level = c.level;
    Duel d(config);
    const MapDef& map = d.world().resource<MapDef>();
    engine::ecs::Commands commands(d.world(), d.world().commands());
    const Entity bot = spawn_duel_bot(commands, config, map, c.seat);
    d.world().flush();
    const Team team = c.seat % 2 == 0 ? Team::Red : Team::Blue;
    const Vec3 spawn = map.spawns[static_cast<std::uint8_t>(team)];
    // Only x and z come from the table; the height is the map's own. Away from the duel arena the
    // table's x and z are ignored and the bare spawn point is expected.
    const Vec3 want = c.map == MapId::DuelArena ? Vec3(c.x, spawn.y, c.z) : spawn;
    EXPECT_EQ(d.get<Transform>(bot).translation, want) << c.name;
    EXPECT_EQ(d.get<Team>(bot), team) << c.name;
    EXPECT_EQ(d.get<Level>(bot).value, c.want_level) << c.name;
    // Experience matches the clamped level, not the configured one: a configured 45 gives the
    // minimum for level 30.
    EXPECT_EQ(d.get<Xp>(bot).value, min_xp_for_level(c.want_level)) << c.name;
    EXPECT_EQ(d.get<ClassKind>(bot), ClassKind::Wizard) << c.name;
    EXPECT_FALSE(d.world().has<Attributes>(bot)) << c.name;
    // What Power, Fatigue and ClassKind bring along, so the bot takes part in regeneration and casting.
    EXPECT_TRUE(d.world().has<PowerRegenCarry>(bot) && d.world().has<PowerRegeneration>(bot)) << c.name;
    EXPECT_TRUE(d.world().has<CastCooldown>(bot) && d.world().has<RunemageCharge>(bot)) << c.name;
    EXPECT_EQ(d.get<DuelSlot>(bot).seat, c.seat) << c.name;
    // Current equals maximum, so a bot enters with full pools.
    EXPECT_EQ(d.get<Health>(bot), (Health{c.health, c.health})) << c.name;
    EXPECT_EQ(d.get<Power>(bot), (Power{c.power, c.power, 10.0f})) << c.name;
    const EquippedSpell& spell = d.get<EquippedSpell>(bot);
    EXPECT_EQ(spell.delivery, (SpellDelivery{SpellDelivery::Projectile{30.0f, 3.0f}})) << c.name;
    EXPECT_EQ(spell.cost, 15.0f) << c.name;
    EXPECT_EQ(spell.damage, 34.0f) << c.name;
    EXPECT_EQ(spell.cooldown, 0.5f) << c.name;
    EXPECT_EQ(spell.element, 1) << c.name;
  }

  // A seated player of a class: the class's default attributes and the pools they give.
  struct PlayerCase {
    ClassKind kind;
    std::array<std::uint16_t, 7> attributes;
  };
  const PlayerCase players[] = {
      {ClassKind::Wizard, {70, 50, 70, 50, 50, 70, 50}},
      {ClassKind::Psionic, {70, 50, 50, 50, 70, 50, 70}},
      {ClassKind::Eldritch, {50, 70, 50, 50, 70, 70, 50}},
      {ClassKind::Healer, {50, 70, 50, 70, 50, 50, 70}},
  };
  for (const PlayerCase& p : players) {
    DuelConfig config = with_bots(false);
    config.level = 12;
    Duel d(config);
    const Entity e = d.seat_player(1, p.kind);
    EXPECT_EQ(d.get<Attributes>(e).scores, p.attributes) << name_of(p.kind);
    // Computed with the same pools() the game uses, so this pins which attributes, class and level
    // go into a spawned player, not the formula itself.
    const PoolMaxima pools = Attributes{p.attributes}.pools(p.kind, 12);
    EXPECT_EQ(d.get<Health>(e), (Health{pools.health, pools.health})) << name_of(p.kind);
    EXPECT_EQ(d.get<Power>(e), (Power{pools.power, pools.power, 10.0f})) << name_of(p.kind);
    EXPECT_EQ(d.get<Level>(e).value, 12) << name_of(p.kind);
    EXPECT_FALSE(d.world().has<Bot>(e)) << name_of(p.kind);
  }
}
