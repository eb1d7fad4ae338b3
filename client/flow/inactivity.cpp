/*
 * Works out once per update whether the player touched keyboard or mouse, and measures how long a
 * watched match has gone without it. The update systems are chained: track_inactivity writes the
 * idle record in the Inactivity resource, resize_canvas fits the overlays, and update_warning
 * shows or hides the panel from the record as just written. A time-out raises notice_pending and
 * asks for the menu, whose entry system turns the flag into a message. The flag sits beside the
 * record because leaving the match clears the record.
 */
#include "client/flow/inactivity.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/client_set.hpp"
#include "client/base/stacking.hpp"
#include "client/match/match_setup.hpp"
#include "client/screens/ui/palette.hpp"
#include "engine/ui/interaction.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::client {

using namespace engine;
namespace eui = engine::ui;

namespace {

constexpr std::uint64_t kNsPerSec = 1'000'000'000;
constexpr render::Color kPanelColour = render::Color::srgba(0.086f, 0.071f, 0.169f, 0.94f);

// A box centred at the top of the canvas, shifted left by half its own width.
eui::Node notice_box(eui::Val top, eui::Val padding) {
  eui::Node n;
  n.position_type = eui::PositionType::Absolute;
  // Puts the box's left edge on the canvas centre line; kHalfLeft then brings its middle there, so
  // a box spawned without that transform hangs to the right.
  n.left = eui::percent(50);
  n.top = top;
  n.width = eui::percent(80);
  n.max_width = eui::px(560);
  n.padding = eui::UiRect::all(padding);
  return n;
}

eui::Node canvas_node() {
  eui::Node n;
  n.position_type = eui::PositionType::Absolute;
  return n;
}

const eui::UiTransform kHalfLeft = eui::UiTransform::from_translation(eui::percent(-50), eui::px(0));

// Reads every new input message (so no reader falls behind) and tells whether any was activity.
bool frame_has_activity(ActivityInput& input) {
  // Without a single primary window, window stays empty and focused stays false: the frame counts
  // as idle, but the readers below are still drained.
  std::optional<ecs::Entity> window;
  bool focused = false;
  if (auto primary = input.window.single()) {
    auto [entity, w] = *primary;
    window = entity;
    focused = w.focused;
  }
  const auto to_window = [&](ecs::Entity target) { return window && target == *window; };
  bool active = false;
  for (const auto& key : input.keyboard.read()) active |= to_window(key.window);
  for (const auto& press : input.buttons.read()) active |= to_window(press.window);
  // NaN compares unequal to zero, so without the finite tests a broken delta would pass as
  // activity.
  for (const auto& w : input.wheel.read())
    active |= to_window(w.window) && std::isfinite(w.x) && std::isfinite(w.y) && (w.x != 0.0f || w.y != 0.0f);
  // Motion is not matched to a window here; the primary window's focus decides instead.
  for (const auto& m : input.motion.read())
    active |= focused && std::isfinite(m.delta.x) && std::isfinite(m.delta.y) && (m.delta.x != 0.0f || m.delta.y != 0.0f);
  // A key or button held down may bring no new message, yet it keeps the player active as long as
  // the window has focus.
  active |= focused && (!input.held_keys->get_pressed().empty() || !input.held_buttons->get_pressed().empty());
  return active;
}

}  // namespace

// At 900 idle seconds 300 are left, shown as 5:00; at 1137 it is 1:03. From 1200 on the result is
// held at 0:00, as the unsigned subtraction would wrap.
std::string warning_text(std::uint64_t idle_secs) {
  const std::uint64_t left = idle_secs >= kInactivityLeaveSecs ? 0 : kInactivityLeaveSecs - idle_secs;
  return fmt::format("You have been inactive for 15 minutes.\nUse a key or mouse to stay. Leaving match in {}:{:02}",
                     left / 60, left % 60);
}

