#pragma once
// The life of an online session: its marker resource, leaving at once, the end of a session when
// the server removes the player, and the delayed despawn of a hung-up link.
#include <cstdint>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/screens/menu/screen.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/ecs.hpp"
#include "net/client_lobby.hpp"
#include "net/dial.hpp"

namespace brindlemar::client {

// Present from a successful join until the player leaves.
struct OnlineSession {
  std::string server;      // as typed
  double joined_at = 0.0;  // real seconds
  bool ended = false;      // the server removed the player or refused the join
};

// On a lobby link told to disconnect: frames left before it is despawned.
struct HungUp {
  std::uint8_t frames = 3;
};

namespace lobby_ui {

// Hangs up (the link despawned a few frames later), drops everything of the session (its request,
// link, dial failure, refusal, join, start tick), starts the lobby state empty and shows the main
// menu; with both app states given and not in Menu, asks for Menu.
void leave_now(engine::ecs::Commands& commands, std::optional<engine::ecs::Entity> link, MenuScreen& menu,
               const engine::app::State<AppState>* current = nullptr,
               engine::app::NextState<AppState>* next = nullptr);

void session_ended(engine::ecs::Res<net::LobbyClient> lobby, std::optional<engine::ecs::ResMut<OnlineSession>> session,
                   std::optional<engine::ecs::ResMut<MenuScreen>> menu,
                   std::optional<engine::ecs::Res<engine::app::State<AppState>>> current,
                   std::optional<engine::ecs::ResMut<engine::app::NextState<AppState>>> next);

struct HungUpLink {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, HungUp&>;
  engine::ecs::Entity link;
  engine::ecs::Mut<HungUp> hung_up;
};

void despawn_hung_up_links(engine::ecs::Query<HungUpLink> links, engine::ecs::Commands commands);

}  // namespace lobby_ui

}  // namespace brindlemar::client
