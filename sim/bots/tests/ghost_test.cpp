// Ghost walk-back: revival sites, arrival in half-open boxes, site order and switching, a lost node.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sim/bots/ghost.hpp"
#include "sim/bots/spawn.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::bots;
using brindlemar::sim::testing::SimApp;
namespace fixtures = brindlemar::sim::test;

namespace {

// 16 by 16 open tiles; the red node at (5, 1, 5), a pool site at (25, 1, 5).
MapDef arena(MapId id = MapId::VadarovoTemple) {
  MapDef def;
  def.id = id;
  def.grid = fixtures::grid_from(fixtures::open_rows(16, 16));
  def.nodes = {Vec3(5, 1, 5), Vec3(27, 1, 27), Vec3(5, 1, 27)};
  def.spawns = def.nodes;
  def.pools = {PoolSite{Vec3(25, 1, 5), 100, 3}};
  return def;
}

// A world with the arena's map, team nodes and pools in it, already stepped once. The map resource
// goes in before the spawn commands because they read it back from the world; ghosts are added
// afterwards, one per call.
struct GhostArena {
  SimApp sim;
  explicit GhostArena(MapDef def = arena()) {
    sim.world().insert_resource(std::move(def));
    sim.with_commands([&](engine::ecs::Commands& c) {
      spawn_map_pools(c, sim.res<MapDef>());
      return spawn_team_nodes(c, sim.res<MapDef>());
    });
    sim.step();
  }
  Entity ghost(Vec3 at, float wait = 0.0f) {
    const Entity e = sim.with_commands([&](engine::ecs::Commands& c) {
      return spawn_bot(c, BotSpawn{PlayerSpawn{.team = Team::Red, .position = at}}).id();
    });
    // A ghost is a normal bot given a respawn timer and zero health; a wait of 0 means its time
    // has already run out.
    sim.world().insert(e, Respawning{wait});
    sim.get<Health>(e).current = 0.0f;
    return e;
  }
  void hold_pool(Team team) {
    for (auto pool : engine::ecs::query<Pool&>(sim.world())) {
      pool->owner = team;
      // Ownership alone is not enough, as a pool at bias 0 is no revival site.
      pool->bias = 50;
    }
  }
  void set_red_node(Team holder, std::uint8_t bias) {
    for (auto node : engine::ecs::query<BiasNode&>(sim.world())) {
      if (node->id != 0) continue;
      node->team = holder;
      node->bias = bias;
    }
  }
};

}  // namespace

// The team's own node counts with a half size of 3 and a pool it holds with 2; a pool at bias 0 or
// held by the other team drops out, leaving one site.
TEST(GhostReturn, Sites) {
  const MapDef def = arena();
  std::vector<Pool> pools{Pool{100, 3, 40, Team::Red}};
  EXPECT_EQ(revival_sites(def, Team::Red, pools),
            (std::vector<RevivalSite>{{Vec3(5, 1, 5), 3.0f}, {Vec3(25, 1, 5), 2.0f}}));
  pools[0].bias = 0;
  EXPECT_EQ(revival_sites(def, Team::Red, pools).size(), 1u) << "a pool at bias 0 revives nobody";
  pools[0] = Pool{100, 3, 40, Team::Blue};
  EXPECT_EQ(revival_sites(def, Team::Red, pools).size(), 1u);

  struct Case {
    float dx, dz;
    bool inside;
  };
  // The box around x 5 and z 5 runs from 2 up to, not including, 8 on both axes: an offset of -3
  // lands on 2 and is inside, +3 lands on 8 and is outside.
  const Case cases[] = {{-3, 0, true}, {3, 0, false}, {2.99f, -3, true}, {0, 3, false}, {0, 0, true}};
  for (const Case& c : cases)
    EXPECT_EQ(inside_site(Vec3(5 + c.dx, 1, 5 + c.dz), RevivalSite{Vec3(5, 1, 5), 3.0f}), c.inside)
        << c.dx << " " << c.dz;
}

