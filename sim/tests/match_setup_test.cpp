// Match set-up: what a description turns into, player by player, and what a later set-up on the
// same world replaces.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/scene/transform.hpp"
#include "sim/cast.hpp"
#include "sim/ecs.hpp"
#include "sim/match_setup.hpp"
#include "sim/pools.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;

namespace {

// Checks while it collects: each node found must be at full bias and stand where the map puts its
// id. The teams come back in query order, which the tests compare with the order of the
// description.
std::vector<Team> node_teams(SimApp& sim) {
  std::vector<Team> out;
  for (auto [node, at] : engine::ecs::query<const BiasNode&, const Transform&>(sim.world())) {
    EXPECT_EQ(node.bias, 100);
    EXPECT_EQ(at.translation, sim.res<MapDef>().nodes[node.id]);
    out.push_back(node.team);
  }
  return out;
}

std::size_t pool_count(SimApp& sim) { return engine::ecs::query<const Pool&>(sim.world()).count(); }

}  // namespace

TEST(MatchSetup, ResourcesNodesAndPoolsFromTheDescription) {
  struct Case {
    const char* name;
    MatchSetup setup;
    ActiveTeams teams;
    std::vector<Team> nodes;
  };
  // The duel's own set-up is pinned by the duel plugin's tests.
  MatchSetup keep;
  keep.map = map_def(MapId::VezuviroKeep);
  keep.seed = 77;
  keep.time_limit = 90.0f;
  keep.difficulty = Difficulty::Easy;
  keep.teams = {Team::Yellow, Team::Red};
  // Yellow before Blue is not team order, so the result shows that nodes follow the list given
  // here.
  MatchSetup two_nodes;
  two_nodes.nodes = {Team::Yellow, Team::Blue};
  // Copies the keep with its map, seed and teams, then takes away nodes and pools. The other
  // resources must still be set up in full.
  MatchSetup served = keep;
  served.nodes.clear();
  served.pools = false;
  const Case cases[] = {
      {"defaults", MatchSetup{}, ActiveTeams{}, {Team::Red, Team::Blue, Team::Yellow}},
      {"two teams on the keep", keep, ActiveTeams::from_teams(keep.teams), {Team::Red, Team::Blue, Team::Yellow}},
      {"two Nexus nodes, in the order given", two_nodes, ActiveTeams{}, {Team::Yellow, Team::Blue}},
      {"no nodes or pools where a server provides them", served, ActiveTeams::from_teams(keep.teams), {}},
  };
  for (const Case& c : cases) {
    // A fresh world per case, so the counts below cannot include nodes or pools from the case
    // before.
    SimApp sim;
    const MatchSetup& s = c.setup;
    const MatchEntities spawned = setup_match(sim.world(), s);
    EXPECT_EQ(spawned.nodes.size(), c.nodes.size()) << c.name;
    // The returned list is measured against the whole world, so a pool that was spawned but not
    // returned would show.
    EXPECT_EQ(spawned.pools.size(), pool_count(sim)) << c.name;
    for (Entity e : spawned.nodes) EXPECT_TRUE(sim.world().has<BiasNode>(e)) << c.name;
    for (Entity e : spawned.pools) EXPECT_TRUE(sim.world().has<Pool>(e)) << c.name;
    EXPECT_EQ(sim.res<MapDef>().id, s.map.id) << c.name;
    EXPECT_EQ(sim.res<MatchState>(), (MatchState{MatchPhase::Running{}, 0.0f, s.time_limit})) << c.name;
    // Equality with a newly seeded generator also means that the set-up itself has drawn no
    // numbers from it.
    EXPECT_EQ(sim.res<SimRng>(), SimRng::from_seed(s.seed)) << c.name;
    EXPECT_EQ(sim.res<ActiveTeams>(), c.teams) << c.name;
    EXPECT_EQ(sim.res<Difficulty>(), s.difficulty) << c.name;
    EXPECT_EQ(node_teams(sim), c.nodes) << c.name;
    // A description without pools must give none even though its map still lists sites.
    EXPECT_EQ(pool_count(sim), s.pools ? s.map.pools.size() : 0) << c.name;
  }
}

