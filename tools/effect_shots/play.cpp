/*
 * Plays a single library effect through the effect plugin and photographs it at the requested
 * ages. The library is loaded and its textures awaited first, then the effect is looked up by its
 * contact sheet label and spawned either on a moving carrier or at a fixed point. One closure
 * moves the carrier and the clock together, and everything after the spawn has to go through it,
 * the screenshots included. The renderer's upload counters are read around each shot, and the
 * differences are logged and, on request, decide the exit status.
 */
#include "tools/effect_shots/play.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <system_error>

#include "client/base/app_state.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/placement.hpp"
#include "client/effects/nif_effect/plugin.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/log.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "tools/effect_shots/sheet.hpp"
#include "tools/effect_shots/stage.hpp"

namespace brindlemar::tools::effect_shots {

namespace nif_effect = client::nif_effect;
using namespace engine;

namespace {

constexpr double kFrame = 1.0 / 60.0;
// Metres added to the height of an effect that stands still, which keeps one at height 0 just
// clear of the floor.
constexpr float kLift = 0.02f;

// A reading of the renderer's running totals; only the difference between two readings says what
// happened in between.
struct Uploads {
  std::uint64_t meshes = 0;
  std::uint64_t images = 0;
};

Uploads uploads(const ecs::World& w) {
  const auto& d = w.resource<render::RenderDiagnostics>();
  return {d.mesh_uploads, d.image_uploads};
}

// Turns a label into a file name stem: spaces and slashes become underscores, then the last
// ".json" is cut out, wherever it stands. "node.json ffffff" becomes "node_ffffff".
std::string stem_of(std::string_view label) {
  std::string s(label);
  for (char& c : s)
    if (c == ' ' || c == '/') c = '_';
  if (const auto dot = s.rfind(".json"); dot != std::string::npos) s.erase(dot, 5);
  return s;
}

}  // namespace

int run_play(const PlayOptions& o) {
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) {
    ENGINE_ERROR("effect shots: cannot make the folder {}: {}", o.out.string(), ec.message());
    return 1;
  }
  app::App app;
  window::Window win;
  win.resolution = window::WindowResolution(o.width, o.height);
  win.min_size = UVec2(1);
  app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Sdl}, asset::AssetPlugin{o.assets, 2},
                  asset::ImageLoaderPlugin{}, scene::TransformPlugin{}, render::RenderPlugin{});
  app.init_state(client::AppState::InGame);
  app.add_message<sim::SpellCast>();
  app.add_plugins(client::NifMorphPlugin{}, client::NifEffectPlugin{});
  auto& w = app.world();
  if (w.resource<render::RenderDiagnostics>().backend != "OpenGL") {
    ENGINE_ERROR("effect shots: no OpenGL context");
    return 2;
  }
  w.resource<app::Time<app::Virtual>>().max_delta_ns = 10'000'000'000;
  // The camera rises with its distance, so the effect is seen from above at any range: 1.5 m up at
  // 3.2 m away, 3.2 m up at 10 m.
  build_stage(w, Vec3(0.0f, 0.7f + 0.25f * o.distance, o.distance), Vec3(0.0f, 0.8f, 0.0f),
              static_cast<float>(o.width) / static_cast<float>(o.height));
  const auto step = [&](double seconds) {
    app.insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(std::llround(seconds * 1e9))));
    app.update();
  };
  step(0.0);  // start-up loads the library
  // Must follow the update that starts the loading and come before the shots. Textures arriving
  // later would be missing from the first pictures and would count as uploads between shots.
  w.resource<asset::AssetServer>().wait_until_idle(std::chrono::seconds(30));
  for (int i = 0; i < 3; ++i) step(kFrame);  // the window, the textures and the pipelines settle

  std::optional<SheetEntry> found;
  // The search does not stop at a match, so of several entries with the same label the last one is
  // played.
  for (const SheetEntry& e : sheet_entries(w.resource<nif_effect::NifEffects>()))
    if (e.label == o.effect) found = e;
  if (!found) {
    ENGINE_ERROR("effect shots: the library has no effect labelled \"{}\" (the contact sheet shows the labels)",
                 o.effect);
    return 1;
  }
  const nif_effect::EffectDef& def = *found->effect;
  // Relies on the ages being sorted; without any, the flight would start at the centre.
  const double last_age = o.ages.empty() ? 0.0 : o.ages.back();
  std::optional<ecs::Entity> carrier;
  ecs::Entity instance = ecs::Entity::PLACEHOLDER;
  if (found->travel > 0.0f) {
    // A flight is centred on the stage halfway through the shots.
    const Vec3 start(-found->travel * static_cast<float>(last_age) * 0.5f, found->height, 0.0f);
    // At 2 m/s with a last age of 1.5 s the carrier starts at x = -1.5 and ends at +1.5. The
    // component states the velocity, while advance below does the moving.
    carrier = w.spawn(scene::Transform::from_translation(start), sim::Velocity{Vec3(found->travel, 0.0f, 0.0f)});
    nif_effect::NifEffectInstance play;
    play.effect = found->effect;
    play.anchor = {nif_effect::EffectAnchor::Follow{*carrier}};
    instance = w.spawn(std::move(play), scene::Transform{}, scene::Visibility::Inherited);
  } else {
    // Just above the floor, so that flat ground effects do not fight with it.
    const Vec3 at(0.0f, found->height + kLift, 0.0f);
    // A hit at height 0.8 is anchored at 0.82.
    instance = w.spawn(nif_effect::facing(found->effect, {nif_effect::EffectAnchor::Fixed{at}}, 1.0f, 0.0f),
                       scene::Transform{}, scene::Visibility::Inherited);
  }
  // Moves the carrier before the update, so the effect is drawn where the flight stands at the end
  // of the step. Calling step directly would age the effect and leave its carrier behind.
  const auto advance = [&](double seconds) {
    if (carrier)
      if (auto at = w.get_mut<scene::Transform>(*carrier))
        at->translation.x += found->travel * static_cast<float>(seconds);
    step(seconds);
  };
  spdlog::info("effect shots: playing {} ({} systems{}{}{}, {})", o.effect, def.systems.size(),
               def.scene ? fmt::format(", a scene of {} nodes", def.scene->nodes.size()) : "",
               def.flipbook ? fmt::format(", a flipbook of {} frames", def.flipbook->frames.size()) : "",
               def.planes.empty() ? "" : fmt::format(", {} planes", def.planes.size()),
               def.lifetime ? fmt::format("lifetime {:.3f} s", *def.lifetime) : "no lifetime");

  // Read before the instance's first update, so what that update uploads is counted in the first
  // interval.
  Uploads before = uploads(w);
  advance(0.0);  // the instance's first frame plays time 0
  const std::string stem = stem_of(o.effect);
  double elapsed = 0.0, previous_age = 0.0;
  // A broken still check only clears this flag; the remaining pictures are taken all the same, and
  // the status reports it at the end.
  bool still = true;
  std::vector<render::Image> frames;
  for (double age : o.ages) {
    // An effect without a lifetime has no upper limit on its ages.
    if (def.lifetime && age >= *def.lifetime) {
      ENGINE_WARN("effect shots: age {} s is past the effect's lifetime of {} s", age, *def.lifetime);
      break;
    }
    while (elapsed + kFrame < age) {
      advance(kFrame);
      elapsed += kFrame;
    }
    const auto file = o.out / fmt::format("{}_{:.3f}s.png", stem, age);
    // Gets advance rather than step, so that the carrier also covers the last part of a frame.
    auto image = shoot(w, file, advance, age - elapsed);
    elapsed = age;
    if (!image) {
      ENGINE_ERROR("effect shots: the screenshot at {} s never arrived", age);
      return 1;
    }
    // An instance that is gone would leave a picture of the bare stage, which must not pass as a
    // shot of the effect.
    if (!w.exists(instance)) {
      ENGINE_ERROR("effect shots: the instance ended before {} s", age);
      return 1;
    }
    const Uploads now = uploads(w);
    spdlog::info("effect shots: {} ({} mesh and {} image uploads since {} s)", file.string(),
                 now.meshes - before.meshes, now.images - before.images, previous_age);
    // An interval is judged only when it begins at or after the given age. With shots at 0.5, 1.0
    // and 1.5 s and a limit of 1.0, only the uploads between 1.0 and 1.5 s can fail the run.
    if (o.still_from && previous_age >= *o.still_from && (now.meshes != before.meshes || now.images != before.images)) {
      ENGINE_ERROR("effect shots: {} uploaded assets between {} s and {} s, where it is still", o.effect,
                   previous_age, age);
      still = false;
    }
    if (!frames.empty())
      spdlog::info("effect shots: {:.2f}% of the pixels changed from {} s", changed_fraction(frames.back(), *image) * 100.0,
                   previous_age);
    // The image is moved away here, so the comparison above has to come first.
    frames.push_back(std::move(*image));
    before = now;
    previous_age = age;
  }
  const auto& writer = w.resource<render::ScreenshotWriter>();
  // The failure list is complete only after the last picture has been written.
  writer.wait_idle();
  if (const auto failures = writer.take_failures(); !failures.empty()) {
    for (const auto& f : failures) ENGINE_ERROR("effect shots: {}", f);
    return 1;
  }
  return still ? 0 : 1;
}

}  // namespace brindlemar::tools::effect_shots