TEST(GhostReturn, Walks) {
  struct Case {
    const char* name;
    MapId map;
    float wait;
    std::function<void(GhostArena&)> setup;
    Vec3 at;
    bool walks;
    bool nav_reset;
  };
  const Case cases[] = {
      {"walks home once its time ran out", MapId::VadarovoTemple, 0.0f, [](GhostArena&) {}, Vec3(21, 1, 21), true, false},
      {"waits while its time runs", MapId::VadarovoTemple, 2.0f, [](GhostArena&) {}, Vec3(21, 1, 21), false, false},
      {"stands inside a site", MapId::VadarovoTemple, 0.0f, [](GhostArena&) {}, Vec3(2, 1, 7.9f), false, false},
      {"stands on the flat duel arena", MapId::DuelArena, 0.0f, [](GhostArena&) {}, Vec3(21, 1, 21), false, false},
      {"its side lost its node: stands, route forgotten", MapId::VadarovoTemple, 0.0f,
       [](GhostArena& g) {
         // The held pool would be a site of its own, so standing still shows that losing the node
         // outweighs it.
         g.hold_pool(Team::Red);
         g.set_red_node(Team::Blue, 50);
       },
       Vec3(21, 1, 21), false, true},
      {"its node at bias 0", MapId::VadarovoTemple, 0.0f, [](GhostArena& g) { g.set_red_node(Team::Red, 0); },
       Vec3(21, 1, 21), false, true},
  };
  for (const Case& c : cases) {
    GhostArena g(arena(c.map));
    c.setup(g);
    const Entity e = g.ghost(c.at, c.wait);
    // These preset values make both outcomes visible: a forgotten route leaves a default BotNav, a
    // kept one does not, and the raised fire and bias requests have to be gone after the step in
    // all cases.
    g.sim.get<BotNav>(e).route = {Vec3(1, 1, 1)};
    g.sim.get<BotNav>(e).replan_timer = 0.5f;
    g.sim.get<CastIntent>(e).fire = true;
    g.sim.get<BiasIntent>(e).request = true;
    g.sim.step();
    const MoveIntent& move = g.sim.get<MoveIntent>(e);
    EXPECT_EQ(move.wish_dir != Vec3(0.0f), c.walks) << c.name;
    EXPECT_EQ(move.run, c.walks) << c.name;
    EXPECT_FALSE(g.sim.get<CastIntent>(e).fire) << c.name;
    EXPECT_FALSE(g.sim.get<BiasIntent>(e).request) << c.name;
    EXPECT_EQ(g.sim.get<BotNav>(e) == BotNav{}, c.nav_reset) << c.name;
  }
}

TEST(GhostReturn, NearestSiteAndSwitching) {
  // Node at (5, 1, 5) and a held pool at (25, 1, 5): from (19, 1, 5) the pool is nearer.
  GhostArena g;
  g.hold_pool(Team::Red);
  const Entity e = g.ghost(Vec3(19, 1, 5));
  // The pool is 6 away and the node 14, so the first step sets the pool as goal.
  g.sim.step();
  EXPECT_EQ(g.sim.get<BotNav>(e).goal, Vec3(25, 1, 5));

  // A finished route whose goal cannot be walked to straight moves on to the next site once the
  // timer allows; walls block the straight walk here.
  GhostArena h;
  h.hold_pool(Team::Red);
  const Entity f = h.ghost(Vec3(15, 1, 5));
  h.sim.step();
  const Vec3 first = h.sim.get<BotNav>(f).goal;
  EXPECT_EQ(first, Vec3(5, 1, 5)) << "equally distant sites: the smaller x first";
  BotNav& nav = h.sim.get<BotNav>(f);
  // An empty route with the timer at 0 stands for a finished walk that may plan again at once. The
  // wall at x 10 then blocks the straight line from 15 to 5, so the goal moves to the second site.
  nav.route.clear();
  nav.next = 0;
  nav.replan_timer = 0.0f;
  // A wall between the ghost and its goal, across x.
  h.sim.world().spawn(ConjuredWall{0, 0, 0, 1.0f, 3.0f, 12.0f, false},
                      Transform::from_translation(Vec3((15 + first.x) / 2, 0, 5)), Health{100, 100},
                      Lifetime{100.0f});
  h.sim.step();
  EXPECT_EQ(h.sim.get<BotNav>(f).goal, Vec3(25, 1, 5));

  // Blocked at the last site in order, the farther one from (13, 1, 5): back to the first.
  GhostArena w;
  w.hold_pool(Team::Red);
  const Entity last = w.ghost(Vec3(13, 1, 5));
  w.sim.world().spawn(ConjuredWall{0, 0, 0, 1.0f, 3.0f, 12.0f, false}, Transform::from_translation(Vec3(19, 0, 5)),
                      Health{100, 100}, Lifetime{100.0f});
  BotNav& walking = w.sim.get<BotNav>(last);
  // From x 13 the node is 8 away and the pool 12, so the pool comes last in the order. Setting it
  // by hand puts the ghost at the end of the list, and the wall at x 19 makes the choice wrap
  // round to the node.
  walking.goal = Vec3(25, 1, 5);
  walking.replan_timer = 0.0f;
  w.sim.step();
  EXPECT_EQ(w.sim.get<BotNav>(last).goal, Vec3(5, 1, 5));
}
