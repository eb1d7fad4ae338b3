/*
 * Runs a scripted walk through the menu as a small state machine kept in the Review resource. In
 * each Update, drive advances it by one phase at most, pressing buttons and raising a capture
 * request. Later in the same frame, capture_after_layout serves that request: it measures the
 * laid-out region, records an observation and asks for a screenshot. The screenshot's callback
 * sets a saved flag, which the state machine waits for before it presses the next button. After
 * the last combination, or at the deadline, finish folds observations, flags and files into one
 * verdict and sends the exit.
 */
#include "client/dev/harness/controls_menu_review/review.hpp"

#include "client/base/client_set.hpp"
#include "client/dev/harness/controls_menu_review/measure.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/screens/menu/settings_panel.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/screens/ui/actions.hpp"
#include "core/file.hpp"
#include "core/hash.hpp"
#include "engine/base/fatal.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::controls_menu_review {

using namespace engine;
namespace json = core::json;
namespace eui = engine::ui;
namespace fs = std::filesystem;

namespace {

json::Value factor_pair(const MouseSensitivity& s) { return json::Array{json::Value(s.x), json::Value(s.y)}; }

// The sensitivity as copied at the first frame, the resource now, and the saved file now, all alike.
bool unchanged(ecs::World& world, const Review& r, const Result<json::Value, std::string>& fingerprint) {
  // A fingerprint that could not be taken counts as a change, so a read error can never pass as
  // proof. With no home, both fingerprints are the same home_present object and the in-memory
  // value alone decides.
  if (!r.sensitivity_before || !fingerprint) return false;
  const auto* now = world.resource_ptr<MouseSensitivity>();
  return now && *now == *r.sensitivity_before && json::equal(*fingerprint, r.settings_before);
}

// Needs an exact match on a visible node and stops at the first hit. Duplicates are accepted here,
// unlike in existing_button, which wants a sole visible label.
bool shown_label(ecs::World& world, const std::string& text) {
  for (auto [e, t, seen] : ecs::query<ecs::Entity, const eui::Text&, const scene::InheritedVisibility&>(world))
    if (seen.visible && t.value == text) return true;
  return false;
}

// Without the resource the screen counts as Main, so the waits for Main in phases 1 and 5 then
// depend on time alone.
MenuScreen screen(ecs::World& world) {
  const auto* s = world.resource_ptr<MenuScreen>();
  return s ? *s : MenuScreen::Main;
}

// A shot is done when its callback ran and the file on disk is whole.
bool shot_done(const Review& r, unsigned shot) {
  return r.saved[shot] && menu_review::png_saved(menu_review::path(r.directory, shot, kShotNames));
}

// Phases per combination: 0 sets the window, 1 waits and requests the row shot, 2 presses
// Controls, 3 waits and requests the card shot, 4 presses Back, 5 confirms the return. Combination
// c owns shots 2c and 2c+1, so c = 2 takes shots 4 and 5. The fixed waits add up to 1.75 s per
// combination, or 7 s for all four, well inside the 60 s deadline.
void step(ecs::World& world, Review& r, double now) {
  const double elapsed = now - r.phase_started_at;
  const unsigned c = r.combination;
  switch (r.phase) {
    case 0:
      menu_review::apply_combination(world, c);
      r.phase_started_at = now;
      r.phase = 1;
      break;
    case 1:
      if (elapsed >= 0.75 && screen(world) == MenuScreen::Main) {
        r.capture_requested = true;
        r.shot = 2 * c;
        r.phase = 2;
      }
      break;
    case 2:
    case 4:
      // The press comes second in the condition so that the screen cannot change before its shot
      // is on disk. An empty return from press means success; on failure the phase stays and the
      // press is tried again next frame, until the deadline.
      if (shot_done(r, r.phase == 2 ? 2 * c : 2 * c + 1) && !press(world, r.phase == 2 ? "Controls" : "Back")) {
        r.release_pending = true;
        r.phase_started_at = now;
        r.phase = r.phase == 2 ? 3 : 5;
      }
      break;
    case 3:
      if (elapsed >= 0.75 && screen(world) == MenuScreen::Controls) {
        r.capture_requested = true;
        r.shot = 2 * c + 1;
        r.phase = 4;
      }
      break;
    case 5:
      if (elapsed >= 0.25 && screen(world) == MenuScreen::Main) {
        ++r.back_checks;
        ++r.combination;
        r.phase = 0;
        // The count has already gone up, so 4 means all four combinations are done. finish sets
        // finished, which keeps drive from running phase 0 with an index that apply_combination
        // treats as fatal.
        if (r.combination == menu_review::kCombinations.size()) finish(world, r, true);
      }
      break;
    default: fatal_invariant("controls menu review: a phase past the last");
  }
}

}  // namespace

