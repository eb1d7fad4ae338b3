// The cue visuals and the warm-up's sources. Budgets: a frame in which 30 late cues (posed cue models
// of bounces and deaths) arrive and are posed stays well inside the 1.5 ms of the visual systems;
// spawn_warmup_sources takes under 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/vfx_bench_app.hpp"
#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/spell_motion/motion_mode.hpp"
#include "client/effects/vfx/cues.hpp"
#include "client/effects/vfx/late_cues.hpp"
#include "client/effects/vfx/plugin.hpp"
#include "client/effects/vfx/warmup_sources.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"
#include "sim/combat_messages.hpp"

namespace {

using namespace brindlemar::client;
namespace ecs = engine::ecs;
using engine::Vec3;

std::unique_ptr<engine::app::App> vfx_app() {
  auto app = vfx_bench::match_app();
  app->add_plugins(VfxPlugin{});
  app->update();
  return app;
}

// 15 bounces and 15 ends of Wizard spells whose cue models the pose table moves.
void BM_ThirtyLateCuesInAFrame(benchmark::State& state) {
  auto app = vfx_app();
  auto& w = app->world();
  w.insert_resource(spell_motion::MotionMode::Proposed);
  auto& lookup = w.resource<vfx::SpellLookup>();
  const auto scene = w.resource<engine::asset::AssetServer>().load<engine::scene::Scene>(
      "models/spells/medium_explosion.glb#Scene0");
  for (auto& entry : lookup.bounce_scenes[0]) entry = vfx::TimedScene{scene, 0.8f};
  for (auto& entry : lookup.death_scenes[0]) entry = vfx::TimedScene{scene, 0.8f};
  const ecs::Entity caster = w.spawn(brindlemar::sim::ClassKind::Wizard);
  std::vector<std::unique_ptr<ecs::System>> systems;
  systems.push_back(ecs::make_system(vfx::spawn_bounce_models));
  systems.push_back(ecs::make_system(vfx::spawn_death_models));
  systems.push_back(ecs::make_system(vfx::spawn_team_death_cues));
  systems.push_back(ecs::make_system(vfx::animate_late_cues));
  std::size_t cues = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ecs::Entity> old;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<vfx::VfxSceneOrigin>, ecs::Without<ecs::ChildOf>>(w))
      old.push_back(e);
    for (ecs::Entity e : old) w.despawn(e);
    for (int i = 0; i < 15; ++i) {
      const Vec3 at(static_cast<float>(i), 1, -5);
      w.write_message(brindlemar::sim::SpellBounce{caster, at, Vec3(0.6f, 0.8f, 0), 0, std::nullopt});
      w.write_message(brindlemar::sim::SpellEnded{caster, std::nullopt, at, Vec3(0, 0, -9), std::nullopt, 1, false});
    }
    state.ResumeTiming();
    for (auto& system : systems) ecs::run_system_once(w, *system);
    state.PauseTiming();
    cues = ecs::query<ecs::Entity, ecs::With<vfx::LateCueMotion>>(w).count();
    state.ResumeTiming();
  }
  state.counters["late_cues"] = static_cast<double>(cues);
}
BENCHMARK(BM_ThirtyLateCuesInAFrame)->Unit(benchmark::kMillisecond);

void BM_SpawnWarmupSources(benchmark::State& state) {
  auto app = vfx_app();
  auto& w = app->world();
  std::size_t spawned = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const ecs::Entity parent = w.spawn(engine::scene::Transform{});
    state.ResumeTiming();
    spawned = vfx::spawn_warmup_sources(w, parent).size();
    state.PauseTiming();
    w.despawn(parent);
    w.flush();
    state.ResumeTiming();
  }
  state.counters["sources"] = static_cast<double>(spawned);
}
BENCHMARK(BM_SpawnWarmupSources)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
