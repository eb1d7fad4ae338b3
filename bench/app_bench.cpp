// Per-frame overhead of the app: scheduling, condition checks and the fixed loop.
#include <benchmark/benchmark.h>

#include "engine/app/app.hpp"

using namespace engine::app;
using namespace engine::ecs;

namespace {
struct Counter {
  int n = 0;
};

template <int N>
void empty_system() {}

template <int... Ns>
void add_many(App& app, std::integer_sequence<int, Ns...>) {
  (app.add_systems(Update, empty_system<Ns>), ...);
}

void BM_FrameWith200EmptySystems(benchmark::State& state) {
  App app;
  add_many(app, std::make_integer_sequence<int, 200>{});
  app.insert_resource(TimeUpdateStrategy::manual(0));
  app.update();
  for (auto _ : state) app.update();
}
BENCHMARK(BM_FrameWith200EmptySystems)->Unit(benchmark::kMicrosecond);

// A frame that runs 60 fixed steps, each with a small chained simulation schedule.
void BM_FrameWith60FixedSteps(benchmark::State& state) {
  App app;
  app.insert_resource(Counter{});
  app.add_systems(FixedUpdate, chain([](ResMut<Counter> c) { ++c->n; }, [](Res<Counter>) {},
                                     [](Query<const Counter*>) {}, [](Commands) {}));
  app.world().resource<Time<Virtual>>().max_delta_ns = 2'000'000'000;
  app.world().resource<Time<Fixed>>().max_steps_per_frame = 60;
  app.update();
  app.insert_resource(TimeUpdateStrategy::manual(60 * kFixedStepNs));
  for (auto _ : state) app.update();
  state.SetItemsProcessed(state.iterations() * 60);
}
BENCHMARK(BM_FrameWith60FixedSteps)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
