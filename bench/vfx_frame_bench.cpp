// The spell visual effects per frame and at start-up. Budgets: a frame with 1,024 live particles,
// 100 flashes, 40 dressed projectiles and 200 light requests runs the visual systems in under 1.5 ms
// of CPU; init_vfx_assets takes under 50 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/vfx_bench_app.hpp"
#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/cast_impact.hpp"
#include "client/effects/vfx/light_pool.hpp"
#include "client/effects/vfx/plugin.hpp"
#include "client/effects/vfx/projectile_visual.hpp"
#include "client/effects/vfx/scene_materials.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "client/effects/vfx/transients.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace {

using namespace brindlemar::client;
namespace ecs = engine::ecs;
using engine::Vec3;

std::unique_ptr<engine::app::App> base_app() { return vfx_bench::match_app(); }

struct Frame {
  std::unique_ptr<engine::app::App> app = base_app();
  std::vector<std::unique_ptr<ecs::System>> systems;

  Frame() {
    app->add_plugins(VfxPlugin{});
    app->update();
    auto& w = app->world();
    w.spawn(PlayerCamera{}, engine::scene::Transform::from_xyz(0, 1.6f, 8));
    const ecs::Entity caster = w.spawn(brindlemar::sim::ClassKind::Wizard, brindlemar::sim::Team::Red);
    auto fill = ecs::make_system([](vfx::VfxSpawner s) {
      for (int i = 0; i < 1024; ++i) {
        vfx::Particle p;
        p.palette_row = static_cast<std::uint32_t>(i % 21);
        p.remaining = p.lifetime = 1e6f;
        p.velocity = Vec3(0.1f, 0.2f, 0.0f);
        p.gravity = 0.5f;
        p.drag = 0.5f;
        p.start_size = 0.1f;
        p.end_size = 0.02f;
        s.particle(Vec3(static_cast<float>(i % 32), 1, static_cast<float>(i / 32)), p, i % 8 == 0, 3.0f);
      }
      for (int i = 0; i < 100; ++i) {
        vfx::FlashSpec f;
        f.colour = engine::Vec4(6, 3, 1, 0.8f);
        f.lifetime = 1e6f;
        f.start_size = 0.2f;
        f.end_size = 0.8f;
        f.light_intensity = i < 60 ? 300000.0f : 0.0f;
        f.light_range = 8.0f;
        s.flash(Vec3(static_cast<float>(i % 10), 1, static_cast<float>(i / 10)), f);
      }
    });
    ecs::run_system_once(w, *fill);
    // 40 projectiles of the first ten Wizard spells (bolts, models and flight-less visuals).
    for (int i = 0; i < 40; ++i) {
      brindlemar::sim::Projectile p;
      p.owner = caster;
      p.spell = static_cast<std::uint8_t>(i % 10);
      w.spawn(p, brindlemar::sim::Velocity{Vec3(0, 0, -12)},
              engine::scene::Transform::from_xyz(static_cast<float>(i % 8), 1, static_cast<float>(i / 8)));
    }
    app->update();
    std::size_t requests = ecs::query<ecs::Entity, ecs::With<vfx::VfxLight>>(w).count();
    for (; requests < 200; ++requests)
      w.spawn(vfx::VfxLight{engine::render::Color::white(), 50000.0f + static_cast<float>(requests), 6.0f},
              engine::scene::Transform::from_xyz(static_cast<float>(requests % 20), 2, -5));
    app->update();
    app->update();
    systems.push_back(ecs::make_system(vfx::reset_particle_admission));
    systems.push_back(ecs::make_system(vfx::spawn_cast_vfx));
    systems.push_back(ecs::make_system(vfx::spawn_impact_vfx));
    systems.push_back(ecs::make_system(vfx::attach_projectile_visual));
    systems.push_back(ecs::make_system(vfx::apply_spell_scene_materials));
    systems.push_back(ecs::make_system(vfx::tick_particles));
    systems.push_back(ecs::make_system(vfx::tick_flashes));
    systems.push_back(ecs::make_system(vfx::assign_light_pool));
    w.resource<engine::app::Time<>>().delta_ns = 16'666'667;
  }
};

void BM_VisualEffectsFrame(benchmark::State& state) {
  Frame frame;
  auto& w = frame.app->world();
  state.counters["particles"] = static_cast<double>(ecs::query<ecs::Entity, ecs::With<vfx::Particle>>(w).count());
  state.counters["flashes"] = static_cast<double>(ecs::query<ecs::Entity, ecs::With<vfx::Flash>>(w).count());
  state.counters["projectiles"] =
      static_cast<double>(ecs::query<ecs::Entity, ecs::With<vfx::ProjectileVisual>>(w).count());
  state.counters["light_requests"] = static_cast<double>(ecs::query<ecs::Entity, ecs::With<vfx::VfxLight>>(w).count());
  for (auto _ : state)
    for (auto& system : frame.systems) ecs::run_system_once(w, *system);
}
BENCHMARK(BM_VisualEffectsFrame)->Unit(benchmark::kMillisecond);

// One frame in which ten casts and ten hits arrive.
void BM_VisualEffectsFrameWithTenCastsAndHits(benchmark::State& state) {
  Frame frame;
  auto& w = frame.app->world();
  const ecs::Entity caster = w.spawn(brindlemar::sim::ClassKind::Psionic);
  const ecs::Entity target = w.spawn();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 10; ++i) {
      w.write_message(brindlemar::sim::SpellCast{caster, Vec3(0, 1, 0), Vec3(0, 0, -1), 0});
      brindlemar::sim::SpellHit hit;
      hit.attacker = caster;
      hit.target = target;
      hit.point = Vec3(0, 1, -5);
      w.write_message(hit);
    }
    state.ResumeTiming();
    for (auto& system : frame.systems) ecs::run_system_once(w, *system);
  }
}
BENCHMARK(BM_VisualEffectsFrameWithTenCastsAndHits)->Unit(benchmark::kMillisecond);

void BM_InitVfxAssets(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto app = base_app();
    auto init = ecs::make_system(vfx::init_vfx_assets);
    state.ResumeTiming();
    ecs::run_system_once(app->world(), *init);
    state.PauseTiming();
    app.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InitVfxAssets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
