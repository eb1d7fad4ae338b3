#pragma once
// Where an online session stands, from no session through the lobby and a match to its results,
// and the one system that follows the lobby state into and out of matches.
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/base/app_state.hpp"
#include "client/match/countdown.hpp"
#include "client/base/holds.hpp"
#include "client/screens/menu/screen.hpp"
#include "engine/app/app.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/timeline.hpp"
#include "net/client_lobby.hpp"
#include "net/dial.hpp"

namespace brindlemar::client {

enum class OnlineFlow : std::uint8_t { Offline, Lobby, Loading, Countdown, InMatch, Results };

constexpr std::string_view label_name(OnlineFlow s) {
  switch (s) {
    case OnlineFlow::Offline: return "Offline";
    case OnlineFlow::Lobby: return "Lobby";
    case OnlineFlow::Loading: return "Loading";
    case OnlineFlow::Countdown: return "Countdown";
    case OnlineFlow::InMatch: return "InMatch";
    case OnlineFlow::Results: return "Results";
  }
  return "?";
}

struct FlowMatch {
  bool map_loaded = false;  // the map-loaded report went out for this match
  bool match_seen = false;  // the lobby was seen past its waiting phase since the last reset
};

namespace online_flow {

struct FlowStates {
  using Fields = engine::ecs::Fields<engine::ecs::Res<engine::app::State<OnlineFlow>>,
                                     engine::ecs::ResMut<engine::app::NextState<OnlineFlow>>,
                                     engine::ecs::Res<engine::app::State<AppState>>,
                                     engine::ecs::ResMut<engine::app::NextState<AppState>>>;
  engine::ecs::Res<engine::app::State<OnlineFlow>> flow;
  engine::ecs::ResMut<engine::app::NextState<OnlineFlow>> next_flow;
  engine::ecs::Res<engine::app::State<AppState>> app;
  engine::ecs::ResMut<engine::app::NextState<AppState>> next_app;
};

// Per frame while LobbyClient exists: the lobby's phases into OnlineFlow and AppState, the match
// choices from the own lobby row, the map-loaded report and the start tick for the countdown.
void drive(engine::ecs::ResMut<net::LobbyClient> lobby, FlowStates states, engine::ecs::ResMut<FlowMatch> flow_match,
           std::optional<engine::ecs::Res<Warmup>> warmup,
           std::optional<engine::ecs::Res<engine::netcode::LocalTimeline>> timeline,
           engine::ecs::MessageWriter<net::LobbyOutbox> outbox, std::optional<engine::ecs::Res<net::ClientLink>> link,
           std::optional<engine::ecs::ResMut<MenuScreen>> menu, engine::ecs::Commands commands);

// OnlineFlow, LobbyOutbox, FlowMatch and drive; NetPlugin adds it.
void plugin(engine::app::App& app);

}  // namespace online_flow

}  // namespace brindlemar::client
