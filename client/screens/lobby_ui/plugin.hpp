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
void sync_online_texts(engine::ecs::Res<OnlineName> name, engine::ecs::Res<OnlineServer> server,
                       engine::ecs::Res<OnlineFocus> focus, engine::ecs::Res<net::LobbyClient> lobby,
                       std::optional<engine::ecs::Res<OnlineSession>> session,
                       engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<OnlineNameText>> names,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<OnlineServerText>> servers,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<OnlineStatusText>> statuses);

}  // namespace lobby_ui

}  // namespace brindlemar::client
