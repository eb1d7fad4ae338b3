/*
 * Builds by hand the state that engine systems would otherwise compute, so a test can call
 * request, observe or note_delivery directly without running an app. Tests take a ReviewWorld,
 * change one resource or component, make the call and read the outcome from review() and lines().
 * Each instance has its own folder on disk, so cases in a loop do not see each other's logs.
 */
#pragma once
// A bare world holding what the review reads: a settled 1280 x 720 window, the first-person camera,
// the local player, the wizard and healer spell lists, the clocks and the combat messages, and a
// fresh evidence folder removed at the end.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/dev/effects/nif_morph_review/review.hpp"
#include "client/flow/pause.hpp"
#include "engine/app/app.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::nif_morph_review::testing {

inline std::filesystem::path fresh_dir() {
  // The process ID keeps parallel test processes apart and the counter keeps folders within one
  // process apart.
  static std::atomic<int> n{0};
  auto dir = std::filesystem::temp_directory_path() /
             ("nif-morph-review-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  // A folder left behind by an earlier process with the same ID would bring old log lines with it.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  return dir;
}

inline data::ClassDef class_with(sim::ClassKind kind, std::vector<std::string> ids) {
  data::ClassDef c{.kind = kind};
  // The order of the ids is the order of the spell list, and so fixes the slot numbers that cast
  // messages use.
  for (auto& id : ids) c.spells.push_back(data::SpellDef{.id = std::move(id)});
  return c;
}

struct ReviewWorld {
  engine::ecs::World w;
  std::filesystem::path dir = fresh_dir();
  engine::ecs::Entity player;
  engine::ecs::Entity camera;

  explicit ReviewWorld(std::string spell = "whirlwind_i") {
    using namespace engine;
    engine::window::Window win;
    win.resolution = engine::window::WindowResolution(1280, 720);
    win.resolution.scale_factor_override = 1.0f;
    w.spawn(win, engine::window::PrimaryWindow{});
    render::Camera cam;
    // No camera system runs here, so the computed target and viewport are filled in to agree with
    // the window.
    cam.computed.valid = true;
    cam.computed.target_size = UVec2(1280, 720);
    cam.computed.viewport.physical_size = UVec2(1280, 720);
    camera = w.spawn(cam, PlayerCamera{}, scene::Transform{}, scene::GlobalTransform{}, render::VisibleEntities{});
    player = w.spawn(LocalPlayer{});
    w.insert_resource(Paused{});
    w.insert_resource(app::FrameCount{});
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(app::Time<>{});
    w.insert_resource(app::NextState<AppState>{});
    w.insert_resource(render::ScreenshotWriter{});
    data::GameContent content;
    // whirlwind_i sits at index 1, which is why tests write slot 1 for the reviewed cast and 0 or
    // 2 for a different spell.
    content.classes.push_back(class_with(sim::ClassKind::Wizard, {"firebolt", "whirlwind_i", "turbulence"}));
    content.classes.push_back(class_with(sim::ClassKind::Healer, {"smite", "bleeding"}));
    w.insert_resource(LoadedContent{std::move(content)});
    w.register_message<sim::SpellCast>();
    w.register_message<sim::SpellEnded>();
    w.register_message<engine::app::AppExit>();
    Review r{.shot_dir = dir, .spell = spell, .source_ages = source_ages(spell)};
    w.insert_resource(std::move(r));
  }
  ~ReviewWorld() {
    // The writer goes first, so it no longer exists when its output folder is deleted.
    w.remove_resource<engine::render::ScreenshotWriter>();
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  Review& review() { return w.resource<Review>(); }
  // The events log, one JSON text per line.
  std::vector<std::string> lines() const {
    // A log that was never created gives an empty list, the same as an empty file.
    std::vector<std::string> out;
    std::ifstream in(dir / "events.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

}  // namespace brindlemar::client::nif_morph_review::testing
