#pragma once
// The inactivity time-out of a match on an ordinary arena: after 15 minutes without keyboard or
// mouse input a warning counts down, after 20 the client leaves for the menu and says why there.
// The clock is real time: pausing does not stop the watch.
#include <cstdint>
#include <optional>

#include "client/base/app_state.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"
#include "client/screens/ui/fit.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {

inline constexpr std::uint64_t kInactivityWarnSecs = 900;
inline constexpr std::uint64_t kInactivityLeaveSecs = 1200;

// The watch of the current match.
struct IdleRecord {
  std::uint64_t since_ns = 0;  // real time of the last input, or of the start of the watch
  engine::ecs::Entity watched_player;
  bool warned = false;     // the warning was given for this idle stretch
  bool timed_out = false;  // the record no longer changes
  sim::MapId watched_map = sim::MapId::DemoArena;
};

// Resource.
struct Inactivity {
  std::optional<IdleRecord> idle;  // none while no match is watched
  bool notice_pending = false;     // a time-out happened and the menu has not said so yet
};

struct InactivityCanvas {};
struct WarningPanel {};
struct WarningText {};
struct TimeoutNotice {};

// What counts as the player touching keyboard or mouse this frame.
struct ActivityInput {
  using Fields = engine::ecs::Fields<
      engine::ecs::MessageReader<engine::window::KeyboardInput>,
      engine::ecs::MessageReader<engine::window::MouseButtonInput>,
      engine::ecs::MessageReader<engine::window::MouseMotion>, engine::ecs::MessageReader<engine::window::MouseWheel>,
      engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>>,
      engine::ecs::Res<engine::window::ButtonInput<engine::window::MouseButton>>,
      engine::ecs::Query<engine::ecs::Entity, const engine::window::Window&,
                         engine::ecs::With<engine::window::PrimaryWindow>>>;
  engine::ecs::MessageReader<engine::window::KeyboardInput> keyboard;
  engine::ecs::MessageReader<engine::window::MouseButtonInput> buttons;
  engine::ecs::MessageReader<engine::window::MouseMotion> motion;
  engine::ecs::MessageReader<engine::window::MouseWheel> wheel;
  engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> held_keys;
  engine::ecs::Res<engine::window::ButtonInput<engine::window::MouseButton>> held_buttons;
  engine::ecs::Query<engine::ecs::Entity, const engine::window::Window&, engine::ecs::With<engine::window::PrimaryWindow>>
      window;
};

// Which match, if any, is to be watched.
struct ArenaSession {
  using Fields = engine::ecs::Fields<
      engine::ecs::Res<engine::app::State<AppState>>, engine::ecs::ResMut<engine::app::NextState<AppState>>,
      std::optional<engine::ecs::Res<sim::MapDef>>, std::optional<engine::ecs::Res<sim::MatchState>>,
      engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>, engine::ecs::With<sim::Player>>>;
  engine::ecs::Res<engine::app::State<AppState>> state;
  engine::ecs::ResMut<engine::app::NextState<AppState>> next;
  std::optional<engine::ecs::Res<sim::MapDef>> map;
  std::optional<engine::ecs::Res<sim::MatchState>> match;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>, engine::ecs::With<sim::Player>> local;
};

// "You have been inactive for 15 minutes.\nUse a key or mouse to stay. Leaving match in m:ss"
std::string warning_text(std::uint64_t idle_secs);

struct InactivityPlugin {
  void build(engine::app::App& app) const;
};

namespace inactivity {

void begin_match(engine::ecs::ResMut<Inactivity> inactivity, engine::ecs::Commands commands);
void clear_session(engine::ecs::ResMut<Inactivity> inactivity);
void show_timeout_notice(engine::ecs::ResMut<Inactivity> inactivity, engine::ecs::Commands commands);
void track_inactivity(engine::ecs::Res<engine::app::Time<engine::app::Real>> time, ActivityInput input,
                      ArenaSession session, engine::ecs::ResMut<Inactivity> inactivity);
// Every inactivity canvas fitted like the pause overlay's.
void resize_canvas(
    ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
    engine::ecs::Query<engine::ui::Node&, engine::ui::UiTransform&, engine::ecs::With<InactivityCanvas>> canvases);
void update_warning(engine::ecs::Res<engine::app::Time<engine::app::Real>> time, engine::ecs::Res<Inactivity> inactivity,
                    engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<WarningPanel>> panels,
                    engine::ecs::Query<engine::ui::Text&, engine::ecs::With<WarningText>> texts);

}  // namespace inactivity

}  // namespace brindlemar::client
