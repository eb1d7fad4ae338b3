#pragma once
// The online entry card's behaviour and the lobby session's life: which lobby screen shows, the end
// of a session on removal, the lobby's sound cues, the countdown line and hung-up links.
#include "client/screens/lobby_ui/actions.hpp"
#include "client/screens/lobby_ui/online_entry.hpp"
#include "client/screens/lobby_ui/screen.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/screens/lobby_ui/tree.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct LobbyUiPlugin {
  void build(engine::app::App& app) const;
};

namespace lobby_ui {

void update_screen(engine::ecs::Res<net::LobbyClient> lobby, std::optional<engine::ecs::Res<OnlineSession>> session,
                   engine::ecs::Res<engine::app::Time<engine::app::Real>> time, engine::ecs::ResMut<LobbyScreen> screen,
                   engine::ecs::ResMut<PhaseClock> clock);
void lobby_cues(engine::ecs::Res<net::LobbyClient> lobby, engine::ecs::Res<LobbyUi> ui,
                engine::ecs::Local<CueMemory> memory, engine::ecs::MessageWriter<LobbyCue> cues);
void tick_countdowns(engine::ecs::Res<net::LobbyClient> lobby, engine::ecs::Res<PhaseClock> clock,
                     engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                     engine::ecs::Query<engine::ui::Text&, engine::ecs::With<CountdownText>> texts);
// The session's request and the failure of a dial, if any.
struct SessionDial {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<net::ConnectRequest>>,
                                     std::optional<engine::ecs::Res<net::DialFailure>>>;
  std::optional<engine::ecs::Res<net::ConnectRequest>> request;
  std::optional<engine::ecs::Res<net::DialFailure>> failure;
};

void sync_online_texts(engine::ecs::Res<OnlineName> name, engine::ecs::Res<OnlineServer> server,
                       engine::ecs::Res<OnlineFocus> focus, engine::ecs::Res<net::LobbyClient> lobby,
                       std::optional<engine::ecs::Res<OnlineSession>> session, SessionDial dial,
                       engine::ecs::Res<engine::app::Time<engine::app::Real>> time, engine::ecs::Local<bool> had_session,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<OnlineNameText>> names,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<OnlineServerText>> servers,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<OnlineStatusText>> statuses);
// Per frame: in the menu, a session without a lobby screen (connecting, unreachable, refused, lost)
// shows its online entry card, and leaving the card leaves the session; so the session cannot linger
// behind the main menu into an offline match.
void keep_session_on_card(std::optional<engine::ecs::Res<OnlineSession>> session, engine::ecs::Res<LobbyScreen> lobby,
                          std::optional<engine::ecs::Res<engine::app::State<AppState>>> state,
                          std::optional<engine::ecs::Res<net::ClientLink>> link, engine::ecs::ResMut<MenuScreen> menu,
                          engine::ecs::Local<bool> card_was_up, engine::ecs::Commands commands);
// Per frame: the card keeps the name the lobby knows the player by, a rename included.
void remember_lobby_name(engine::ecs::Res<net::LobbyClient> lobby, engine::ecs::ResMut<OnlineName> name);

}  // namespace lobby_ui

}  // namespace brindlemar::client
