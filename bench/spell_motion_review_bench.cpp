// What the flight burst costs the frame it photographs: one observation step with its capture request
// and evidence line (a snapshot of 24 scene rows of 8 materials each), and, apart from the frame, the
// PNG the writer thread encodes for each 1280x720 capture. The burst needs a capture on every frame,
// so the frame step's goal is under 2 ms; the PNG write only has to keep up with the frame rate.
// Run by hand from the checkout: build/default/bench/spell_motion_review_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/effects/spell_motion_review/burst.hpp"
#include "client/dev/effects/spell_motion_review/readout.hpp"
#include "client/effects/vfx/components.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "sim/combat_messages.hpp"

using namespace engine;
using namespace brindlemar::client;
using namespace brindlemar::client::spell_motion_review;
namespace json = core::json;
namespace sim = brindlemar::sim;
namespace fs = std::filesystem;

namespace {

json::Value snapshot(ecs::Entity visual) {
  json::Array scenes;
  for (int s = 0; s < 24; ++s) {
    json::Array materials;
    for (int m = 0; m < 8; ++m)
      materials.push_back(json::Object{{"alpha", 1.0}, {"available", true}, {"base_color_rgba", json::Array{1.0, 0.5, 0.2, 1.0}},
                                       {"entity", 100 + m}, {"material_asset", "AssetId<StandardMaterial>(3v0)"}});
    scenes.push_back(json::Object{{"entity", s == 0 ? visual.to_bits() : 1000u + s},
                                  {"materials", std::move(materials)},
                                  {"model_path", "models/spells/firebolt.glb#Scene0"},
                                  {"ready", true}});
  }
  return json::Object{{"scenes", std::move(scenes)}, {"scenes_truncated", false}};
}

void BM_BurstCaptureFrame(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "brindlemar-motion-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);
  ecs::World w;
  w.insert_resource(app::Time<app::Real>{});
  w.insert_resource(app::Time<>{});
  w.insert_resource(app::FrameCount{});
  w.insert_resource(app::State<AppState>{AppState::InGame});
  w.insert_resource(SelectedSpell{1});
  w.register_message<sim::SpellCast>();
  const ecs::Entity local = w.spawn(LocalPlayer{});
  w.spawn(PlayerCamera{});
  const ecs::Entity projectile = w.spawn(sim::Projectile{.owner = local, .spell = 1});
  const ecs::Entity visual = w.spawn(vfx::SpellScenePolicy{.name = "firebolt", .meshes = 1, .applied = true, .ready = true},
                                     ecs::ChildOf{projectile});
  const json::Value canned = snapshot(visual);
  w.insert_resource(VisualReadout{.vfx_snapshot = [&](ecs::World&) { return canned; },
                                  .candidate = [](ecs::World&, bool) { return std::optional<json::Value>(); }});
  w.write_message(sim::SpellCast{local, Vec3(0), Vec3(1, 0, 0), 1});
  Review r;
  r.shot_dir = dir;
  r.spell = "firebolt";
  r.provenance = json::Object{{"candidate", nullptr}, {"firestreak_gain", nullptr}};
  r.target_frames = 1u << 30;
  for (auto _ : state) {
    ++w.resource<app::FrameCount>().value;
    observe_frame(w, r, 1.0);
    state.PauseTiming();
    std::vector<ecs::Entity> shots;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<render::Screenshot>>(w)) shots.push_back(e);
    for (ecs::Entity e : shots) w.despawn(e);
    state.ResumeTiming();
  }
  if (r.failure) state.SkipWithError(r.failure->c_str());
  fs::remove_all(dir);
}
BENCHMARK(BM_BurstCaptureFrame)->Unit(benchmark::kMillisecond);

void BM_MotionPngWrite(benchmark::State& state) {
  const fs::path path = fs::temp_directory_path() / "brindlemar-motion-bench.png";
  const render::Image image = render::Image::solid(1280, 720, 120, 130, 140, 255);
  for (auto _ : state) {
    auto written = render::write_png_rgb8(path, image.width, image.height, image.data, render::kPngLevelFast);
    benchmark::DoNotOptimize(written);
  }
  fs::remove(path);
}
BENCHMARK(BM_MotionPngWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
