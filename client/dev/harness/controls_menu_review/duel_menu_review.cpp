/*
 * Walks the duel menu through a fixed round of steps for each window and scale combination, and
 * turns what it sees into a result and an exit code. In Update, drive advances a small phase
 * machine that presses real buttons and sets a capture flag; in PostUpdate, capture_after_layout
 * answers the flag by measuring the card and asking for a screenshot. The screenshot callback
 * marks the shot as saved, which lets the machine go on. All of this state is in the Review
 * resource. A run ends through finish, which writes the result, or through stop, which does not.
 */
#include "client/dev/harness/controls_menu_review/duel_menu_review.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include "client/base/connect_request.hpp"
#include "client/base/client_set.hpp"
#include "client/dev/harness/controls_menu_review/measure.hpp"
#include "client/screens/menu/duel.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/screens/ui/actions.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::duel_menu_review {

using namespace engine;
namespace json = core::json;
namespace eui = engine::ui;
namespace fs = std::filesystem;
using controls_menu_review::Region;

namespace {

MenuScreen screen(ecs::World& world) {
  const auto* s = world.resource_ptr<MenuScreen>();
  if (!s) fatal_invariant("duel menu review: no MenuScreen");
  return *s;
}

// The mere presence of the resource counts as a request to connect, whatever it holds.
bool connect_requested(ecs::World& world) { return world.contains_resource<ConnectRequest>(); }

void set_address(ecs::World& world, const std::string& text) {
  auto* address = world.resource_ptr<DuelAddress>();
  if (!address) fatal_invariant("duel menu review: no DuelAddress");
  address->text = text;
}

// The text of the one hint line; a second one, or none, is a broken invariant.
std::string hint_text(ecs::World& world) {
  std::vector<std::string> hints;
  for (const eui::Text& t : ecs::query<const eui::Text&, ecs::With<DuelHintText>>(world)) hints.push_back(t.value);
  if (hints.size() != 1) fatal_invariant("duel menu review: expected one duel hint text");
  return hints.front();
}

// The nearest panel on the node or above it.
std::optional<MenuScreen> panel_screen(ecs::World& world, ecs::Entity e) {
  // The node itself is looked at first, then its parents. An entity that no longer exists, or a
  // top node without a panel, ends the climb with no screen.
  for (std::optional<ecs::Entity> at = e; at && world.exists(*at);) {
    if (const auto* panel = world.get<MenuPanel>(*at)) return panel->screen;
    const auto* parent = world.get<ecs::ChildOf>(*at);
    at = parent ? std::optional(parent->parent) : std::nullopt;
  }
  return std::nullopt;
}

// Ends the run at once, without a result: a check of the run failed.
void stop(ecs::World& world, Review& r, std::string_view check) {
  ENGINE_ERROR("duel menu review: stopped: {}", check);
  // Both systems return at once when this is set, so no further step or capture follows the exit
  // message.
  r.finished = true;
  world.write_message(review::exit_for(false));
}

// The callback's flag and the check of the file must both hold. The waiting phases poll this on
// every pass, so a shot that never arrives is ended by the deadline in drive.
bool shot_done(const Review& r, unsigned shot) {
  return r.saved[shot] && menu_review::png_saved(menu_review::path(r.directory, shot, kShotNames));
}

// One round is: open the duel screen (0), let it settle (1), wait for the even shot and connect
// (2), check the refusal (3), wait for the odd shot and go back (4), check the main screen (5).
// Each call handles one phase and returns, so handlers and layout run between phases.
void step(ecs::World& world, Review& r, double now) {
  const double elapsed = now - r.phase_started_at;
  const unsigned c = r.combination;
  // A phase moves on only if its button was found. The press is left down for the menu's handlers,
  // and drive releases it on its next pass, before another step can press again.
  const auto pressed = [&](Press which, std::uint8_t next) {
    if (!press(world, which)) return stop(world, r, "existing visible menu action");
    r.release_pending = true;
    r.phase_started_at = now;
    r.phase = next;
  };
  switch (r.phase) {
    case 0:
      if (screen(world) != MenuScreen::Main) return stop(world, r, "MenuScreen is Main before opening the duel screen");
      // Size, scale and address are put in place before the press, so the duel screen opens with
      // them.
      menu_review::apply_combination(world, c);
      set_address(world, kSeededAddress);
      return pressed(Press::OpenDuel, 1);
    case 1:
      // The second gives the new size time to settle. A screen that has not changed yet is waited
      // for, not treated as a failure; only the deadline ends that wait.
      if (elapsed < 1.0 || screen(world) != MenuScreen::Duel) return;
      if (connect_requested(world)) return stop(world, r, "no ConnectRequest on the duel screen");
      r.capture_requested = true;
      // Each combination owns two shot numbers, the even one for the seeded address and the odd
      // one for the refusal: combination 3 takes 6 and 7.
      r.shot = 2 * c;
      r.phase_started_at = now;
      r.phase = 2;
      return;
    case 2:
      if (!shot_done(r, 2 * c)) return;
      // The address may change only after the even shot is saved, or that picture could show the
      // refused text.
      set_address(world, kRefusedAddress);
      return pressed(Press::Connect, 3);
    case 3: {
      if (elapsed < 1.0) return;
      if (connect_requested(world)) return stop(world, r, "no ConnectRequest after the refused connect");
      // Parsing the same address here gives the expected message from the parser itself, so the
      // hint is compared with its current wording and not with a copy.
      const auto parsed = parse_server_addr(kRefusedAddress);
      if (parsed) return stop(world, r, "the refused address does not parse");
      if (hint_text(world) != parsed.error()) return stop(world, r, "the hint shows the refusal");
      r.capture_requested = true;
      r.shot = 2 * c + 1;
      r.phase_started_at = now;
      r.phase = 4;
      return;
    }
    case 4:
      if (!shot_done(r, 2 * c + 1)) return;
      return pressed(Press::Back, 5);
    case 5:
      if (elapsed < 0.25) return;
      // Unlike the wait in phase 1, a wrong screen after the quarter second ends the run.
      if (screen(world) != MenuScreen::Main) return stop(world, r, "MenuScreen is Main after going back");
      if (!footer_matches(world)) return stop(world, r, "the footer is hidden exactly when the menu is compact");
      ++r.back_footer_checks;
      ++r.combination;
      r.phase = 0;
      // The count has already moved on, so it equals the number of combinations after the last
      // round. Finishing here keeps phase 0 from using it as an index past the end.
      if (r.combination == menu_review::kCombinations.size()) finish(world, r, true);
      return;
    default: fatal_invariant("duel menu review: a phase past the last");
  }
}

}  // namespace

