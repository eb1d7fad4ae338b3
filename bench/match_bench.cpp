// Cost of the match rules: one fixed step of a capture-arena match whose players channel, roll,
// regenerate power by the capture network and die and return; the network itself; one exact power
// step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/match_run.hpp"
#include "sim/power_sites.hpp"
#include "sim/regen.hpp"

using namespace brindlemar::sim;
using engine::scene::Transform;

namespace {

// Everyone walks to the next team's Nexus and wishes to capture it; a few drop dead now and then.
void march(engine::ecs::World& world, std::uint64_t step) {
  const MapDef& map = world.resource<MapDef>();
  for (auto [e, team, at, move, wish, health] :
       engine::ecs::query<engine::ecs::Entity, const Team&, const Transform&, MoveIntent&, BiasIntent&, Health&,
                          engine::ecs::With<Player>>(world)) {
    const Vec3 goal = map.nodes[(static_cast<std::uint8_t>(team) + 1) % 3];
    const float dx = goal.x - at.translation.x;
    const float dz = goal.z - at.translation.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    MoveIntent next;
    if (d > 0.5f) next.wish_dir = Vec3(dx / d, 0.0f, dz / d);
    move = next;
    wish = BiasIntent{true};
    if ((step + e.index) % 1800 == 0) health->current = 0.0f;
  }
}

void BM_CaptureMatchStep(benchmark::State& state) {
  const int per_team = static_cast<int>(state.range(1));
  std::vector<RosterEntry> roster;
  for (int i = 0; i < 3 * per_team; ++i) roster.push_back({kTeams[i % 3], kClassKinds[i % 4], 10});
  MatchRun run(scripted_setup(static_cast<MapId>(state.range(0)), SimRng::kDefaultSeed, roster));
  for (auto _ : state) run.step(march);
  state.SetItemsProcessed(state.iterations());
  state.counters["rolls"] = static_cast<double>(run.tally().nexus_rolls + run.tally().pool_rolls);
}
BENCHMARK(BM_CaptureMatchStep)
    ->Args({static_cast<int>(MapId::DemoArena), 3})
    ->Args({static_cast<int>(MapId::VezuviroKeep), 3})
    ->Args({static_cast<int>(MapId::VezuviroKeep), 8})
    ->Args({static_cast<int>(MapId::DiderGlacier), 8})
    ->Unit(benchmark::kMicrosecond);

// The network of the glacier with every pool held in Red's chain.
void BM_PowerNetwork(benchmark::State& state) {
  const MapDef map = map_def(MapId::DiderGlacier);
  const BiasNode nodes[] = {{Team::Red, 0, 100}, {Team::Blue, 1, 100}, {Team::Yellow, 2, 100}};
  std::vector<Pool> pools;
  for (const PoolSite& site : map.pools) pools.push_back(Pool{6, site.id, 100, Team::Red});
  for (auto _ : state) benchmark::DoNotOptimize(power_network(&map, nodes, pools, nullptr));
}
BENCHMARK(BM_PowerNetwork);

void BM_ExactPowerStep(benchmark::State& state) {
  PowerRegenCarry carry;
  float current = 0.0f;
  for (auto _ : state) {
    const ExactPowerStep s = exact_power_step(current, 208.0f, carry, 20, MapId::VezuviroKeep, ClassKind::Wizard,
                                              Team::Red, engine::app::kFixedStepNs, 0.016666668f);
    current = s.current >= 208.0f ? 0.0f : s.current;
    carry = s.carry;
    benchmark::DoNotOptimize(current);
  }
}
BENCHMARK(BM_ExactPowerStep);

}  // namespace

BENCHMARK_MAIN();
