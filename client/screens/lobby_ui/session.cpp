/*
 * Ends an online session in one of two ways and cleans up its link. `leave_now` is the player's
 * way out: it drops the session's resources and marks the link, which `despawn_hung_up_links`
 * removes some runs later. `session_ended` reacts to a removal or notice from the server, but
 * leaves the resources in place and just moves the player to the online menu.
 */
#include "client/screens/lobby_ui/session.hpp"

#include <spdlog/spdlog.h>

#include "client/match/countdown.hpp"
#include "engine/netcode/link_entity.hpp"
#include "net/session.hpp"

namespace brindlemar::client::lobby_ui {

void leave_now(engine::ecs::Commands& commands, std::optional<engine::ecs::Entity> link, MenuScreen& menu,
               const engine::app::State<AppState>* current, engine::app::NextState<AppState>* next) {
  if (link) commands.entity(*link).insert(engine::netcode::Disconnect{}).insert(HungUp{3});
  // Nothing of the session may outlive it: match set-up takes a standing request for an online match.
  commands.remove_resource<net::ClientLink>();
  commands.remove_resource<net::ConnectRequest>();
  commands.remove_resource<net::DialFailure>();
  commands.remove_resource<net::JoinRefusal>();
  commands.remove_resource<net::LobbyJoin>();
  commands.remove_resource<OnlineSession>();
  commands.remove_resource<ServerStartTick>();
  // Replaced by an empty value, not removed, because `session_ended` takes this resource as a
  // plain `Res`.
  commands.insert_resource(net::LobbyClient{});
  menu = MenuScreen::Main;
  if (current && next && current->current != AppState::Menu) next->set(AppState::Menu);
}

void session_ended(engine::ecs::Res<net::LobbyClient> lobby, std::optional<engine::ecs::ResMut<OnlineSession>> session,
                   std::optional<engine::ecs::ResMut<MenuScreen>> menu,
                   std::optional<engine::ecs::Res<engine::app::State<AppState>>> current,
                   std::optional<engine::ecs::ResMut<engine::app::NextState<AppState>>> next) {
  // The `ended` flag makes this act once per session. Without it, a notice that stays set would
  // push the menu back to PlayOnline on every run.
  if (!session || (*session)->ended) return;
  if (!lobby->removed && !lobby->notice) return;
  (*session)->ended = true;
  if (menu) **menu = MenuScreen::PlayOnline;
  if (current && next && (*current)->current != AppState::Menu) (*next)->set(AppState::Menu);
}

void despawn_hung_up_links(engine::ecs::Query<HungUpLink> links, engine::ecs::Commands commands) {
  for (auto row : links) {
    // A link starting at 3 is counted down on three runs and despawned on the fourth.
    if (row.hung_up->frames > 0)
      --row.hung_up->frames;
    else
      commands.entity(row.link).despawn();
  }
}

}  // namespace brindlemar::client::lobby_ui
