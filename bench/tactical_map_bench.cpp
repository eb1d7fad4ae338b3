// The tactical map: the floor outline of a whole arena (the tile probe and the merged outline runs),
// the label search for every site, and whole headless app frames of a match view that has only the
// map: a still frame, a frame where one pool's bias moves (sites redrawn), and a frame where the
// player climbs half a unit (floor and sites redrawn).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/hud/tactical_map/floor.hpp"
#include "client/hud/tactical_map/labels.hpp"
#include "client/hud/tactical_map/layout.hpp"
#include "client/hud/tactical_map/plugin.hpp"
#include "client/hud/tactical_map/sites.hpp"
#include "engine/app/app.hpp"
#include "engine/app/log.hpp"
#include "engine/app/state.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "engine/render/plugin.hpp"
#include "engine/window/window.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

using namespace engine;
using namespace brindlemar;
using namespace brindlemar::client;
using namespace brindlemar::client::tactical_map;

namespace {

const sim::MapId kArenas[] = {sim::MapId::VezuviroKeep, sim::MapId::DiderGlacier};

void BM_FloorOutline(benchmark::State& state) {
  const sim::MapDef map = sim::map_def(kArenas[state.range(0)]);
  const sim::TileGrid& grid = *map.grid;
  std::size_t segments = 0;
  for (auto _ : state) {
    const TileBitmaps bits = probe_tiles(grid, 1.0f);
    segments = outline_segments(bits.open, grid.width(), grid.height()).size() +
               outline_segments(bits.on_level, grid.width(), grid.height()).size();
    benchmark::DoNotOptimize(segments);
  }
  state.counters["tiles"] = static_cast<double>(grid.width()) * grid.height();
  state.counters["segments"] = static_cast<double>(segments);
}
BENCHMARK(BM_FloorOutline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlaceLabels(benchmark::State& state) {
  const sim::MapDef map = sim::map_def(kArenas[state.range(0)]);
  const MapLayout layout = map_layout(Vec2(1280, 720), nullptr, map);
  const SiteMap sites = build_sites(map, {}, {}, nullptr);
  std::vector<SiteLabelText> texts;
  for (const auto& [site, view] : sites)
    texts.push_back({site, marker_label(site.is_pool(), view, true, 1.0f),
                     layout.projection.project(Vec2(view.position.x, view.position.z))});
  for (auto _ : state) benchmark::DoNotOptimize(place_labels(texts, layout.panel));
  state.counters["sites"] = static_cast<double>(sites.size());
}
BENCHMARK(BM_PlaceLabels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A headless match view of the keep with only the map, its nodes, its pools and a local player.
struct MapView {
  std::unique_ptr<app::App> app = std::make_unique<app::App>();
  ecs::Entity me;
  ecs::Entity pool;

  MapView() {
    auto defaults = app::members(DefaultPlugins{});
    window::Window win;
    win.resolution = window::WindowResolution(1280, 720);
    win.resolution.scale_factor_override = 1.0f;
    defaults.set(window::WindowPlugin{win, window::WindowBackend::Headless});
    defaults.set(render::RenderPlugin{render::RenderBackend::Null});
    defaults.disable<audio::AudioPlugin>();
    defaults.disable<app::LogPlugin>();
    app->add_plugins(std::move(defaults));
    app->insert_resource(app::TimeUpdateStrategy::manual(16'666'667));
    app->init_state(AppState::Menu);
    const sim::MapDef map = sim::map_def(sim::MapId::VezuviroKeep);
    for (std::uint8_t t = 0; t < 3; ++t)
      app->world().spawn(sim::BiasNode{static_cast<sim::Team>(t), t, 100},
                         scene::Transform::from_xyz(map.nodes[t].x, map.nodes[t].y, map.nodes[t].z));
    for (const sim::PoolSite& p : map.pools)
      pool = app->world().spawn(sim::Pool{10, p.id, 0, std::nullopt},
                                scene::Transform::from_xyz(p.position.x, p.position.y, p.position.z));
    me = app->world().spawn(LocalPlayer{}, scene::Transform::from_xyz(map.spawns[0].x, 1.0f, map.spawns[0].z));
    app->insert_resource(map);
    app->insert_resource(LookState{});
    app->add_plugins(TacticalMapPlugin{});
    app->world().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    for (int i = 0; i < 3; ++i) app->update();
  }
};

void BM_StillFrame(benchmark::State& state) {
  MapView v;
  float yaw = 0.0f;
  for (auto _ : state) {
    // The arrow turns; nothing is redrawn.
    v.app->world().resource_mut<LookState>()->yaw = (yaw += 0.01f);
    v.app->update();
  }
}
BENCHMARK(BM_StillFrame)->Unit(benchmark::kMicrosecond);

void BM_CaptureStepFrame(benchmark::State& state) {
  MapView v;
  std::uint8_t bias = 0;
  for (auto _ : state) {
    v.app->world().get_mut<sim::Pool>(v.pool)->bias = bias = static_cast<std::uint8_t>((bias + 1) % 100);
    v.app->update();
  }
}
BENCHMARK(BM_CaptureStepFrame)->Unit(benchmark::kMicrosecond);

void BM_LevelChangeFrame(benchmark::State& state) {
  MapView v;
  bool up = false;
  for (auto _ : state) {
    v.app->world().get_mut<scene::Transform>(v.me)->translation.y = (up = !up) ? 1.5f : 1.0f;
    v.app->update();
  }
}
BENCHMARK(BM_LevelChangeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
