// Effect playback per frame. Budget: 200 live instances, each with two systems of 64 particles and
// an 8-node scene with a mesh per node, stepped and rewritten in under 2 ms of CPU.
#include <benchmark/benchmark.h>

#include <memory>

#include "client/camera.hpp"
#include "client/nif_effect/draw_entities.hpp"
#include "client/nif_effect/effect_build.hpp"
#include "client/nif_effect/library.hpp"
#include "client/nif_effect/playback.hpp"
#include "client/nif_morph/plugin.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace {

using namespace brindlemar::client;
namespace fx = nif_effect;
namespace format = nif_effect::format;

format::SystemDef full_system(float axis) {
  format::SystemDef s;
  s.max_particles = 64;
  s.use_total = true;
  s.system_to_effect = format::kIdentity4;
  s.params.life = 1.0f;
  s.params.size = 0.2f;
  s.params.speed = 1.0f;
  s.params.speed_var = 0.3f;
  s.params.spread_phi = 0.5f;
  s.params.spread_theta = 3.0f;
  s.params.preroll = 1.0f;
  s.params.emit_stop = -1.0f;
  s.params.dir_mode = 3;
  s.params.emit_axis = {0, 0, axis};
  s.alpha = 1.0f;
  s.emissive = {1, 0.5f, 0.2f};
  s.colour_keys = {{0, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {2, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}}};
  s.time = format::TimeDef{0, 2, 1, 0, format::Cycle::Loop};
  return s;
}

format::EffectFile bench_file() {
  format::EffectFile f;
  f.units_per_metre = 1.0f;
  f.systems = {full_system(1), full_system(-1)};
  f.scene = format::SceneFile{};
  for (std::uint64_t k = 0; k < 8; ++k) {
    format::SceneNodeDef n;
    if (k > 0) n.parent = k - 1;
    n.scale = 1;
    n.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    n.position_keys = {{0, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {1, {0.1f, 0, 0}, {1, 0, 0}, {0, 0, 0}}};
    n.time = format::TimeDef{0, 1, 1, 0, format::Cycle::Loop};
    f.scene->nodes.push_back(n);
    format::SceneMeshDef m;
    m.node = k;
    m.mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.mesh.triangles = {{0, 1, 2}, {1, 3, 2}};
    m.mesh.emissive = {1, 1, 1};
    m.mesh.alpha = 1;
    m.alpha_keys = {{0, {1}, {0}, {0}}, {1, {0}, {0}, {0}}};
    f.scene->meshes.push_back(m);
  }
  return f;
}

struct Stage {
  engine::app::App app;
  explicit Stage(int instances) {
    app.add_plugins(engine::window::WindowPlugin{{}, engine::window::WindowBackend::Headless},
                    engine::scene::TransformPlugin{}, engine::render::RenderPlugin{engine::render::RenderBackend::Null},
                    NifMorphPlugin{});
    auto& w = app.world();
    fx::NifEffects effects;
    effects.quad = w.resource<fx::MeshStore>().add(fx::effect_quad());
    w.insert_resource(std::move(effects));
    w.insert_resource(fx::NifPool{});
    fx::BuildAssets assets{
        [](std::string_view, const std::optional<format::SourceSampler>&) { return fx::ImageHandle(); },
        [&w](fx::ImageHandle t, format::Blend b) { return fx::quad_material(w.resource<fx::MaterialStore>(), t, b); },
        [&w](fx::ImageHandle t, engine::Vec4 c, format::MeshBlend b) {
          return w.resource<fx::MaterialStore>().add(fx::clone_mesh_material(t, c, b));
        },
        [&w](engine::render::Mesh m) { return w.resource<fx::MeshStore>().add(std::move(m)); },
    };
    auto effect = std::make_shared<const fx::EffectDef>(std::move(*fx::build_effect(bench_file(), assets)));
    w.spawn(PlayerCamera{}, engine::scene::Transform::from_xyz(0, 1.5f, 10));
    for (int i = 0; i < instances; ++i) {
      fx::NifEffectInstance instance;
      instance.effect = effect;
      instance.anchor = {fx::EffectAnchor::Fixed{engine::Vec3(static_cast<float>(i % 20), 0, static_cast<float>(i / 20))}};
      w.spawn(std::move(instance), engine::scene::Transform{});
    }
    app.add_systems(engine::app::PostUpdate, engine::app::chain(fx::spawn_nif_quads, fx::tick_nif_effects));
    app.update();
    app.update();
    w.resource<engine::app::Time<>>().delta_ns = 16'666'667;
  }
};

void BM_TwoHundredInstancesStepped(benchmark::State& state) {
  Stage stage(200);
  auto& w = stage.app.world();
  for (auto _ : state) fx::tick_nif_effects(w);
}
BENCHMARK(BM_TwoHundredInstancesStepped)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