Result<json::Value, std::string> settings_fingerprint(const std::optional<fs::path>& home) {
  if (!home) return json::Value(json::Object{{"home_present", false}});
  const fs::path file = *home / ".brindlemar" / "mouse_sensitivity";
  std::error_code ec;
  // A missing file is an ordinary answer here and leaves ec clear, so a player who never saved a
  // sensitivity gets a value and not an error.
  const bool exists = fs::exists(file, ec);
  if (ec) return fail(ec.message());
  if (!exists) return json::Value(json::Object{{"exists", false}});
  std::string error;
  const auto bytes = core::read_file(file, error);
  if (!bytes) return fail(error);
  return json::Value(json::Object{{"bytes", bytes->size()}, {"exists", true}, {"sha256", core::sha256_hex(*bytes)}});
}

// Returns nothing on success and the reason on failure. The button stays pressed until drive
// releases it on its next run.
std::optional<std::string> press(ecs::World& world, std::string_view label) {
  auto button = existing_button(world, label);
  if (!button) return button.error();
  if (!eui::press_button(world, *button)) return std::string("existing Button has no Interaction");
  return std::nullopt;
}

void drive(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) {
    Review& r = *review;
    if (r.finished) return;
    const double now = menu_review::now(w);
    if (!r.started_at) r.started_at = now;
    // Copied before the first step, so the baseline is older than any button press of the review.
    if (!r.sensitivity_before) r.sensitivity_before = w.resource<MouseSensitivity>();
    if (now - *r.started_at > kDeadlineSeconds) return finish(w, r, false);
    if (r.release_pending) {
      // The release comes one run after the press, giving the interface's handlers a whole frame
      // to see the pressed state. It precedes step so that no new press can be released in the
      // frame that made it.
      eui::release_buttons(w);
      r.release_pending = false;
    }
    step(w, r, now);
  });
}

void capture_after_layout(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) {
    Review& r = *review;
    if (!r.capture_requested) return;
    // Cleared at once, so one request yields exactly one observation and one screenshot. finish
    // relies on that when it compares the observation count with the shot count.
    r.capture_requested = false;
    const unsigned k = r.shot;
    const bool card = k % 2 == 1;
    auto measured = renderer_bounds(w, card ? Region::ControlsCard : Region::ControlsRow);
    // A failed measurement becomes a failing record of the same shape. The run goes on to the
    // other shots, and the viewport check below can still append to its problems array.
    json::Value bounds = measured ? std::move(*measured)
                                  : json::Value(json::Object{{"passed", false}, {"problems", json::Array{measured.error()}}});
    const fs::path file = menu_review::path(r.directory, k, kShotNames);
    const menu_review::Observed seen = menu_review::observe_window(w);
    if (!seen.matches(r.combination)) {
      bounds["passed"] = false;
      bounds["problems"].push_back("observed viewport/UiScale differ from requested");
    }
    const MouseSensitivity& s = w.resource<MouseSensitivity>();
    const std::string expected = mouse_sensitivity_menu::factor_text(s.x);
    const auto fingerprint = settings_fingerprint(r.home);
    const auto& c = menu_review::kCombinations[r.combination];
    r.observations.push_back(json::Object{
        {"expected_label", expected},
        {"label_matches_resource", !card || shown_label(w, expected)},
        {"path", file.string()},
        {"physical_window", json::Array{json::Value(seen.physical.x), json::Value(seen.physical.y)}},
        {"renderer_bounds", std::move(bounds)},
        {"requested_logical_window", json::Array{json::Value(c.width), json::Value(c.height)}},
        {"requested_ui_scale", c.ui_scale},
        {"screen", std::string(label_name(screen(w)))},
        {"screenshot_requested", true},
        {"sensitivity", factor_pair(s)},
        {"sensitivity_unchanged", unchanged(w, r, fingerprint)},
        {"settings_fingerprint", fingerprint ? *fingerprint : json::Value(nullptr)},
        {"shot", k},
        {"ui_scale", seen.ui_scale},
        {"window", json::Array{json::Value(seen.logical.x), json::Value(seen.logical.y)}},
    });
    // The callback keeps its own copy of the shot number and looks Review up again, because r.shot
    // moves on to the next shot and the reference r is valid only inside this scope.
    review::request_capture(w, file, [k](ecs::Trigger<render::ScreenshotCaptured>, ecs::World& world) {
      if (k >= menu_review::kShots) fatal_invariant("controls menu review: a shot past the plan");
      if (auto* rv = world.resource_ptr<Review>()) rv->saved[k] = true;
    });
  });
}

