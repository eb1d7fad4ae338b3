// The main menu's costs: a frame in which nothing changes, and entering the menu again, which
// despawns its tree and builds all nine panels, lays them out and draws them once.
//   build/default/bench/menu_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/screens/menu/plugin.hpp"
#include "client/flow/pause.hpp"
#include "client/screens/ui/plugin.hpp"
#include "engine/app/log.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "engine/render/plugin.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"

using namespace engine;
using namespace brindlemar::client;

namespace {

// The engine's defaults without a platform window, GL or sound, and the menu's plugins, in the menu.
std::unique_ptr<app::App> menu_app() {
  auto app = std::make_unique<app::App>();
  auto defaults = app::members(DefaultPlugins{});
  defaults.set(window::WindowPlugin{window::Window{}, window::WindowBackend::Headless});
  defaults.set(render::RenderPlugin{render::RenderBackend::Null});
  defaults.disable<audio::AudioPlugin>();
  defaults.disable<app::LogPlugin>();
  app->add_plugins(std::move(defaults));
  app->insert_resource(app::TimeUpdateStrategy::manual(16'666'667));
  app->insert_resource(load_content(BRINDLEMAR_SHIPPED_CONTENT));
  app->init_state(AppState::Menu);
  app->add_plugins(UiPlugin{}, MenuPlugin{}, PausePlugin{});
  for (int i = 0; i < 5; ++i) app->update();
  return app;
}

void BM_MenuFrameWithoutChange(benchmark::State& state) {
  auto app = menu_app();
  state.counters["nodes"] = static_cast<double>(ecs::query<ecs::Entity, ecs::With<engine::ui::Node>>(app->world()).count());
  for (auto _ : state) app->update();
}
BENCHMARK(BM_MenuFrameWithoutChange)->Unit(benchmark::kMicrosecond);

void BM_MenuRebuild(benchmark::State& state) {
  auto app = menu_app();
  for (auto _ : state) {
    app->world().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
    app->update();
  }
}
BENCHMARK(BM_MenuRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
