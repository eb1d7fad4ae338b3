// The visual effect observation over a busy review frame: 128 authored spell scenes of 32 meshes,
// each with its own material. Goal: a snapshot under 3 ms; its JSON form is measured beside it.
// Run by hand: build/default/bench/vfx_observation_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/vfx_bench_app.hpp"
#include "client/effects/vfx/observation.hpp"
#include "client/effects/vfx/plugin.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render_records/components.hpp"

namespace {

using namespace brindlemar::client;
namespace ecs = engine::ecs;
namespace render = engine::render;

std::unique_ptr<engine::app::App> busy_app() {
  auto app = vfx_bench::match_app();
  app->add_plugins(VfxPlugin{});
  app->update();
  auto& w = app->world();
  auto& store = w.resource<engine::asset::Assets<render::StandardMaterial>>();
  for (int s = 0; s < 128; ++s) {
    const ecs::Entity scene = w.spawn(vfx::SpellScenePolicy{"small_flame", 32, vfx::SpellFamily::Energy, true, true},
                                      engine::scene::SceneRoot{});
    const ecs::Entity node = w.spawn(ecs::ChildOf{scene});
    for (int m = 0; m < 32; ++m) {
      render::StandardMaterial material;
      material.alpha_mode = render::AlphaMode::add();
      w.spawn(render::Mesh3d{}, render::MeshMaterial3d<>{store.add(material)}, ecs::ChildOf{node});
    }
  }
  return app;
}

void BM_SnapshotOf128ScenesOf32Materials(benchmark::State& state) {
  auto app = busy_app();
  std::size_t rows = 0;
  auto sys = ecs::make_system([&rows](vfx::VfxObservation o) { rows = o.snapshot().scenes.size(); });
  for (auto _ : state) {
    ecs::run_system_once(app->world(), *sys);
    benchmark::DoNotOptimize(rows);
  }
  if (rows != 128) state.SkipWithError("expected 128 scene rows");
}
BENCHMARK(BM_SnapshotOf128ScenesOf32Materials)->Unit(benchmark::kMillisecond);

void BM_SnapshotJsonOf128ScenesOf32Materials(benchmark::State& state) {
  auto app = busy_app();
  const auto snapshot = vfx::snapshot_vfx(app->world());
  if (!snapshot.ok()) {
    state.SkipWithError(snapshot.error().text.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(core::json::write(vfx::to_json(*snapshot)));
}
BENCHMARK(BM_SnapshotJsonOf128ScenesOf32Materials)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
