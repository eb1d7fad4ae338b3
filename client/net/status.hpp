#pragma once
// The one status line of a connection in the match view: "Connecting to …" when the link is made,
// the time-out notice after 15 s without a connection, a dial that could not be made, the server's
// refusal of a join with the keys that pick another team, and the drop texts. A line belongs to its
// session: it goes with the match screen and with the link, hides under the pause overlay, and a
// hang-up of this client's own shows none.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/net/mirroring.hpp"
#include "client/flow/pause.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/window/input.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

// Of the current link; back to its default when the link goes.
struct NetStatus {
  std::optional<float> dialing_since;  // real seconds at the latest dial
  bool connected = false;              // the link has connected
  bool timed_out = false;              // the time-out line was shown
  bool dropped = false;                // the link went down, not hung up by this client
  bool other_arena = false;            // hung up: the server plays another arena
  friend bool operator==(const NetStatus&, const NetStatus&) = default;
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

// A wrong key looks like no server at all: the other end drops the connect token unread.
inline constexpr std::string_view kConnectTimeoutText =
    "Connection timed out \u2014 is the server reachable, with the same connection key?";

// Scoped to the match screen.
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
                engine::ecs::Res<engine::app::State<AppState>> state, engine::ecs::ResMut<NetStatus> status,
                engine::ecs::Commands commands);
void connect_timeout(engine::ecs::Res<RealTime> time, engine::ecs::ResMut<NetStatus> status, StatusLines lines,
                     engine::ecs::Commands commands);
// In a match, when a dial failed.
void show_dial_failure(engine::ecs::Res<net::DialFailure> failure, StatusLines lines, engine::ecs::Commands commands);
// In a match: the lines hide while the pause overlay is up.
void hide_status_while_paused(std::optional<engine::ecs::Res<Paused>> paused,
                              engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<NetStatusText>> lines);
// Per frame: when the link record goes, the link's status, its duel status and its lines go too.
void forget_ended_link(engine::ecs::Local<bool> linked, std::optional<engine::ecs::Res<net::ClientLink>> link,
                       engine::ecs::ResMut<NetStatus> status, engine::ecs::ResMut<DuelStatus> duel, StatusLines lines,
                       engine::ecs::Commands commands);
void show_join_refusal(engine::ecs::Res<net::JoinRefusal> refusal, engine::ecs::Res<sim::ActiveTeams> active,
                       StatusLines lines, engine::ecs::Commands commands);
void repick_team(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                 engine::ecs::Res<net::JoinRefusal> refusal, engine::ecs::Res<sim::ActiveTeams> active,
                 engine::ecs::ResMut<net::ClientProfile> profile, StatusLines lines, engine::ecs::Commands commands);

}  // namespace brindlemar::client
