#pragma once
// The Escape pause overlay of a match. Pausing does not stop the game: the rules, the connection and
// the match clocks go on; only the local player's input stops, and some presentation changes.
#include <optional>

#include "client/base/app_state.hpp"
#include "client/screens/menu/screen.hpp"
#include "client/screens/ui/fit.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/input.hpp"
#include "sim/bias.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {

// Resource: true while the overlay is open. It lives for the whole run.
struct Paused {
  bool value = false;
};

// The overlay's tree, built on every match entry and despawned with the match.
struct PauseCanvas {};    // root, fitted to the window
struct PauseOverlay {};   // the dimming layer whose visibility is switched
struct PauseButtons {};   // the column of buttons (shown on MenuScreen::Main)
struct PauseSettings {};  // the settings panel's container (shown on MenuScreen::Controls)

struct PausePlugin {
  void build(engine::app::App& app) const;
};

namespace pause {

// On entering a match: closed, on the buttons.
void reset_pause(engine::ecs::ResMut<Paused> paused, engine::ecs::ResMut<MenuScreen> screen);
void build_overlay(engine::ecs::Commands commands);

// The local player's intents that opening the overlay clears.
struct LocalIntents {
  using Fields = engine::ecs::Fields<sim::MoveIntent*, sim::CastIntent*, sim::BiasIntent*, sim::BiasChannel*>;
  engine::ecs::Mut<sim::MoveIntent> walk;
  engine::ecs::Mut<sim::CastIntent> cast;
  engine::ecs::Mut<sim::BiasIntent> bias;
  engine::ecs::Mut<sim::BiasChannel> channel;
};

// Escape opens and closes the overlay (leaving the settings panel first); opening clears the local
// player's intents. After the match has ended the overlay closes and Escape does nothing.
void toggle_on_esc(std::optional<engine::ecs::Res<sim::MatchState>> match,
                   engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                   engine::ecs::ResMut<Paused> paused, engine::ecs::ResMut<MenuScreen> screen,
                   engine::ecs::Query<LocalIntents, engine::ecs::With<LocalPlayer>> local);

// The canvas fitted to a 640 by 480 design (1280 by 720 when there is not exactly one window), grown
// to hold what the overlay shows.
void resize_pause_canvas(
    ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
    ui::LaidOutNodes laid_out, engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<PauseOverlay>> overlay,
    engine::ecs::Query<engine::ui::Node&, engine::ui::UiTransform&, engine::ecs::With<PauseCanvas>> canvas);

// Shows the buttons or the settings panel, and the overlay while paused in a running match.
void sync_overlay(
    std::optional<engine::ecs::Res<sim::MatchState>> match, engine::ecs::Res<Paused> paused,
    engine::ecs::Res<MenuScreen> screen,
    engine::ecs::Query<engine::ui::Node&, engine::ecs::With<PauseButtons>> buttons,
    engine::ecs::Query<engine::ui::Node&, engine::ecs::With<PauseSettings>> settings,
    engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<PauseOverlay>> overlay);

}  // namespace pause

}  // namespace brindlemar::client
