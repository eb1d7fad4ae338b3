// The spell visuals in motion per frame. Budget: 100 trailing projectiles, 200 pieces of death debris
// bouncing on the keep's tiles and 20 beams arriving in one frame take under 1.5 ms of CPU.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/vfx/beams.hpp"
#include "client/effects/vfx/bolts.hpp"
#include "client/effects/vfx/debris.hpp"
#include "client/effects/vfx/plugin.hpp"
#include "client/effects/vfx/projectile_visual.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "client/effects/vfx/trails.hpp"
#include "client/effects/vfx/transients.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace {

using namespace brindlemar::client;
namespace ecs = engine::ecs;
namespace sim = brindlemar::sim;
using engine::Vec3;

constexpr int kProjectiles = 100;
constexpr int kDebris = 200;
constexpr int kBeams = 20;

struct Frame {
  std::unique_ptr<engine::app::App> app = std::make_unique<engine::app::App>();
  std::vector<std::unique_ptr<ecs::System>> systems;
  std::unique_ptr<ecs::System> debris = ecs::make_system(vfx::tick_death_debris);
  ecs::Entity caster;
  Vec3 ground{0.0f};
  std::uint32_t seed = 1;

  float next() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) * 0x1.0p-24f;
  }

  Frame() {
    app->add_plugins(engine::window::WindowPlugin{{}, engine::window::WindowBackend::Headless},
                     engine::asset::AssetPlugin{BRINDLEMAR_SOURCE_DIR "/assets", 1}, engine::scene::ScenePlugin{},
                     engine::render::RenderPlugin{engine::render::RenderBackend::Null},
                     engine::asset::ImageLoaderPlugin{}, engine::scene::GltfPlugin{});
    app->init_state(AppState::InGame);
    app->insert_resource(load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron"));
    sim::MapDef map = sim::map_def(sim::MapId::VezuviroKeep);
    map.prepare();
    ground = map.spawns[0];
    app->insert_resource(std::move(map));
    app->add_plugins(VfxPlugin{});
    app->update();
    auto& w = app->world();
    caster = w.spawn(sim::ClassKind::Wizard, sim::Team::Red);
    // Projectiles of the first ten wizard spells, every trail style the wizard has among them.
    for (int i = 0; i < kProjectiles; ++i) {
      sim::Projectile p;
      p.owner = caster;
      p.spell = static_cast<std::uint8_t>(i % 10);
      w.spawn(p, sim::Velocity{Vec3(0.3f * static_cast<float>(i % 7), 0.1f, -14)},
              engine::scene::Transform::from_xyz(static_cast<float>(i % 10), 1.5f, static_cast<float>(i / 10)));
    }
    app->update();
    top_up_debris();
    systems.push_back(ecs::make_system(vfx::reset_particle_admission));
    systems.push_back(ecs::make_system(vfx::animate_bolts));
    systems.push_back(ecs::make_system(vfx::emit_trails));
    systems.push_back(ecs::make_system(vfx::spawn_beam_vfx));
    systems.push_back(ecs::make_system(vfx::tick_beams));
    systems.push_back(ecs::make_system(vfx::tick_particles));
    w.resource<engine::app::Time<>>().delta_ns = 16'666'667;
  }

  void top_up_debris() {
    auto& w = app->world();
    for (std::size_t n = ecs::query<ecs::Entity, ecs::With<vfx::DeathDebris>>(w).count(); n < kDebris; ++n) {
      vfx::DeathDebris d;
      d.bounces = true;
      d.restitution = 0.8f;
      d.bounces_left = 6;
      d.velocity = Vec3(8 * next() - 4, 3 + 4 * next(), 8 * next() - 4);
      d.gravity = 9.8f;
      w.spawn(engine::scene::Transform::from_translation(ground + Vec3(4 * next() - 2, 0.5f + next(), 4 * next() - 2)),
              d, sim::Lifetime{1e6f});
    }
  }

  // Between frames: last frame's beams go, this frame's arrive, the debris is topped up.
  void prepare() {
    auto& w = app->world();
    std::vector<ecs::Entity> old;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<vfx::Beam>>(w)) old.push_back(e);
    for (ecs::Entity e : old) w.despawn(e);
    for (int i = 0; i < kBeams; ++i)
      w.write_message(sim::BeamCast{caster, std::nullopt, Vec3(static_cast<float>(i), 1.5f, 0),
                                    Vec3(static_cast<float>(i), 1.5f, -12.0f - static_cast<float>(i))});
    top_up_debris();
  }

  void run() {
    auto& w = app->world();
    for (auto& system : systems) ecs::run_system_once(w, *system);
    ecs::run_system_once(w, *debris);
  }
};

void BM_TrailsDebrisAndBeamsFrame(benchmark::State& state) {
  Frame frame;
  auto& w = frame.app->world();
  frame.prepare();
  frame.run();
  for (auto _ : state) {
    state.PauseTiming();
    frame.prepare();
    state.ResumeTiming();
    frame.run();
  }
  state.counters["trailing"] = static_cast<double>(ecs::query<ecs::Entity, ecs::With<vfx::TrailEmitter>>(w).count());
  state.counters["debris"] = static_cast<double>(ecs::query<ecs::Entity, ecs::With<vfx::DeathDebris>>(w).count());
  state.counters["beams"] = static_cast<double>(ecs::query<ecs::Entity, ecs::With<vfx::Beam>>(w).count());
  state.counters["particles"] = static_cast<double>(ecs::query<ecs::Entity, ecs::With<vfx::Particle>>(w).count());
}
BENCHMARK(BM_TrailsDebrisAndBeamsFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
