// Navigation graph and route search: nodes, passable-tile search, snapping, routes, lifts, walls
// tested at search time, search stamps, and the terrain prepared ahead of play.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/nav.hpp"
#include "sim/sets.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using engine::Vec3;
namespace fixtures = brindlemar::sim::test;

namespace {

using Route = std::optional<std::vector<Vec3>>;

// Cells in closed are {column, row} pairs. The list is taken by value so that it can be moved on
// into the row builder.
TileGrid flat(int w, int h, std::vector<TileCell> closed = {}) {
  return fixtures::grid_from(fixtures::open_rows(w, h, std::move(closed)));
}

// The standing centre of a tile of a flat grid at the origin.
Vec3 centre(int col, int row, float floor = 0.0f) {
  // Tiles are 2 units wide and a standing position lies 1 above its floor, so tile (1, 0) gives
  // (3, 1, 1), and with a floor of 4 it gives (3, 5, 1).
  return {2.0f * static_cast<float>(col) + 1.0f, floor + 1.0f, 2.0f * static_cast<float>(row) + 1.0f};
}

// Keeps the two short answers apart in failure messages: "none" is a missing route, "[]" a route
// with nothing left to walk.
std::string show(const Route& r) {
  if (!r) return "none";
  std::string s = "[";
  for (const Vec3& p : *r) s += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ") ";
  return s + "]";
}

// Tile 0 of a 3 by 1 grid holds two floors, 0 (room 3) and 4 (open above); the rest is flat.
TileGrid stacked() {
  // Column heights count 32 to the unit: {0, 96} is the room from 0 to 3 and 128 is the floor at
  // 4. The solid slab between them is 1 thick.
  return flat(3, 1).with_open_columns(
      fixtures::tile_columns(0, 0, [](int, int) { return IntervalList{{0, 96}, {128, kOpenTop}}; }));
}

// Tile 0 is a lift at floor 0 beside tile 1, a ledge at floor 4.
TileGrid lift_and_ledge() {
  // 128 is a height of 4, too high to step up from tile 0, so the lift is what makes the ledge
  // reachable from below. The way down needs no lift.
  return fixtures::with_tile_heights(fixtures::grid_from(fixtures::open_rows(2, 1)),
                                     [](int c, int) { return HeightRecord{c == 1 ? std::int16_t{128} : std::int16_t{0}, kOpenTop, 0}; })
      .with_levitators(std::vector<TileCell>{{0, 0}});
}

}  // namespace

