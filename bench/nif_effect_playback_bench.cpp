// Effect playback per frame. Budget: 200 live instances, each with two systems of 64 particles and
// an 8-node scene with a mesh per node, stepped and rewritten in under 2 ms of CPU.
// Also, on the OpenGL renderer (SDL_VIDEODRIVER=offscreen), the meshes and images the renderer
// uploads a frame, counted by its own diagnostics: none for 200 still instances, the particle
// batches for the playing ones.
#include <benchmark/benchmark.h>

#include <memory>

#include "client/camera/camera.hpp"
#include "client/effects/nif_effect/draw_entities.hpp"
#include "client/effects/nif_effect/effect_build.hpp"
#include "client/effects/nif_effect/library.hpp"
#include "client/effects/nif_effect/playback.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace {

using namespace brindlemar::client;
namespace fx = nif_effect;
namespace format = nif_effect::format;
namespace render = engine::render;

// The two systems of a bench effect differ only in the sign of `axis`, the z of the emission axis.
// Everything else is fixed, so both carry the same load. The colour keys sit at 0 and 2, the first
// two values of the looping time definition.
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

// Two full systems and an 8-node chain with keyed positions and opacity; `still`: no particles, no
// keys, nothing that changes.
format::EffectFile bench_file(bool still = false) {
  format::EffectFile f;
  f.units_per_metre = 1.0f;
  f.systems = {full_system(1), full_system(-1)};
  // Both systems stay in the list with no particle slots and no preroll, so a still instance has
  // the same number of systems as a playing one.
  if (still)
    for (auto& s : f.systems) {
      s.params.preroll = 0;
      s.max_particles = 0;
    }
  // The scene must hold a value before the loop below reaches through it with `->`.
  f.scene = format::SceneFile{};
  for (std::uint64_t k = 0; k < 8; ++k) {
    format::SceneNodeDef n;
    // Node 0 keeps the default parent and heads the chain. The guard also stops the unsigned `k -
    // 1` from wrapping at k = 0. Parents are pushed before their children, so each parent index
    // already refers to a node in the list.
    if (k > 0) n.parent = k - 1;
    n.scale = 1;
    n.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    n.translation = {0.1f, 0, 0};
    // With keys on every node, movement at node 0 carries down through the seven nodes below it,
    // the worst case for a chain of this length.
    if (!still) {
      n.position_keys = {{0, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {1, {0.1f, 0, 0}, {1, 0, 0}, {0, 0, 0}}};
      n.time = format::TimeDef{0, 1, 1, 0, format::Cycle::Loop};
    }
    f.scene->nodes.push_back(n);
    format::SceneMeshDef m;
    // One node and one mesh are pushed per pass, so mesh k hangs on node k. The mesh is a unit
    // square: two triangles that share the edge between vertices 1 and 2.
    m.node = k;
    m.mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.mesh.triangles = {{0, 1, 2}, {1, 3, 2}};
    m.mesh.emissive = {1, 1, 1};
    m.mesh.alpha = 1;
    if (!still) m.alpha_keys = {{0, {1}, {0}, {0}}, {1, {0}, {0}, {0}}};
    f.scene->meshes.push_back(m);
  }
  return f;
}

// A world with a camera and a grid of instances that share one effect definition. It can be driven
// in two ways: by calling the tick directly, or through frame(), which runs the whole schedule.
struct Stage {
  engine::app::App app;
  bool gl = false;
  Stage(int instances, bool on_gl = false, bool still = false) {
    engine::window::Window win;
    win.resolution = engine::window::WindowResolution(320, 240);
    app.add_plugins(engine::window::WindowPlugin{win, on_gl ? engine::window::WindowBackend::Sdl
                                                            : engine::window::WindowBackend::Headless},
                    engine::scene::TransformPlugin{},
                    engine::render::RenderPlugin{on_gl ? engine::render::RenderBackend::OpenGl
                                                       : engine::render::RenderBackend::Null},
                    NifMorphPlugin{});
    auto& w = app.world();
    // Read back from the renderer instead of copied from `on_gl`, so callers learn which backend
    // is really running.
    gl = w.resource<engine::render::RenderDiagnostics>().backend == "OpenGL";
    fx::NifEffects effects;
    effects.quad = w.resource<fx::MeshStore>().add(fx::effect_quad());
    w.insert_resource(std::move(effects));
    w.insert_resource(fx::NifPool{});
    // The callbacks put materials and meshes into this world's stores, so the plugins must be
    // added first. The image callback returns an empty handle for any name, which keeps file
    // reading and decoding out of the bench.
    fx::BuildAssets assets{
        [](std::string_view, const std::optional<format::SourceSampler>&) { return fx::ImageHandle(); },
        [&w](fx::ImageHandle t, format::Blend b) { return fx::quad_material(w.resource<fx::MaterialStore>(), t, b); },
        [&w](fx::ImageHandle t, engine::Vec4 c, format::MeshBlend b) {
          return w.resource<fx::MaterialStore>().add(fx::clone_mesh_material(t, c, b));
        },
        [&w](engine::render::Mesh m) { return w.resource<fx::MeshStore>().add(std::move(m)); },
    };
    // Built once; every instance below holds the same pointer.
    auto effect = std::make_shared<const fx::EffectDef>(std::move(*fx::build_effect(bench_file(still), assets)));
    render::PerspectiveProjection lens;
    lens.aspect_ratio = 320.0f / 240.0f;
    // The camera looks at (10, 0, 5), near the middle of the grid: 200 instances cover x from 0 to
    // 19 and z from 0 to 9.
    w.spawn(PlayerCamera{}, render::Camera3d{}, render::Projection{lens},
            engine::scene::Transform::from_xyz(10, 8, 30).looking_at(engine::Vec3(10, 0, 5)));
    for (int i = 0; i < instances; ++i) {
      fx::NifEffectInstance instance;
      instance.effect = effect;
      // Rows of twenty, one unit apart: instance 45 stands at x = 5, z = 2. The division is done
      // on integers, before the cast, to give whole rows.
      instance.anchor = {fx::EffectAnchor::Fixed{engine::Vec3(static_cast<float>(i % 20), 0, static_cast<float>(i / 20))}};
      w.spawn(std::move(instance), engine::scene::Transform{}, engine::scene::Visibility::Inherited);
    }
    // Running ahead of transform propagation and the asset events lets the same frame pick up the
    // transforms and meshes the tick has written.
    app.add_systems(engine::app::PostUpdate, engine::app::chain(fx::spawn_nif_quads, fx::tick_nif_effects)
                                                 .before(NifMorphSystems{})
                                                 .before(engine::scene::TransformSystems::Propagate)
                                                 .before(engine::asset::AssetSystems::Events));
    app.update();
    app.update();
    // Set after the updates because the stepped bench calls the tick without another app update,
    // so this delta stays in force for each iteration: one frame at 60 Hz.
    w.resource<engine::app::Time<>>().delta_ns = 16'666'667;
  }
  // The manual step moves the effects on by a sixtieth of a second, however long the frame takes
  // to draw.
  void frame() {
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(16'666'667));
    app.update();
  }
};