namespace inactivity {

void begin_match(ecs::ResMut<Inactivity> inactivity, ecs::Commands commands) {
  inactivity->idle.reset();
  inactivity->notice_pending = false;
  eui::Node panel = notice_box(eui::percent(24), eui::px(10));
  commands
      .spawn(InactivityCanvas{}, canvas_node(), eui::UiTransform{}, eui::Pickable::ignore(),
             app::StateScoped<AppState>{AppState::InGame})
      .with_children([&](ecs::ChildSpawner& canvas) {
        canvas
            .spawn(WarningPanel{}, panel, kHalfLeft, eui::BackgroundColor{kPanelColour}, eui::GlobalZIndex{stacking::kInactivity},
                   eui::Pickable::ignore(), scene::Visibility::Hidden)
            .with_children([](ecs::ChildSpawner& box) {
              box.spawn(WarningText{}, eui::Text{""}, eui::TextFont{.font_size = 18.0f},
                        eui::TextColor{ui::palette::kGold}, eui::Pickable::ignore());
            });
      });
}

// Leaves notice_pending alone: a time-out passes through here on its way to the menu, where
// show_timeout_notice still has to read it.
void clear_session(ecs::ResMut<Inactivity> inactivity) { inactivity->idle.reset(); }

void show_timeout_notice(ecs::ResMut<Inactivity> inactivity, ecs::Commands commands) {
  if (!inactivity.read().notice_pending) return;
  inactivity->notice_pending = false;
  eui::Node notice = notice_box(eui::px(8), eui::px(8));
  commands
      .spawn(InactivityCanvas{}, canvas_node(), eui::UiTransform{}, eui::Pickable::ignore(),
             app::StateScoped<AppState>{AppState::Menu})
      .with_children([&](ecs::ChildSpawner& canvas) {
        canvas.spawn(TimeoutNotice{}, notice, kHalfLeft, eui::Text{"You were timed out due to inactivity."},
                     eui::TextFont{.font_size = 18.0f}, eui::TextColor{ui::palette::kGold},
                     eui::BackgroundColor{ui::palette::kPanelBackground}, eui::GlobalZIndex{stacking::kInactivity},
                     eui::Pickable::ignore());
      });
}

void track_inactivity(ecs::Res<app::Time<app::Real>> time, ActivityInput input, ArenaSession session,
                      ecs::ResMut<Inactivity> inactivity) {
  // Comes before the early returns so that the readers advance on unwatched frames too; otherwise
  // old messages would count as fresh activity when a watch starts.
  const bool active = frame_has_activity(input);

  const auto player = session.local.single();
  // A missing MatchState counts as a match that has not ended. Losing one of these conditions
  // drops the record, so a later watch starts from zero.
  const bool watched = player && session.map && sim::is_channel_map((*session.map)->id) &&
                       session.state->current == AppState::InGame && !(session.match && (*session.match)->ended());
  if (!watched) {
    if (inactivity.read().idle) inactivity->idle.reset();
    return;
  }
  const sim::MapId map = (*session.map)->id;
  const std::uint64_t now = time->elapsed_ns;
  // A new map or a new player entity starts a fresh record, even over one that had timed out.
  const auto& current = inactivity.read().idle;
  if (!current || current->watched_map != map || current->watched_player != *player)
    inactivity->idle = IdleRecord{now, *player, false, false, map};

  IdleRecord& record = *inactivity->idle;
  // The menu is already requested; input arriving now neither cancels the leave nor causes a
  // second request or log line.
  if (record.timed_out) return;
  if (active) {
    record.since_ns = now;
    record.warned = false;
    return;
  }
  // Guards the unsigned subtraction below, which would wrap to a huge idle time and end the match
  // at once.
  if (now < record.since_ns) return;
  const std::uint64_t idle_secs = (now - record.since_ns) / kNsPerSec;
  // Tested before the warning, so a jump from 800 to 1300 idle seconds between two updates leaves
  // without warning. Seconds are truncated: 899.9 is 899 and does not warn yet.
  if (idle_secs >= kInactivityLeaveSecs) {
    record.timed_out = true;
    inactivity->notice_pending = true;
    session.next->set(AppState::Menu);
    spdlog::info("inactivity: leaving ordinary source match; map={}, player={}, idle_seconds={}", sim::map_id_name(map),
                 player->to_bits(), idle_secs);
  } else if (idle_secs >= kInactivityWarnSecs && !record.warned) {
    record.warned = true;
    spdlog::info("inactivity: You have been inactive for 15 minutes; map={}, player={}", sim::map_id_name(map),
                 player->to_bits());
  }
}

void resize_canvas(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                   ecs::Query<eui::Node&, eui::UiTransform&, ecs::With<InactivityCanvas>> canvases) {
  if (canvases.is_empty()) return;
  const ui::UiFit fit = ui::overlay_fit(windows, scale ? &**scale : nullptr);
  for (auto [node, transform] : canvases) ui::apply_ui_fit(fit, node, transform);
}

// The countdown is recomputed from since_ns rather than stored, and the text is written when it
// differs, which is about once a second. Activity clears warned earlier in the chain, so the panel
// hides in the same update.
void update_warning(ecs::Res<app::Time<app::Real>> time, ecs::Res<Inactivity> inactivity,
                    ecs::Query<scene::Visibility&, ecs::With<WarningPanel>> panels,
                    ecs::Query<eui::Text&, ecs::With<WarningText>> texts) {
  const auto& idle = inactivity->idle;
  const bool shown = idle && idle->warned;
  for (auto panel : panels) panel.set_if_neq(shown ? scene::Visibility::Inherited : scene::Visibility::Hidden);
  if (!shown) return;
  const std::uint64_t now = time->elapsed_ns;
  const std::string text = warning_text(now < idle->since_ns ? 0 : (now - idle->since_ns) / kNsPerSec);
  for (auto t : texts) t.set_if_neq(eui::Text{text});
}

}  // namespace inactivity

void InactivityPlugin::build(app::App& app) const {
  app.init_resource<Inactivity>();
  // The input streams, in case no input layer registered them.
  app.add_message<window::KeyboardInput>();
  app.add_message<window::MouseButtonInput>();
  app.add_message<window::MouseMotion>();
  app.add_message<window::MouseWheel>();
  app.init_resource<window::ButtonInput<window::KeyCode>>();
  app.init_resource<window::ButtonInput<window::MouseButton>>();

  app.add_systems(app::OnEnter(AppState::InGame),
                  app::system(inactivity::begin_match).in_set(ClientSet::Flow).after(match_setup::apply_chosen_map));
  app.add_systems(app::OnExit(AppState::InGame), app::system(inactivity::clear_session).in_set(ClientSet::Flow));
  app.add_systems(app::OnEnter(AppState::Menu), app::system(inactivity::show_timeout_notice).in_set(ClientSet::Flow));
  // Has no state condition: input must be drained and stale records dropped outside a match, and
  // the menu's notice needs fitting as well.
  app.add_systems(app::Update,
                  app::chain(inactivity::track_inactivity, inactivity::resize_canvas, inactivity::update_warning)
                      .in_set(ClientSet::Flow));
}

}  // namespace brindlemar::client