Startup<> make_evidence_dir(const fs::path& dir) {
  // mkdir creates one level and fails on an existing folder, so images left by an earlier run
  // cannot be taken for this run's.
  if (dir.empty() || ::mkdir(dir.c_str(), 0777) != 0)
    return StartupError("duel menu review needs a fresh output directory with existing parent");
  return {};
}

bool press(ecs::World& world, Press which) {
  const MenuScreen shown = screen(world);
  std::optional<ecs::Entity> chosen;
  const auto consider = [&](ecs::Entity e) {
    // Other screens' panels may carry the same action, so the button must sit under the panel of
    // the screen shown. An empty result from the climb never equals a screen, and the first match
    // is kept.
    if (!chosen && panel_screen(world, e) == shown) chosen = e;
  };
  if (which == Press::Back) {
    for (auto [e, action] : ecs::query<ecs::Entity, const client::ui::UiAction&>(world))
      if (action == client::ui::UiAction::of(client::ui::UiAction::Kind::BackToMain)) consider(e);
  } else {
    const DuelAction want = which == Press::OpenDuel ? DuelAction::OpenDuel : DuelAction::Connect;
    for (auto [e, action] : ecs::query<ecs::Entity, const DuelAction&>(world))
      if (action == want) consider(e);
  }
  if (!chosen) return false;
  if (!eui::press_button(world, *chosen)) fatal_invariant("duel menu review: the chosen button has no Interaction");
  return true;
}

bool footer_matches(ecs::World& world) {
  const menu_review::Observed seen = menu_review::observe_window(world);
  // The floor keeps the divisions below away from zero; a NaN scale fails the comparison and also
  // becomes 0.01.
  const float u = seen.ui_scale >= 0.01f ? seen.ui_scale : 0.01f;
  // The limits apply to the window in interface units. A 1280 by 720 window at scale 1.25 measures
  // 1024 by 576, so it is compact by its height alone.
  const bool compact = seen.logical.x / u < 800.0f || seen.logical.y / u < 640.0f;
  std::vector<scene::Visibility> footers;
  for (const scene::Visibility& v : ecs::query<const scene::Visibility&, ecs::With<MenuFooter>>(world))
    footers.push_back(v);
  if (footers.size() != 1) return false;
  return footers.front() == (compact ? scene::Visibility::Hidden : scene::Visibility::Inherited);
}

void drive(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) {
    Review& r = *review;
    if (r.finished) return;
    const double now = menu_review::now(w);
    if (!r.started_at) r.started_at = now;
    // The deadline comes before any step and is strict. It goes through finish, so a run that
    // timed out still leaves a result with what it observed.
    if (now - *r.started_at > kDeadlineSeconds) return finish(w, r, false);
    if (r.release_pending) {
      eui::release_buttons(w);
      r.release_pending = false;
    }
    step(w, r, now);
  });
}

