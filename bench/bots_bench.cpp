// Bots-only matches with the full rules: speed against real time and the slowest tick after set-up
// (the first tick builds the bots' lazy caches and is counted as set-up).
// Goals: 3 against 3 at least 200 times real time on one core; 3 teams of 8 on the glacier at least
// 20 times, its first tick under 4 ms and every tick after it under 2 ms; elsewhere no tick after
// set-up above 4 ms.
// Also the route plans of the glacier as bots make them, the same legs planned again and again as
// the periodic re-plans of a match do.
// Run by hand: build/default/bench/bots_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sim/bots/routes.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nav.hpp"
#include "tools/simrun/runner.hpp"

using namespace brindlemar;

namespace {

const data::GameContent& content() {
  static const data::GameContent loaded = [] {
    std::ifstream in(BRINDLEMAR_SHIPPED_CONTENT);
    std::ostringstream ss;
    ss << in.rdbuf();
    return data::GameContent::from_ron(ss.str());
  }();
  return loaded;
}

void match(benchmark::State& state, sim::MapId map, std::uint8_t teams, std::uint8_t size, float seconds) {
  simrun::MatchSpec spec;
  spec.map = map;
  spec.teams = teams;
  spec.team_size = size;
  spec.time_limit = seconds;
  double wall = 0.0, ticks = 0.0, worst = 0.0, median = 0.0, p99 = 0.0, first = 0.0;
  for (auto _ : state) {
    const simrun::MatchReport r = simrun::play_match(spec, content(), true);
    wall += r.times->total_s;
    ticks += static_cast<double>(r.ticks);
    median = r.times->median_us;
    p99 = r.times->p99_us;
    for (const auto& [tick, us] : r.times->slowest) {
      if (tick > 1) worst = std::max(worst, us);
      if (tick == 1) first = std::max(first, us);
    }
  }
  state.counters["x_real_time"] = ticks / 60.0 / wall;
  state.counters["tick_median_us"] = median;
  state.counters["tick_p99_us"] = p99;
  state.counters["tick_max_after_setup_us"] = worst;
  state.counters["tick_first_us"] = first;  // 0 when the first tick is not among the five slowest
}

// From each spawn to each pool and from each pool to each node: the legs the glacier's bots walk.
void glacier_routes(benchmark::State& state) {
  const sim::MapDef map = sim::map_def(sim::MapId::DiderGlacier);
  sim::nav::prepare(map);
  const sim::TileGrid& grid = *map.grid;
  const sim::WallGeometry walls;
  std::vector<std::pair<engine::Vec3, engine::Vec3>> legs;
  for (const sim::PoolSite& pool : map.pools) {
    for (const engine::Vec3 spawn : map.spawns) legs.emplace_back(spawn, pool.position);
    for (const engine::Vec3 node : map.nodes) legs.emplace_back(pool.position, node);
  }
  sim::NavGraph graph(grid);
  std::size_t waypoints = 0;
  for (auto _ : state) {
    for (const auto& [from, to] : legs) waypoints += sim::bots::route_from_actual(grid, graph, walls, from, to).size();
  }
  benchmark::DoNotOptimize(waypoints);
  state.counters["legs"] = static_cast<double>(legs.size());
  state.counters["time_per_leg"] = benchmark::Counter(static_cast<double>(legs.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(match, keep_3v3, sim::MapId::VezuviroKeep, 2, 3, 300.0f)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(match, temple_3v3, sim::MapId::VadarovoTemple, 2, 3, 300.0f)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(match, duel_3v3, sim::MapId::DuelArena, 2, 3, 300.0f)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(match, glacier_3x8, sim::MapId::DiderGlacier, 3, 8, 300.0f)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(glacier_routes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
