// Cost of one fixed step of the rules with a full match of players under effects, and of the
// generator every roll draws from.
#include <benchmark/benchmark.h>

#include "engine/app/app.hpp"
#include "sim/player.hpp"
#include "sim/rng.hpp"
#include "sim/sim_plugin.hpp"
#include "sim/status.hpp"

using namespace brindlemar::sim;

namespace {

// A match of 24 players (three teams of eight) and a crowd ten times larger, each bleeding, burning
// and shielded, the effects refreshed so they never run out during the measurement.
void BM_FixedStep(benchmark::State& state) {
  engine::app::App app;
  app.add_plugins(SimPlugin{});
  app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  app.update();
  auto& world = app.world();
  std::vector<engine::ecs::Entity> players;
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    const PlayerSpawn spawn{kTeams[i % 3], kClassKinds[i % 4], static_cast<std::uint8_t>(1 + i % 30)};
    players.push_back(world.spawn(player_bundle(spawn)));
  }
  int tick = 0;
  for (auto _ : state) {
    if (tick++ % 120 == 0) {
      state.PauseTiming();
      for (auto e : players) {
        auto& effects = world.get_mut<StatusEffects>(e).bypass_change_detection();
        effects.active.clear();
        effects.apply(StatusEffect::Bleeding{1.0f}, 3.0f);
        effects.apply(StatusEffect::Dot{0.5f}, 3.0f);
        effects.apply(StatusEffect::Shield{5.0f}, 3.0f);
        effects.apply(StatusEffect::Resistance{1, 20.0f}, 3.0f);
        world.get_mut<Health>(e).bypass_change_detection().current = 1e6f;
      }
      state.ResumeTiming();
    }
    app.update();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FixedStep)->Arg(24)->Arg(240)->Unit(benchmark::kMicrosecond);

void BM_SimRngBelow(benchmark::State& state) {
  SimRng rng;
  for (auto _ : state) benchmark::DoNotOptimize(rng.below(100));
}
BENCHMARK(BM_SimRngBelow);

}  // namespace

BENCHMARK_MAIN();
