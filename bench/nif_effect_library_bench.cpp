// The effect library loaded at start-up from the shipped tree: every table file read, admitted and
// built, the tinted cast and fixture copies and the rune planes, with the sampled textures decoded.
// The start-up budget is 300 ms of wall time; the counters give the files read and effects built.
#include <benchmark/benchmark.h>

#include "client/effects/nif_effect/library.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/image_loader.hpp"

namespace {

namespace nif_effect = brindlemar::client::nif_effect;

void BM_LoadShippedLibrary(benchmark::State& state) {
  engine::app::App app;
  app.add_plugins(engine::asset::AssetPlugin{BRINDLEMAR_SHIPPED_ASSETS, 1}, engine::asset::ImageLoaderPlugin{});
  engine::asset::init_asset<engine::render::Mesh>(app);
  engine::asset::init_asset<engine::render::StandardMaterial>(app);
  auto& w = app.world();
  nif_effect::LoadCounts counts;
  for (auto _ : state) {
    nif_effect::NifEffects effects;
    counts = nif_effect::load_library(effects, false, w.resource<engine::asset::AssetServer>(),
                                      w.resource<nif_effect::MeshStore>(), w.resource<nif_effect::MaterialStore>(),
                                      w.resource<nif_effect::ImageStore>());
    benchmark::DoNotOptimize(effects);
  }
  state.counters["files_read"] = static_cast<double>(counts.files_read);
  state.counters["effects_built"] = static_cast<double>(counts.effects_built);
}
BENCHMARK(BM_LoadShippedLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