// The search widens square ring by square ring around the query, up to ring 6. Within a ring the
// smaller distance wins, and scan order settles what is still equal.
TEST(NearestPassable, RingsAndScanOrder) {
  struct Case {
    const char* name;
    std::vector<TileCell> open;  // passable cells of an otherwise closed 15 by 15 grid
    TileCell query;
    std::optional<TileCell> expected;
  };
  // The offsets from the query decide. {10, 10} and {7, 10} both lie in ring 3, with squared
  // distances 18 and 9, so the second wins. Column 13 is 6 away from column 7, column 14 is 7. The
  // query at the int32 minimum also checks that ring arithmetic does not wrap around into the
  // grid.
  const Case cases[] = {
      {"itself", {{7, 7}}, {7, 7}, TileCell{7, 7}},
      {"ring 1 beats ring 2", {{8, 8}, {7, 5}}, {7, 7}, TileCell{8, 8}},
      {"equal distance: row offset -1 is scanned first", {{6, 8}, {8, 6}}, {7, 7}, TileCell{8, 6}},
      {"nearer within a ring wins", {{10, 10}, {7, 10}}, {7, 7}, TileCell{7, 10}},
      {"ring 6 is the last", {{13, 7}}, {7, 7}, TileCell{13, 7}},
      {"nothing within six rings", {{14, 7}}, {7, 7}, std::nullopt},
      {"from outside the grid", {{0, 7}}, {-3, 7}, TileCell{0, 7}},
      {"far outside", {{0, 7}}, {std::numeric_limits<std::int32_t>::min(), 7}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows(15, std::string(15, '#'));
    // The text rows are indexed by row first and column second, the reverse of the order inside a
    // cell.
    for (auto [col, row] : c.open) rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = '.';
    const TileGrid grid = fixtures::grid_from(rows);
    EXPECT_EQ(nearest_passable(grid, c.query[0], c.query[1]), c.expected) << c.name;
  }
}

TEST(NavGraph, NodesPerFloorAndSnapsKeepTheFloor) {
  const TileGrid grid = stacked();
  const NavGraph graph(grid);
  // tile_starts holds running offsets: tile 0 owns nodes 0 and 1, tile 1 node 2, tile 2 node 3,
  // and the last entry is the node count. A wrong table ends the test here, before the lines below
  // index into nodes.
  ASSERT_EQ(graph.tile_starts, (std::vector<std::uint32_t>{0, 2, 3, 4}));
  EXPECT_EQ(graph.nodes[0], centre(0, 0, 0.0f)) << "lower floor first";
  EXPECT_EQ(graph.nodes[1], centre(0, 0, 4.0f));
  EXPECT_EQ(graph.node_tiles[1], (TileCell{0, 0}));

  struct Case {
    Vec3 query;
    std::optional<Vec3> expected;
  };
  // A snap replaces x and z by the tile's centre and picks the floor from y. The height 3.6 lies
  // inside the slab: it is 0.6 above the lower room's top at 3 but 0.4 below the floor at 4, so
  // the upper floor wins. A query off the grid gets nothing, not the closest tile.
  const Case cases[] = {
      {{0.3f, 1.5f, 1.7f}, centre(0, 0, 0.0f)},
      {{0.3f, 6.0f, 1.7f}, centre(0, 0, 4.0f)},
      {{0.3f, 3.6f, 1.7f}, centre(0, 0, 4.0f)},  // nearer the upper floor than the lower top
      {{5.0f, 9.0f, 1.0f}, centre(2, 0, 0.0f)},
      {{-0.1f, 1.0f, 1.0f}, std::nullopt},  // outside the grid
  };
  for (const Case& c : cases) EXPECT_EQ(snap_to_passable(grid, c.query), c.expected) << c.query.x << " " << c.query.y;
}

TEST(NavGraph, StandingCentresStepOffAButtressAtTheirFeet) {
  // A buttress on tile (64, 64) of the glacier frame, whose centre is (1, 1). At base 0 it sits
  // where an actor on the lower floor would stand, so the centre moves a quarter unit along its
  // facing; at base 1 the lower floor is clear.
  struct Case {
    // Quarter turns: 0 faces +z, 1 faces +x, 2 faces -z and 3 faces -x, as the expected shifts
    // show.
    std::uint8_t turns;
    // Height in the same 32nds of a unit as the floors, so 32 is the base at 1.
    std::int16_t base;
    Vec3 expected;
  };
  const Case cases[] = {
      {0, 0, {1, 1, 1.25f}}, {1, 0, {1.25f, 1, 1}}, {2, 0, {1, 1, 0.75f}},
      {3, 0, {0.75f, 1, 1}}, {0, 32, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    const TileGrid grid = fixtures::glacier_with_buttress(64, 64, c.turns, c.base);
    const TileStanding standing = grid.tile_centers(64, 64);
    // front() below is undefined on an empty list, so the test must stop here if the tile has no
    // floor.
    ASSERT_FALSE(standing.intervals.empty());
    const Surface lower = standing.intervals.front();
    // Only x and z come from the tile's standing position; y is rebuilt from the lowest floor,
    // because the question is about an actor on that floor.
    const auto got = standing_centre(grid, Vec3{standing.position.x, lower.floor + 1.0f, standing.position.z});
    EXPECT_EQ(got, c.expected) << int{c.turns} << " " << c.base;
    if (got) {
      // Matching the expected point is not enough: the grid's own overlap test must agree that a
      // body there is clear of the buttress.
      EXPECT_FALSE(grid.analytic_overlap(*got, 0.45f, 1.0f)) << int{c.turns} << " " << c.base;
    }
  }
}

TEST(FindPath, ShortRoutesAndLifts) {
  struct Case {
    const char* name;
    TileGrid grid;
    Vec3 from, to;
    // No value means that the goal cannot be reached; an empty list means that the start already
    // stands on the goal's tile and floor.
    Route expected;
  };
  // A route leaves out the starting node. Both ends of the first case lie in tile (1, 1), which
  // spans 2 to 4, so nothing is left to walk. Inside a lift the goal point itself is returned
  // instead. Going up, the first point is (1, 5, 1), above the lift's own tile at the height of
  // the ledge, and the ledge's node follows.
  const Case cases[] = {
      {"same tile, same floor", flat(3, 3), {2.5f, 1, 2.5f}, {3.5f, 1, 3.2f}, std::vector<Vec3>{}},
      {"same tile in a lift", lift_and_ledge(), {0.8f, 1, 0.8f}, {1.3f, 1, 1.2f}, std::vector<Vec3>{{1.3f, 1, 1.2f}}},
      {"up a lift: its exit before the top node",
       lift_and_ledge(),
       {1, 1, 1},
       {3, 5, 1},
       std::vector<Vec3>{{1, 5, 1}, centre(1, 0, 4.0f)}},
      {"down from the ledge on foot", lift_and_ledge(), {3, 5, 1}, {1, 1, 1}, std::vector<Vec3>{centre(0, 0)}},
      {"stacked floors: the upper one is not reachable", stacked(), {3, 1, 1}, {1, 5, 1}, std::nullopt},
      {"to the lower floor of a stacked tile", stacked(), {5, 1, 1}, {1, 1, 1},
       std::vector<Vec3>{centre(1, 0), centre(0, 0)}},
      // Among the equally short routes the queue's order (smaller column first) decides.
      {"ties", flat(3, 3), {1, 1, 1}, {5, 1, 5},
       std::vector<Vec3>{centre(0, 1), centre(0, 2), centre(1, 2), centre(2, 2)}},
      {"from outside the grid", flat(3, 3), {-1, 1, 1}, {5, 1, 5}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The graph cannot be const: a search writes its marks and costs into it. Each case gets its
    // own, so no case depends on the one before.
    NavGraph graph(c.grid);
    const Route got = find_path_with_graph(c.grid, graph, c.from, c.to, {});
    EXPECT_EQ(got, c.expected) << c.name << ": " << show(got);
  }
}

TEST(FindPath, WallsBlockWithoutARebuild) {
  // The only way from the top row to the bottom one is the corridor tile (2, 1).
  const TileGrid grid = fixtures::grid_from({".....", "##.##", "....."});
  NavGraph graph(grid);
  // Kept to compare at the end: a rebuilt node list would normally sit at another address.
  const auto* nodes_before = graph.nodes.data();
  const Vec3 from = centre(0, 0);
  const Vec3 to = centre(0, 2);
  // (5, 3) is the centre of the corridor tile (2, 1), so this wall cuts the single connection. The
  // next one stands on tile (4, 0), off the route, and the third is in the corridor but wholly
  // below the floor.
  const WallShape across{engine::ecs::Entity::PLACEHOLDER, {5, 0, 3}, 0.0f, {1.5f, 1.5f, 0.25f}};
  const WallShape elsewhere{engine::ecs::Entity::PLACEHOLDER, {9, 0, 1}, 0.0f, {0.5f, 1.5f, 0.25f}};
  const WallShape low{engine::ecs::Entity::PLACEHOLDER, {5, -3, 3}, 0.0f, {1.5f, 1.0f, 0.25f}};

  const Route open = find_path_with_graph(grid, graph, from, to, {});
  ASSERT_TRUE(open) << "corridor open";
  // The tiles after the start are (1, 0), (2, 0), (2, 1), (2, 2), (1, 2) and (0, 2).
  EXPECT_EQ(open->size(), 6u);
  EXPECT_EQ(find_path_with_graph(grid, graph, from, to, std::vector{across}), std::nullopt) << "wall in the corridor";
  EXPECT_EQ(find_path_with_graph(grid, graph, from, to, std::vector{elsewhere}), open);
  EXPECT_EQ(find_path_with_graph(grid, graph, from, to, std::vector{low}), open) << "feet above the wall top";
  // The same graph has just answered with a blocking wall, so this also shows that a wall leaves
  // nothing behind in it.
  EXPECT_EQ(find_path_with_graph(grid, graph, from, to, {}), open) << "wall gone";
  EXPECT_EQ(graph.nodes.data(), nodes_before);
}

// A node's mark counts only if it equals the current search's stamp, which saves clearing the
// arrays for each search. When the stamp runs out, the old marks have to be cleared once.
TEST(FindPath, StampWrapClearsStaleMarks) {
  const TileGrid grid = flat(4, 4, {{1, 1}, {2, 1}});
  NavGraph fresh(grid);
  const Route expected = find_path_with_graph(grid, fresh, centre(0, 0), centre(3, 3), {});
  ASSERT_TRUE(expected);

  NavGraph worn(grid);
  // The next search steps past the largest value and has to start again at 1, the very value
  // written into the marks below.
  worn.stamp = std::numeric_limits<std::uint32_t>::max();
  // Marks left by an old search that would read as current if the stamp simply wrapped to 1.
  std::fill(worn.seen.begin(), worn.seen.end(), 1u);
  // With cost 0 and a mark that looks current, every node would seem to be reached already at no
  // cost, and the search could not improve on any of them.
  std::fill(worn.cost.begin(), worn.cost.end(), 0u);
  EXPECT_EQ(find_path_with_graph(grid, worn, centre(0, 0), centre(3, 3), {}), expected);
  EXPECT_EQ(worn.stamp, 1u);
  // Only the length is compared, since ties may lead the way back over other tiles.
  EXPECT_EQ(find_path_with_graph(grid, worn, centre(3, 3), centre(0, 0), {}).value().size(), expected->size());
  EXPECT_EQ(worn.stamp, 2u);
}

// Uneven floors (some steps too high), low ceilings, closed tiles and two lifts, 12 by 12 tiles.
TileGrid rough_grid(std::mt19937& rng) {
  std::vector<TileCell> closed;
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 12; ++c)
      if (rng() % 9 == 0) closed.push_back({c, r});
  std::vector<HeightRecord> records;
  for (int i = 0; i < 144; ++i) {
    // Floors from 0 to 80, which is 0 to 2.5 units in steps of a half.
    const auto floor = static_cast<std::int16_t>(16 * (rng() % 6));
    // About one tile in ten gets a ceiling 72 above its floor, a room 2.25 units high.
    records.push_back({floor, rng() % 10 == 0 ? static_cast<std::int16_t>(floor + 72) : kOpenTop, 0});
  }
  std::vector<TileCell> lifts;
  // A lift is only placed where the tile was left open.
  for (TileCell t : {TileCell{3, 3}, TileCell{8, 7}})
    if (std::find(closed.begin(), closed.end(), t) == closed.end()) lifts.push_back(t);
  const std::vector<ProfileEntry> profiles{ProfileEntry{0, {}}};
  return fixtures::grid_from(fixtures::open_rows(12, 12, closed)).with_heights(records, profiles).with_levitators(lifts);
}

TEST(NavTerrain, SameRoutesWithOrWithoutThePreparedTerrain) {
  std::mt19937 rng(7);
  const TileGrid lazy = rough_grid(rng);
  const TileGrid prepared = lazy;  // a copy made before preparing has a cache cell of its own
  nav::prepare(prepared);
  // These two checks hold up the whole comparison: if both grids had terrain, or neither, the two
  // graphs would work the same way and agree for no good reason.
  ASSERT_NE(prepared.nav_terrain(), nullptr);
  ASSERT_EQ(lazy.nav_terrain(), nullptr);

  NavGraph from_terrain(prepared);
  NavGraph found_lazily(lazy);
  EXPECT_NE(from_terrain.terrain, nullptr);
  EXPECT_EQ(found_lazily.terrain, nullptr);
  EXPECT_EQ(from_terrain.nodes, found_lazily.nodes);
  int routes = 0;
  for (int i = 0; i < 200; ++i) {
    // 0 to 23.99 covers the 24 units of the grid, closed tiles included, so some queries have no
    // route and both graphs must agree on that too.
    const Vec3 a{static_cast<float>(rng() % 2400) / 100.0f, 1.5f, static_cast<float>(rng() % 2400) / 100.0f};
    const Vec3 b{static_cast<float>(rng() % 2400) / 100.0f, 1.5f, static_cast<float>(rng() % 2400) / 100.0f};
    const Route x = find_path_with_graph(prepared, from_terrain, a, b, {});
    EXPECT_EQ(x, find_path_with_graph(lazy, found_lazily, a, b, {})) << i;
    // Counts routes of three points or more, so that the check below cannot be met by trivial
    // ones.
    routes += x && x->size() > 2;
  }
  EXPECT_GT(routes, 50) << "the grid is mostly connected";
}

TEST(FindPath, RouteExistsWithoutWallsAgreesWithTheSearch) {
  // Many goals from few starts, as the pool checks ask: the flood must answer as the search does,
  // with the prepared terrain and with edges found lazily.
  std::mt19937 rng(11);
  const TileGrid lazy = rough_grid(rng);
  const TileGrid prepared = lazy;
  nav::prepare(prepared);
  for (const TileGrid* grid : {&prepared, &lazy}) {
    NavGraph graph(*grid);
    // A second graph for the search, so that neither answer can lean on what the other stored.
    NavGraph searched(*grid);
    int yes = 0;
    int no = 0;
    for (int i = 0; i < 300; ++i) {
      // Five starts, at x = 1, 5, 9, 13 and 17 in row 1, are asked about 60 times each.
      const Vec3 a{static_cast<float>(1 + 4 * (i % 5)), 1.5f, 3.0f};
      const Vec3 b{static_cast<float>(rng() % 2400) / 100.0f, 1.5f, static_cast<float>(rng() % 2400) / 100.0f};
      const bool found = find_path_with_graph(*grid, searched, a, b, {}).has_value();
      EXPECT_EQ(route_exists_without_walls(*grid, graph, a, b), found) << i;
      (found ? yes : no) += 1;
    }
    // Both answers must turn up often enough, or a function that always gave the same one would
    // pass.
    EXPECT_GT(yes, 50);
    EXPECT_GT(no, 5) << "some goals lie out of reach";
    // The graph keeps what a flood reached; a sixth entry would mean that a start was flooded
    // twice.
    EXPECT_LE(graph.wall_free_reach.size(), 5u) << "one flood per start";
  }
}

TEST(NavTerrain, LiftsAddedLaterDropTheStoredTerrain) {
  TileGrid ledge = fixtures::with_tile_heights(fixtures::grid_from(fixtures::open_rows(2, 1)), [](int c, int) {
    return HeightRecord{c == 1 ? std::int16_t{128} : std::int16_t{0}, kOpenTop, 0};
  });
  nav::prepare(ledge);
  // Copied after preparing, so this copy holds the stored terrain as well.
  const TileGrid kept = ledge;
  // The stored terrain knows no lift on tile 0. Carried over, it would hide the only way up to the
  // ledge.
  const TileGrid lifted = std::move(ledge).with_levitators(std::vector<TileCell>{{0, 0}});
  EXPECT_NE(kept.nav_terrain(), nullptr) << "other copies keep theirs";
  EXPECT_EQ(lifted.nav_terrain(), nullptr);
  nav::prepare(lifted);
  NavGraph graph(lifted);
  // After preparing again, the route uses the new lift.
  EXPECT_EQ(find_path_with_graph(lifted, graph, {1, 1, 1}, {3, 5, 1}, {}),
            (std::vector<Vec3>{{1, 5, 1}, centre(1, 0, 4.0f)}));
}

namespace {
// ran tells a system that was never called apart from one that found no terrain; ready alone would
// be false in both cases.
struct TerrainSeen {
  bool ready = false;
  bool ran = false;
};
void look_at_terrain(engine::ecs::Res<MapDef> map, engine::ecs::ResMut<TerrainSeen> seen) {
  seen->ran = true;
  // The grid is optional, and a map without one counts as not ready.
  seen->ready = map->grid && map->grid->nav_terrain() != nullptr;
}
}  // namespace

TEST(NavTerrain, PreparedBeforeTheFirstRuleSeesANewArena) {
  SimApp sim;
  sim.world().insert_resource(TerrainSeen{});
  // The system stands in for a rule in the Ai set: it sees what such a rule would find in the
  // step's first run.
  sim.app.add_systems(engine::app::FixedUpdate, engine::app::system(look_at_terrain).in_set(SimSet::Ai));
  MapDef def;
  def.id = MapId::DuelArena;
  def.grid = flat(4, 4);
  sim.world().insert_resource(def);
  // Nothing may have prepared the grid yet, or the step below would prove nothing.
  ASSERT_EQ(sim.res<MapDef>().grid->nav_terrain(), nullptr);
  sim.step();
  EXPECT_TRUE(sim.res<TerrainSeen>().ran);
  EXPECT_TRUE(sim.res<TerrainSeen>().ready);
  // Built from the map resource itself, so the terrain must have been stored in that grid and not
  // in a copy.
  const NavGraph graph(*sim.res<MapDef>().grid);
  EXPECT_NE(graph.terrain, nullptr);
  EXPECT_EQ(graph.node_count(), 16u);
}
