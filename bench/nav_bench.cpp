// Navigation: building each arena's navigation terrain (paid once per arena at match set-up), a
// graph made from it (once per bot system and arena), and the longest route search on each arena.
// Also a large synthetic grid, and one fixed step of actors walking on the keep.
// Run by hand: build/default/bench/nav_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nav.hpp"
#include "sim/player.hpp"
#include "sim/sim_plugin.hpp"

using namespace brindlemar::sim;

namespace {

constexpr MapId kGridArenas[] = {MapId::VezuviroKeep,  MapId::VadarovoTemple,  MapId::RorivuzeziRuins,
                                 MapId::DiderGlacier, MapId::VezuviroKeepLab, MapId::DuelArena};

// 256 by 256 tiles: a closed border, about one tile in ten closed, floors in half-unit steps (some
// too high to step up), some low ceilings and a lift every few hundred tiles.
TileGrid synthetic_grid() {
  constexpr int kSize = 256;
  std::mt19937 rng(4242);
  std::vector<std::string> rows(kSize, std::string(kSize, '.'));
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c)
      if (r == 0 || c == 0 || r == kSize - 1 || c == kSize - 1 || rng() % 10 == 0) rows[r][c] = '#';
  std::vector<std::string_view> views(rows.begin(), rows.end());
  std::vector<HeightRecord> heights;
  for (int i = 0; i < kSize * kSize; ++i) {
    const auto floor = static_cast<std::int16_t>(16 * (rng() % 4));
    const bool low = rng() % 20 == 0;
    heights.push_back({floor, low ? static_cast<std::int16_t>(floor + 72) : kOpenTop, 0});
  }
  std::vector<TileCell> lifts;
  for (int r = 1; r < kSize - 1; ++r)
    for (int c = 1; c < kSize - 1; ++c)
      if (rows[r][c] == '.' && rng() % 300 == 0) lifts.push_back({c, r});
  const std::vector<ProfileEntry> profiles{ProfileEntry{0, {}}};
  TileGrid grid = TileGrid::from_rows(views, -256.0f, -256.0f).with_heights(heights, profiles).with_levitators(lifts);
  grid.prepare();
  return grid;
}

// Each arena twice: one grid with its navigation terrain prepared, one copy made before that, which
// has none.
struct Arena {
  TileGrid prepared;
  TileGrid bare;
};

const Arena& arena_at(int i) {
  static const std::vector<Arena> all = [] {
    std::vector<Arena> out;
    for (MapId id : kGridArenas) {
      const TileGrid grid = *map_def(id).grid;
      out.push_back(Arena{grid, grid});
    }
    const TileGrid grid = synthetic_grid();
    out.push_back(Arena{grid, grid});
    for (const Arena& a : out) nav::prepare(a.prepared);
    return out;
  }();
  return all[static_cast<std::size_t>(i)];
}

const TileGrid& grid_of(int arena) { return arena_at(arena).prepared; }

std::string arena_name(int arena) {
  return arena < static_cast<int>(std::size(kGridArenas)) ? std::string(map_id_name(kGridArenas[arena]))
                                                         : "Synthetic256";
}

void arenas(benchmark::internal::Benchmark* b) {
  for (int i = 0; i <= static_cast<int>(std::size(kGridArenas)); ++i) b->Arg(i);
}

// Building the nodes and every edge, as nav::prepare does once per arena.
void BM_NavTerrainBuild(benchmark::State& state) {
  const TileGrid& grid = grid_of(static_cast<int>(state.range(0)));
  std::size_t nodes = 0;
  std::size_t edges = 0;
  for (auto _ : state) {
    NavTerrain t = nav::build_terrain(grid);
    nodes = t.nodes.size();
    edges = 0;
    for (const auto& e : t.edges) edges += e.size();
    benchmark::DoNotOptimize(t);
  }
  state.SetLabel(arena_name(static_cast<int>(state.range(0))));
  state.counters["tiles"] = static_cast<double>(grid.width()) * grid.height();
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_NavTerrainBuild)->Apply(arenas)->Unit(benchmark::kMillisecond);

