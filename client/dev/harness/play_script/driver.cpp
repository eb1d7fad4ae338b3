/*
 * Plays a parsed list of steps against the running program, one step at a time. Each update,
 * run_script counts a frame and hands the current step to act, which returns true once the step is
 * over; otherwise the step is tried again next frame until its time limit. A failed check or an
 * expired limit sets PlayScript::failed, and finish then writes the result and asks the program to
 * exit. The position, frame count and start time all live in PlayScript.
 */
#include "client/dev/harness/play_script/driver.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "core/knobs.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::play_script {

using namespace engine;
using Kind = Step::Kind;

namespace {

// Frames a screen is left to lay out and draw before it is judged or captured, and left to the PNG
// writer after a capture.
constexpr std::uint32_t kSettleFrames = 10;
constexpr std::uint32_t kWriterFrames = 40;

// A missing component counts in favour of being shown: only an explicit invisible flag or an empty
// layout hides the entity.
bool shown(ecs::World& world, ecs::Entity e) {
  const auto* seen = world.get<scene::InheritedVisibility>(e);
  const auto* node = world.get<engine::ui::ComputedNode>(e);
  return (!seen || seen->visible) && (!node || !node->is_empty());
}

// Matches any part of a shown text, case included, whereas button_labelled needs the whole label
// to be equal.
bool screen_says(ecs::World& world, std::string_view text) {
  for (auto [e, t] : ecs::query<ecs::Entity, const engine::ui::Text&>(world))
    if (t.value.find(text) != std::string::npos && shown(world, e)) return true;
  return false;
}

// The shown button whose label reads `label`.
std::optional<ecs::Entity> button_labelled(ecs::World& world, std::string_view label) {
  for (auto [e, children] : ecs::query<ecs::Entity, const ecs::Children&, ecs::With<engine::ui::Button>>(world)) {
    if (!shown(world, e)) continue;
    // Only direct children are searched, so a label nested deeper in the button is not found.
    for (const ecs::Entity c : children)
      if (const auto* t = world.get<engine::ui::Text>(c); t && t->value == label) return e;
  }
  return std::nullopt;
}

struct KeyName {
  std::string_view name;
  window::KeyCode code;
  window::NamedKey named;
};
// The key names a script can use. write_key sends nothing for a name that is not listed.
constexpr KeyName kKeys[] = {{"Escape", window::KeyCode::Escape, window::NamedKey::Escape},
                             {"Enter", window::KeyCode::Enter, window::NamedKey::Enter},
                             {"Tab", window::KeyCode::Tab, window::NamedKey::Tab},
                             {"Backspace", window::KeyCode::Backspace, window::NamedKey::Backspace},
                             {"Space", window::KeyCode::Space, window::NamedKey::Space}};

void write_key(ecs::World& world, const Step& step, bool pressed) {
  for (const KeyName& k : kKeys) {
    if (k.name != step.text) continue;
    const auto logical = window::LogicalKey::name(k.named);
    // Space is the only key here that also types a character, so it alone carries text.
    const std::optional<std::string> text = k.named == window::NamedKey::Space ? std::optional<std::string>(" ") : std::nullopt;
    // All repeats go out in the same frame, so a repeat of 3 means three presses now and three
    // releases in the next frame.
    for (unsigned i = 0; i < step.repeat; ++i) {
      auto m = pressed ? window::KeyboardInput::press(k.code, logical, text) : window::KeyboardInput::release(k.code, logical);
      if (const auto w = window::primary_window(world)) m.window = *w;
      world.write_message(m);
    }
  }
}

std::optional<Vec3> local_player_at(ecs::World& world) {
  std::optional<Vec3> at;
  std::size_t locals = 0;
  for (const scene::Transform& t : ecs::query<const scene::Transform&, ecs::With<LocalPlayer>, ecs::With<sim::Player>>(world)) {
    at = t.translation;
    ++locals;
  }
  // Anything but exactly one local player gives no position, and the steps that need one keep
  // waiting.
  return locals == 1 ? at : std::nullopt;
}

// Whether the step is over; false keeps it for the next frame.
bool act(ecs::World& world, PlayScript& script, const Step& step) {
  // run_script raises frames before the call, so a step's first pass sees 1.
  switch (step.kind) {
    case Kind::Press:
      // The step ends only when the press is taken; a missing button is looked for again next
      // frame.
      if (const auto button = button_labelled(world, step.text)) return engine::ui::press_button(world, *button);
      return false;
    case Kind::Key:
      // Press and release fall in separate frames, and the third frame passes before the next step
      // starts.
      if (script.frames == 1) write_key(world, step, true);
      if (script.frames == 2) write_key(world, step, false);
      return script.frames >= 3;
    case Kind::Type:
      if (script.frames == 1) {
        auto m = window::KeyboardInput::press(window::KeyCode::Unidentified, window::LogicalKey::chr(step.text), step.text);
        if (const auto w = window::primary_window(world)) m.window = *w;
        world.write_message(m);
      }
      return script.frames >= 2;
    case Kind::See: return screen_says(world, step.text);
    case Kind::Absent:
      // Judged once, after 10 frames, so that text from the screen being left has time to go.
      if (script.frames < kSettleFrames) return false;
      if (screen_says(world, step.text)) {
        ENGINE_ERROR("play-script: the screen shows \"{}\"", step.text);
        // The step still counts as over, and the run ends on the next frame. If the third step
        // fails here the result says steps=3; if it runs out of time it says steps=2.
        script.failed = true;
      }
      return true;
    case Kind::Match: {
      // Both the state and the local player are needed, since the state alone does not show that
      // the player has been spawned.
      if (world.resource<app::State<AppState>>().current != AppState::InGame) return false;
      const auto at = local_player_at(world);
      if (!at) return false;
      std::size_t players = 0;
      for ([[maybe_unused]] auto e : ecs::query<ecs::Entity, ecs::With<sim::Player>>(world)) ++players;
      const auto* map = world.resource_ptr<sim::MapDef>();
      spdlog::info("play-script: in a match on {} with {} players, the local player among them",
                   map ? sim::map_id_name(map->id) : "no arena", players);
      return true;
    }
    case Kind::Where: {
      const auto at = local_player_at(world);
      if (!at) return false;
      spdlog::info("play-script: the local player at {:.2f} {:.2f} {:.2f}", at->x, at->y, at->z);
      return true;
    }
    case Kind::Wait:
      // Counted from the step's first frame. The step limit applies here too, so a wait well
      // beyond kStepLimitSecs fails the run.
      return world.resource<app::Time<app::Real>>().elapsed_secs_f64() - script.started >= step.seconds;
    case Kind::Shot:
      if (script.frames == kSettleFrames) {
        const auto path = review::capture_path(script.dir, ++script.shots, step.text);
        spdlog::info("play-script: capturing {}", path.filename().string());
        review::request_capture(world, path);
      }
      // The capture is requested once at frame 10 and the step ends at frame 50, so later steps
      // cannot change the screen or end the program while the file is being written.
      return script.frames >= kSettleFrames + kWriterFrames;
  }
  return true;
}

void finish(ecs::World& world, PlayScript& script) {
  // Set first, so run_script returns early from now on and the exit message is written once.
  script.finished = true;
  const bool passed = !script.failed;
  const std::string summary = fmt::format("{} steps={} shots={}\n", passed ? "passed" : "failed", script.at, script.shots);
  if (auto error = review::write_result(script.dir, "result.txt", summary))
    ENGINE_ERROR("play-script: cannot write the result: {}", *error);
  // The file keeps the closing newline; the log line drops it.
  spdlog::info("play-script: {}", summary.substr(0, summary.size() - 1));
  world.write_message(review::exit_for(passed));
}

void run_script(ecs::World& world) {
  auto& script = world.resource<PlayScript>();
  if (script.finished) return;
  const double now = world.resource<app::Time<app::Real>>().elapsed_secs_f64();
  // Tested before the step is indexed, which keeps at within the list. An empty list passes at
  // once.
  if (script.failed || script.at == script.steps.size()) return finish(world, script);
  const Step& step = script.steps[script.at];
  // A frame count of zero marks a step not yet begun, so its start time and log line are set once.
  if (script.frames == 0) {
    script.started = now;
    spdlog::info("play-script: step {}/{}: {}", script.at + 1, script.steps.size(), describe(step));
  }
  ++script.frames;
  if (act(world, script, step)) {
    ++script.at;
    script.frames = 0;
    return;
  }
  // Checked after act, so a step that comes true on the last frame still passes. The limit is in
  // real seconds, whatever the frame rate.
  if (now - script.started > kStepLimitSecs) {
    ENGINE_ERROR("play-script: step {} ({}) did not come about within {} s", script.at + 1, describe(step),
                  kStepLimitSecs);
    script.failed = true;
  }
}

}  // namespace

Startup<> configure(app::App& app, const Env& env) {
  const auto text = env.text(core::Knob::PlayScript);
  if (!text) return {};
  auto steps = parse_script(*text);
  // The script is parsed before the folder is made, so a malformed one leaves no folder behind to
  // block the next run.
  if (!steps) return StartupError("BRINDLEMAR_PLAY_SCRIPT: " + steps.error());
  const auto dir = env.text(core::Knob::PlayScriptDir);
  if (!dir) return StartupError("BRINDLEMAR_PLAY_SCRIPT needs BRINDLEMAR_PLAY_SCRIPT_DIR, a fresh folder for its screenshots");
  if (auto error = review::make_fresh_dir(std::filesystem::path(*dir)))
    return StartupError("the play script needs a fresh output directory with existing parent", {*error});
  PlayScript script;
  script.dir = std::filesystem::path(*dir);
  script.steps = std::move(*steps);
  app.insert_resource(std::move(script));
  // A single system that takes the whole world, because its steps query, press buttons and write
  // messages in one pass.
  app.add_systems(app::Update, app::system(run_script).in_set(ClientSet::DevTools));
  return {};
}

}  // namespace brindlemar::client::play_script