void finish(ecs::World& world, Review& r, bool completed) {
  const auto after = settings_fingerprint(r.home);
  const bool still_unchanged = unchanged(world, r, after);
  // Passing takes all 8 observations and all 4 returns to the main menu. A run cut off by the
  // deadline fails here but still writes its result.
  bool passed = completed && still_unchanged && r.observations.size() == menu_review::kShots &&
                r.back_checks == menu_review::kCombinations.size();
  for (unsigned k = 0; k < menu_review::kShots; ++k)
    passed = passed && r.saved[k] && menu_review::png_saved(menu_review::path(r.directory, k, kShotNames));
  for (const json::Value& o : r.observations) {
    const json::Value* bounds = o.find("renderer_bounds");
    const json::Value* bounds_passed = bounds ? bounds->find("passed") : nullptr;
    const auto matches = o.find("label_matches_resource");
    const auto same = o.find("sensitivity_unchanged");
    // Each lookup is checked before use, so an observation with a missing or non-boolean field
    // fails the review instead of stopping it.
    passed = passed && o.as_object() && bounds && bounds->as_object() && bounds_passed &&
             bounds_passed->as_bool() == true && matches && matches->as_bool() == true && same &&
             same->as_bool() == true;
  }
  json::Array saved;
  for (bool s : r.saved) saved.push_back(s);
  const json::Value result = json::Object{
      {"back_checks", r.back_checks},
      {"coverage", "Controls card and main Controls/Quit row; not the full main-menu artwork"},
      {"images", menu_review::images(r.directory, kShotNames)},
      {"inputs", "real existing Controls/Back buttons via Interaction; viewport and UiScale seeded; sensitivity never edited"},
      {"observations", r.observations},
      {"passed", passed},
      {"persistence_mutation_tested", false},
      {"png_gate", "callback and signature/IEND; runner additionally checks PNG CRC, IDAT inflate, dimensions"},
      {"saved_callbacks", std::move(saved)},
      {"sensitivity_unchanged", still_unchanged},
      {"settings_after", after ? *after : json::Value(nullptr)},
      {"settings_before", r.settings_before},
      {"visual_acceptance", false},
  };
  const bool written = menu_review::write_review_result(r.directory, result);
  r.finished = true;
  // A result that could not be written fails the run even when every check passed.
  world.write_message(review::exit_for(written && passed));
}

// With the variable unset nothing is added to the app. Otherwise the settings fingerprint is taken
// here, before any system runs, as the reference for all later comparisons.
Startup<> configure(app::App& app, const Env& env) {
  const auto dir = env.raw(core::Knob::ControlsMenuReviewDir);
  if (!dir) return {};
  Review r;
  r.directory = fs::path(std::string(*dir));
  if (auto failed = review::make_fresh_dir(r.directory))
    return StartupError("controls review requires a fresh directory with existing parent", {*failed});
  if (const auto home = env.raw("HOME")) r.home = fs::path(std::string(*home));
  auto before = settings_fingerprint(r.home);
  if (!before) return StartupError("cannot fingerprint saved sensitivity", {before.error()});
  r.settings_before = std::move(*before);
  app.insert_resource(std::move(r));
  app.add_systems(app::Startup, app::system(menu_review::enter_menu).in_set(ClientSet::DevTools));
  // Runs ahead of both action handlers so that they see a press in the frame it is made.
  app.add_systems(app::Update, app::system(drive).in_set(ClientSet::Screens)
                                   .before(client::ui::handle_actions)
                                   .before(SensitivityMenuActions{})
                                   .run_if(app::in_state(AppState::Menu)));
  // Layout and visibility must be settled first, since the measurements and the label search read
  // their results for this frame.
  app.add_systems(app::PostUpdate, app::system(capture_after_layout).in_set(ClientSet::DevCaptures)
                                       .after(eui::UiSystems::PostLayout)
                                       .after(scene::VisibilitySystems::VisibilityPropagate)
                                       .run_if(app::in_state(AppState::Menu)));
  return {};
}

}  // namespace brindlemar::client::controls_menu_review