void BM_TwoHundredInstancesStepped(benchmark::State& state) {
  Stage stage(200);
  auto& w = stage.app.world();
  for (auto _ : state) fx::tick_nif_effects(w);
}
BENCHMARK(BM_TwoHundredInstancesStepped)->Unit(benchmark::kMillisecond);

// Whole frames on the OpenGL renderer; the figures that matter are the upload counters.
void BM_TwoHundredInstancesUploads(benchmark::State& state) {
  const bool still = state.range(0) != 0;
  Stage stage(200, true, still);
  // Upload counts from another backend would say nothing about OpenGL, so the run ends with an
  // error instead of reporting them.
  if (!stage.gl) {
    state.SkipWithError("no OpenGL context (run with SDL_VIDEODRIVER=offscreen)");
    return;
  }
  auto& w = stage.app.world();
  for (int i = 0; i < 3; ++i) stage.frame();  // everything drawn once
  const auto& diag = w.resource<engine::render::RenderDiagnostics>();
  // `diag` is a reference and keeps counting, while these are copies taken after the warm-up. The
  // difference at the end therefore leaves out the first uploads: 60 more after 30 frames reads as
  // 2 a frame.
  const std::uint64_t meshes = diag.mesh_uploads, images = diag.image_uploads;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    stage.frame();
    ++frames;
  }
  state.counters["mesh_uploads_per_frame"] = static_cast<double>(diag.mesh_uploads - meshes) / static_cast<double>(frames);
  state.counters["image_uploads_per_frame"] = static_cast<double>(diag.image_uploads - images) / static_cast<double>(frames);
}
// Still runs first, then playing. The fixed 30 iterations cover half a second of effect time and
// keep the divisor above zero.
BENCHMARK(BM_TwoHundredInstancesUploads)->ArgName("still")->Arg(1)->Arg(0)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