void capture_after_layout(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) {
    Review& r = *review;
    if (!r.capture_requested || r.finished) return;
    r.capture_requested = false;
    const unsigned k = r.shot;
    auto measured = controls_menu_review::renderer_bounds(w, Region::DuelCard);
    // A failed measurement still becomes a record, with passed false and the error as its problem,
    // so the shot is taken and the observation count stays right.
    json::Value bounds = measured ? std::move(*measured)
                                  : json::Value(json::Object{{"passed", false}, {"problems", json::Array{measured.error()}}});
    const fs::path file = menu_review::path(r.directory, k, kShotNames);
    const menu_review::Observed seen = menu_review::observe_window(w);
    bounds["physical_window"] = json::Array{json::Value(seen.physical.x), json::Value(seen.physical.y)};
    // The window system may not grant the requested size. The mismatch is noted on this shot and
    // fails the verdict later, without stopping the run.
    if (!seen.matches(r.combination)) {
      bounds["passed"] = false;
      bounds["problems"].push_back("observed logical window/UiScale differ from requested capture");
    }
    const auto& c = menu_review::kCombinations[r.combination];
    r.observations.push_back(json::Object{
        {"address", w.resource<DuelAddress>().text},
        {"hint", hint_text(w)},
        {"path", file.string()},
        {"phase", "actual existing menu action; seeded text/presentation inputs"},
        {"physical_window", json::Array{json::Value(seen.physical.x), json::Value(seen.physical.y)}},
        {"renderer_bounds", std::move(bounds)},
        {"requested_logical_window", json::Array{json::Value(c.width), json::Value(c.height)}},
        {"requested_ui_scale", c.ui_scale},
        {"screen", "DuelOnline"},
        {"screenshot_requested", true},
        {"shot", k},
        {"ui_scale", seen.ui_scale},
        {"window", json::Array{json::Value(seen.logical.x), json::Value(seen.logical.y)}},
    });
    // The callback runs later, so it holds the shot number by value and looks Review up again. By
    // then the shot field may name another shot.
    review::request_capture(w, file, [k](ecs::Trigger<render::ScreenshotCaptured>, ecs::World& world) {
      if (k >= menu_review::kShots) fatal_invariant("duel menu review: a shot past the plan");
      if (auto* rv = world.resource_ptr<Review>()) rv->saved[k] = true;
    });
  });
}

void finish(ecs::World& world, Review& r, bool completed) {
  // Reaching the end is not enough: every planned shot, every footer check and the absence of a
  // connect request count too. The loops below then need each file and each measurement to have
  // passed.
  bool passed = completed && r.observations.size() == menu_review::kShots &&
                r.back_footer_checks == menu_review::kCombinations.size() && !connect_requested(world);
  for (unsigned k = 0; k < menu_review::kShots; ++k)
    passed = passed && r.saved[k] && menu_review::png_saved(menu_review::path(r.directory, k, kShotNames));
  for (const json::Value& o : r.observations) {
    const json::Value* bounds = o.find("renderer_bounds");
    const json::Value* bounds_passed = bounds ? bounds->find("passed") : nullptr;
    passed = passed && bounds_passed && bounds_passed->as_bool() == true;
  }
  json::Array saved;
  for (bool s : r.saved) saved.push_back(s);
  const json::Value result = json::Object{
      {"back_footer_checks", r.back_footer_checks},
      {"images", menu_review::images(r.directory, kShotNames)},
      {"inputs", "window/UiScale and address text seeded; real Open/invalid Connect/Back action dispatch"},
      {"network_connection_tested", false},
      {"observations", r.observations},
      {"passed", passed},
      {"png_gate", "callback plus signature/IEND; root must independently validate PNG CRC/inflate"},
      {"requested", r.observations.size()},
      {"saved_callbacks", std::move(saved)},
      {"visual_acceptance", false},
  };
  const bool written = menu_review::write_review_result(r.directory, result);
  r.finished = true;
  // A result that could not be written fails the run even when all checks passed.
  world.write_message(review::exit_for(written && passed));
}

void install(app::App& app, const fs::path& dir) {
  app.insert_resource(Review{.directory = dir});
  app.add_systems(app::Startup, app::system(menu_review::enter_menu).in_set(ClientSet::DevTools));
  // Running before both action handlers lets them see a press in the same Update that made it.
  app.add_systems(app::Update, app::system(drive).in_set(ClientSet::Screens)
                                   .before(menu::handle_duel_actions)
                                   .before(client::ui::handle_actions)
                                   .run_if(app::in_state(AppState::Menu)));
  // Measuring must wait for layout and visibility, or the record would describe the previous
  // frame's nodes.
  app.add_systems(app::PostUpdate, app::system(capture_after_layout).in_set(ClientSet::DevCaptures)
                                       .after(eui::UiSystems::PostLayout)
                                       .after(scene::VisibilitySystems::VisibilityPropagate)
                                       .run_if(app::in_state(AppState::Menu)));
}

}  // namespace brindlemar::client::duel_menu_review
