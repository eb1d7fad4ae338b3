// The morph review's oblique camera, which rebuilds the whole morph diagnostics document every frame
// to find the reviewed cue and hold the pose beside it. Budget: under 1 ms a frame with one live cue
// of two 256-vertex shapes.
#include <benchmark/benchmark.h>

#include <memory>

#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/effect_def.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "client/effects/nif_morph/testing/fixtures.hpp"
#include "client/dev/effects/nif_morph_review/camera.hpp"
#include "client/dev/effects/nif_morph_review/review.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace {

using namespace brindlemar::client;
namespace testing = nif_morph::testing;
namespace json = core::json;

// Everything up to the first review_camera call is untimed set-up: an effect instance, a cue
// parented to it, and a review record that describes the same cue.
void BM_ObliqueCameraWithOneCue(benchmark::State& state) {
  engine::app::App app;
  app.add_plugins(engine::window::WindowPlugin{{}, engine::window::WindowBackend::Headless},
                  engine::scene::TransformPlugin{}, engine::render::RenderPlugin{engine::render::RenderBackend::Null},
                  NifMorphPlugin{});
  auto& w = app.world();
  w.spawn(PlayerCamera{}, engine::scene::Transform::from_xyz(0, 1.5f, 3));
  const engine::ecs::Entity player = w.spawn(LocalPlayer{});
  w.insert_resource(LoadedContent{});
  w.register_message<brindlemar::sim::SpellEnded>();
  // The effect's anchor, the cue and the recorded end of the spell all use this one point, so the
  // review's data agrees with what stands in the world.
  const engine::Vec3 base(4.0f, 0.5f, -2.0f);
  nif_effect::NifEffectInstance instance;
  instance.anchor = nif_effect::EffectAnchor{nif_effect::EffectAnchor::Fixed{base}};
  instance.effect = std::make_shared<nif_effect::EffectDef>();
  const engine::ecs::Entity parent = w.spawn(std::move(instance), engine::scene::Transform{});
  // Shape numbers 1 and 2 are the ids listed under `source_shape_ids` below; change them together.
  const auto cue = testing::cue_of({testing::band({.vertices = 256, .targets = 2, .nodes = 2, .shape = 1}),
                                    testing::band({.vertices = 256, .targets = 2, .nodes = 2, .shape = 2})},
                                   100.0f);
  const auto root = nif_morph::spawn(w, cue, base, engine::Vec3(0, 0, -1), 1e9);
  w.add_child(parent, *root);
  // These updates run after the cue is parented and before the review exists, so the hierarchy has
  // been through the schedule by the first camera call.
  app.update();
  app.update();
  nif_morph_review::Review review{.spell = "whirlwind_i", .view = "oblique"};
  review.provenance = json::Object{{"source_shape_ids", json::Array{1, 2}}};
  review.camera_end = brindlemar::sim::SpellEnded{.owner = player, .position = base, .velocity = {1, 0, 0}};
  w.insert_resource(std::move(review));
  nif_morph_review::review_camera(w);
  // The untimed call above must have produced a pose. Without this check, a call that found no cue
  // could be timed as a fast result. After SkipWithError the loop below runs no iterations.
  if (!w.resource<nif_morph_review::Review>().oblique_pose) state.SkipWithError("the cue was not placed");
  for (auto _ : state) nif_morph_review::review_camera(w);
}
BENCHMARK(BM_ObliqueCameraWithOneCue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