// A bot system's graph made from the prepared terrain.
void BM_NavGraphFromTerrain(benchmark::State& state) {
  const TileGrid& grid = grid_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    NavGraph g(grid);
    benchmark::DoNotOptimize(g);
  }
  state.SetLabel(arena_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_NavGraphFromTerrain)->Apply(arenas)->Unit(benchmark::kMicrosecond);

// The node nearest the grid's low corner, and the node reachable from it that lies the most tile
// steps away: the longest search the arena offers.
std::pair<Vec3, Vec3> corner_to_corner(const TileGrid& grid) {
  const NavTerrain& t = *grid.nav_terrain();
  std::uint32_t start = 0;
  int best = std::numeric_limits<int>::max();
  for (std::uint32_t n = 0; n < t.nodes.size(); ++n) {
    const int d = t.node_tiles[n][0] + t.node_tiles[n][1];
    if (d < best) {
      best = d;
      start = n;
    }
  }
  // Widen the start to its whole component and keep the farthest node.
  std::vector<bool> seen(t.nodes.size(), false);
  std::deque<std::uint32_t> queue{start};
  seen[start] = true;
  std::uint32_t goal = start;
  int far = -1;
  while (!queue.empty()) {
    const std::uint32_t n = queue.front();
    queue.pop_front();
    const int d = std::abs(t.node_tiles[n][0] - t.node_tiles[start][0]) +
                  std::abs(t.node_tiles[n][1] - t.node_tiles[start][1]);
    if (d > far) {
      far = d;
      goal = n;
    }
    for (const NavEdge& e : t.edges[n])
      if (!seen[e.target]) {
        seen[e.target] = true;
        queue.push_back(e.target);
      }
  }
  return {t.nodes[start], t.nodes[goal]};
}

void BM_RouteCornerToCorner(benchmark::State& state) {
  const TileGrid& grid = grid_of(static_cast<int>(state.range(0)));
  const auto [from, to] = corner_to_corner(grid);
  NavGraph graph(grid);
  std::size_t length = 0;
  for (auto _ : state) {
    const auto route = find_path_with_graph(grid, graph, from, to, {});
    length = route ? route->size() : 0;
    benchmark::DoNotOptimize(route);
  }
  state.SetLabel(arena_name(static_cast<int>(state.range(0))));
  state.counters["route"] = static_cast<double>(length);
}
BENCHMARK(BM_RouteCornerToCorner)->Apply(arenas)->Unit(benchmark::kMicrosecond);

// Without the prepared terrain a bot's graph finds its nodes when it is made and the edges as the
// search reaches them; this is what the first route on an arena would cost inside a tick.
void BM_FirstRouteUnprepared(benchmark::State& state) {
  const Arena& a = arena_at(static_cast<int>(state.range(0)));
  const auto [from, to] = corner_to_corner(a.prepared);
  for (auto _ : state) {
    NavGraph graph(a.bare);
    const auto route = find_path_with_graph(a.bare, graph, from, to, {});
    benchmark::DoNotOptimize(route);
  }
  state.SetLabel(arena_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_FirstRouteUnprepared)->Apply(arenas)->Unit(benchmark::kMillisecond);

// One fixed step of 24 actors walking across the keep.
void BM_WalkingStep(benchmark::State& state) {
  engine::app::App app;
  app.add_plugins(SimPlugin{});
  app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  app.insert_resource(map_def(MapId::VezuviroKeep));
  app.update();
  auto& world = app.world();
  const MapDef& map = world.resource<MapDef>();
  std::vector<engine::ecs::Entity> actors;
  for (int i = 0; i < 24; ++i) {
    const Vec3 at = map.team_points[static_cast<std::size_t>(i % 3)][static_cast<std::size_t>(i / 3 % 5)];
    const auto e = world.spawn(player_bundle(PlayerSpawn{kTeams[i % 3], kClassKinds[i % 4], 10, at}));
    auto& intent = world.get_mut<MoveIntent>(e).bypass_change_detection();
    intent.wish_dir = Vec3(i % 2 ? 1.0f : -1.0f, 0.0f, i % 3 ? 0.5f : -0.5f);
    intent.run = true;
    actors.push_back(e);
  }
  for (auto _ : state) app.update();
  state.SetItemsProcessed(state.iterations() * 24);
}
BENCHMARK(BM_WalkingStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
