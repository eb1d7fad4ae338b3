#pragma once
// The one status line of a connection: "Connecting to …" when the link is made, the time-out notice
// after 15 s without a connection, the server's refusal of a join with the keys that pick another
// team, and the drop texts.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/time.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/window/input.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

struct NetStatus {
  std::optional<float> dialing_since;  // real seconds at the latest dial
  bool connected = false;              // once connected; never cleared
};

// Marker of a status line.
struct NetStatusText {};

struct RepickKey {
  std::string_view label;
  engine::window::KeyCode key;
  sim::Team team;
};
inline constexpr std::array<RepickKey, 3> kRepickKeys{{{"R", engine::window::KeyCode::KeyR, sim::Team::Red},
                                                       {"B", engine::window::KeyCode::KeyB, sim::Team::Blue},
                                                       {"Y", engine::window::KeyCode::KeyY, sim::Team::Yellow}}};

inline constexpr float kConnectTimeoutSecs = 15.0f;

void spawn_status_text(engine::ecs::Commands& commands, std::string text);
// The teams the player may switch to after a refusal, red, blue, yellow.
std::vector<sim::Team> repick_teams(const net::JoinRefused& refused, const sim::ActiveTeams& active);
// The refusal's line: its message, and the keys of the teams on offer.
std::string join_refusal_text(const net::JoinRefused& refused, const sim::ActiveTeams& active);

using StatusLines = engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<NetStatusText>>;
using RealTime = engine::app::Time<engine::app::Real>;

// Per-frame update: on the frame the link record appears; in a match with a link; while a refusal
// is held (and changed, for the text).
void on_dialing(std::optional<engine::ecs::Res<net::ConnectRequest>> request, engine::ecs::Res<RealTime> time,
                engine::ecs::ResMut<NetStatus> status, engine::ecs::Commands commands);
void connect_timeout(engine::ecs::Local<bool> fired, engine::ecs::Res<RealTime> time, engine::ecs::Res<NetStatus> status,
                     StatusLines lines, engine::ecs::Commands commands);
void show_join_refusal(engine::ecs::Res<net::JoinRefusal> refusal, engine::ecs::Res<sim::ActiveTeams> active,
                       StatusLines lines, engine::ecs::Commands commands);
void repick_team(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                 engine::ecs::Res<net::JoinRefusal> refusal, engine::ecs::Res<sim::ActiveTeams> active,
                 engine::ecs::ResMut<net::ClientProfile> profile, StatusLines lines, engine::ecs::Commands commands);

}  // namespace brindlemar::client