TEST(MatchSetup, PlayersInRosterOrderWithWhatTheyAreGiven) {
  SimApp sim;
  MatchSetup setup;
  SpellBook book;
  book.spells = {combat::fallback_spell(), combat::fallback_spell()};
  // The two spells start out equal. A different cost lets the test tell slot 1 from slot 0 when it
  // checks which one is equipped.
  book.spells[1].cost = 3.0f;
  const Loadout loadout{book, book.spells[1], 1};
  // The three differ in every spawn value checked below, so a mix-up between players would show.
  // Between them they cover a seat, a loadout and a bot role, each both given and left out, and
  // the two roles have opposite flags so that swapped fields cannot pass.
  setup.players = {
      {PlayerSpawn{Team::Red, ClassKind::Healer, 4, Vec3(1, 1, 2), 8.0f}, std::nullopt, loadout, std::uint8_t{0}},
      {PlayerSpawn{Team::Blue, ClassKind::Psionic, 7, Vec3(3, 1, 4), 9.0f}, BotRole{true, false}, loadout},
      {PlayerSpawn{Team::Yellow, ClassKind::Wizard, 1, Vec3(5, 1, 6), 10.0f}, BotRole{false, true}},
  };
  const std::vector<Entity> players = setup_match(sim.world(), setup).players;
  ASSERT_EQ(players.size(), setup.players.size());
  for (std::size_t i = 0; i < players.size(); ++i) {
    const MatchPlayer& p = setup.players[i];
    const Entity e = players[i];
    EXPECT_EQ(sim.get<Team>(e), p.spawn.team) << i;
    EXPECT_EQ(sim.get<ClassKind>(e), p.spawn.class_kind) << i;
    EXPECT_EQ(sim.get<Level>(e).value, p.spawn.level) << i;
    EXPECT_EQ(sim.get<Transform>(e).translation, p.spawn.position) << i;
    EXPECT_EQ(sim.get<Power>(e).regen, p.spawn.power_regen) << i;
    // The pointer is null when the component is absent, so one lookup answers both whether the
    // player is a bot and how it is set.
    const Bot* bot = sim.world().get<Bot>(e);
    EXPECT_EQ(bot != nullptr, p.bot.has_value()) << i;
    if (bot) {
      EXPECT_EQ(bot->home_guard, p.bot->home_guard) << i;
    }
    EXPECT_EQ(sim.world().has<PassiveBot>(e), p.bot && p.bot->passive) << i;
    const SpellBook* held = sim.world().get<SpellBook>(e);
    // Without a loadout the player must have no SpellBook at all, not an empty one.
    EXPECT_EQ(held != nullptr, p.loadout.has_value()) << i;
    if (p.loadout) {
      EXPECT_EQ(*held, p.loadout->book) << i;
      EXPECT_EQ(sim.get<EquippedSpell>(e), p.loadout->equipped) << i;
      EXPECT_EQ(sim.get<CastIntent>(e).slot, p.loadout->slot) << i;
    }
    const DuelSlot* seat = sim.world().get<DuelSlot>(e);
    // Turns an absent component into an empty optional, so that seat 0 and no seat stay distinct
    // in the comparison.
    EXPECT_EQ(seat ? std::optional(seat->seat) : std::nullopt, p.duel_seat) << i;
  }
}

TEST(MatchSetup, ALaterMatchLeavesNoDuelStateBehind) {
  SimApp sim;
  setup_match(sim.world(), duel_setup(DuelConfig{}));
  // Shows that the duel's resources were there to begin with. Without it the checks after the
  // second set-up could pass on a world that never held them.
  ASSERT_TRUE(sim.world().contains_resource<DuelConfig>());
  MatchSetup next;
  next.map = map_def(MapId::VezuviroKeep);
  setup_match(sim.world(), next);
  EXPECT_FALSE(sim.world().contains_resource<DuelConfig>());
  EXPECT_FALSE(sim.world().contains_resource<DuelPhase>());
  EXPECT_FALSE(sim.world().contains_resource<DuelScore>());
  EXPECT_EQ(sim.res<MapDef>().id, MapId::VezuviroKeep);
}

TEST(MatchSetup, QueuedThroughCommandsAppliesAtTheFlush) {
  SimApp sim;
  MatchSetup setup;
  setup.map = map_def(MapId::DuelArena);
  setup.players = {{PlayerSpawn{Team::Blue}}};
  engine::ecs::Commands commands(sim.world(), sim.world().commands());
  // The entities are known before the flush, so a caller can keep their ids, but their components
  // can be read only after it.
  const std::vector<Entity> players = setup_match(commands, setup).players;
  // Still the arena the SimApp started with. The description asks for another map, so an early
  // write would show here.
  EXPECT_EQ(sim.res<MapDef>().id, MapId::DemoArena) << "nothing applied before the flush";
  sim.world().flush();
  EXPECT_EQ(sim.res<MapDef>().id, MapId::DuelArena);
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(sim.get<Team>(players[0]), Team::Blue);
}
