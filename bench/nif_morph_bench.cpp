// The per-frame morph cue update. Budgets: one 1,024-vertex shape with 8 targets under a 4-node
// chain, lit and environment-mapped, evaluated and compared (nothing changes) in under 100 us; 50
// live 64-vertex cues ticked (every shape rewritten) in under 1 ms.
#include <benchmark/benchmark.h>

#include "client/camera/camera.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "client/effects/nif_morph/testing/fixtures.hpp"
#include "client/effects/nif_morph/tick.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace {

using namespace brindlemar::client;
namespace testing = nif_morph::testing;

// A headless app with the morph plugin, a player camera, and `cues` live cues of `cue`.
struct Stage {
  engine::app::App app;
  Stage(const nif_morph::CueHandle& cue, int cues) {
    app.add_plugins(engine::window::WindowPlugin{{}, engine::window::WindowBackend::Headless},
                    engine::scene::TransformPlugin{}, engine::render::RenderPlugin{engine::render::RenderBackend::Null},
                    NifMorphPlugin{});
    auto& w = app.world();
    w.spawn(PlayerCamera{}, engine::scene::Transform::from_xyz(0, 1.5f, 3));
    for (int i = 0; i < cues; ++i)
      (void)nif_morph::spawn(w, cue, engine::Vec3(static_cast<float>(i % 10), 0, static_cast<float>(i / 10)),
                             engine::Vec3(0, 0, -1), 1e9);
    app.update();  // world transforms
    app.update();
  }
  void tick(std::uint64_t dt_ns) {
    auto& w = app.world();
    w.resource<engine::app::Time<>>().delta_ns = dt_ns;
    nif_morph::tick(w);
  }
};

void BM_LitMappedShapeEvaluatedAndCompared(benchmark::State& state) {
  Stage stage(testing::cue_of(
                  {testing::band({.vertices = 1024, .targets = 8, .nodes = 4, .lit = true, .envmap = true})}, 100.0f),
              1);
  stage.tick(0);  // the first evaluation writes; the measured ones only compare
  for (auto _ : state) stage.tick(0);
}
BENCHMARK(BM_LitMappedShapeEvaluatedAndCompared)->Unit(benchmark::kMicrosecond);

void BM_FiftySmallCuesTicked(benchmark::State& state) {
  Stage stage(testing::cue_of({testing::band({.vertices = 64, .targets = 2, .nodes = 2})}, 100.0f), 50);
  for (auto _ : state) stage.tick(16'666'667);
}
BENCHMARK(BM_FiftySmallCuesTicked)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
