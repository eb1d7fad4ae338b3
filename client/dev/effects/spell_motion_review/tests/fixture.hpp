#pragma once
// A bare world holding what the spell motion review reads on a frame: the local player, the slot,
// the camera, the clocks, the message buffers, the screenshot writer and a visual-effect readout
// the test fills in. The working directory is a temporary folder with a few model files in it.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/effects/spell_motion_review/drive.hpp"
#include "client/dev/effects/spell_motion_review/readout.hpp"
#include "client/dev/effects/spell_motion_review/review.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_motion_review::test_support {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace engine;

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs in a temporary working directory holding the shipped firebolt and small flame puff scenes and
// one candidate scene, and goes back on destruction.
struct WorkingDir {
  asset::test_support::TempDir tmp;
  fs::path previous = fs::current_path();
  WorkingDir() {
    write_file(tmp.path() / "assets/models/spells/firebolt.glb", "firebolt scene");
    write_file(tmp.path() / "assets/models/spells/small_flame_puff.glb", "puff scene");
    write_file(tmp.path() / "dev-assets/spell-candidates/firestreak-fidelity-01/firebolt.glb", "candidate scene");
    fs::current_path(tmp.path());
  }
  ~WorkingDir() { fs::current_path(previous); }
  const fs::path& path() const { return tmp.path(); }
};

struct ReviewWorld {
  WorkingDir cwd;
  fs::path dir = cwd.path() / "evidence";
  ecs::World w;
  ecs::Entity local, camera;
  ecs::MessageCursor exit_cursor;
  std::set<ecs::Entity> delivered;
  json::Value snapshot = json::Object{{"scenes", json::Array{}}, {"scenes_truncated", false}};
  std::optional<json::Value> candidate_observation;

  ReviewWorld() {
    fs::create_directory(dir);
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(app::Time<>{});
    w.insert_resource(app::Time<app::Fixed>{});
    w.insert_resource(app::FrameCount{});
    w.insert_resource(render::ScreenshotWriter{});
    w.insert_resource(app::State<AppState>{AppState::InGame});
    w.insert_resource(SelectedSpell{1});
    w.register_message<app::AppExit>();
    w.register_message<sim::SpellCast>();
    w.register_message<sim::SpellEnded>();
    w.insert_resource(VisualReadout{
        .vfx_snapshot = [this](ecs::World&) { return snapshot; },
        .candidate = [this](ecs::World&, bool) { return candidate_observation; },
    });
    local = w.spawn(LocalPlayer{});
    camera = w.spawn(PlayerCamera{});
  }

  void start(Review r) {
    r.shot_dir = dir;
    w.insert_resource(std::move(r));
  }
  Review& review() { return w.resource<Review>(); }
  void cast(std::uint8_t slot = 1) { w.write_message(sim::SpellCast{local, Vec3(0, 1, 0), Vec3(1, 0, 0), slot}); }

  // One frame at review time `t` (real and virtual clocks alike), then the review's post-update step.
  void frame(double t, bool skip_frame = false) {
    const auto ns = static_cast<std::uint64_t>(t * 1e9);
    auto& real = w.resource<app::Time<app::Real>>();
    real.advance_by(ns - real.elapsed_ns);
    auto& game = w.resource<app::Time<>>();
    game.advance_by(ns - game.elapsed_ns);
    auto& fixed = w.resource<app::Time<app::Fixed>>();
    fixed.advance_by(ns - fixed.elapsed_ns);
    w.resource<app::FrameCount>().value += skip_frame ? 2 : 1;
    capture(w);
  }
  // The engine delivers every capture requested so far at this size.
  void deliver(std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    std::vector<ecs::Entity> shots;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<render::Screenshot>>(w))
      if (!delivered.contains(e)) shots.push_back(e);
    for (ecs::Entity e : shots) {
      delivered.insert(e);
      w.trigger_targets(render::ScreenshotCaptured{e, render::Image::solid(width, height, 10, 20, 30, 255)}, e);
    }
    w.resource<render::ScreenshotWriter>().wait_idle();
  }
  std::vector<app::AppExit> exits() {
    std::vector<app::AppExit> out;
    for (const auto& e : w.messages<app::AppExit>()->read(exit_cursor)) out.push_back(e);
    return out;
  }
  std::vector<json::Value> lines(std::string_view event) {
    std::vector<json::Value> out;
    std::ifstream in(dir / "events.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto v = json::read(line);
      if (v && *v.value->find("event")->as_string() == event) out.push_back(*v.value);
    }
    return out;
  }
  json::Value summary() {
    std::ifstream in(dir / "summary.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::read(text.str()).value.value_or(json::Value(nullptr));
  }
};

}  // namespace brindlemar::client::spell_motion_review::test_support
