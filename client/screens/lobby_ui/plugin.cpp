/*
 * Keeps the online card, the lobby screen and the session in step, frame by frame. Network state
 * in LobbyClient is turned into the screen to show, a clock for the current countdown, sound cues
 * and the card's status line. A session that has no lobby screen is tied to the card, so walking
 * away from the card ends it. The plugin registers the resources and orders the systems, with the
 * screen decided before the systems that depend on it.
 */
#include "client/screens/lobby_ui/plugin.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <utility>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/base/env.hpp"
#include "engine/app/condition.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client {

using namespace engine;
namespace eui = engine::ui;

namespace lobby_ui {

namespace {
// Counted from the session's joined_at; at exactly 10 seconds the line already changes from
// connecting to unreachable.
constexpr double kConnectingSecs = 10.0;
}

// Picks the lobby screen and restarts PhaseClock only when the countdown key changes. Further
// snapshots of the same countdown leave its start time alone; restarting on each would keep the
// shown time from running.
void update_screen(ecs::Res<net::LobbyClient> lobby, std::optional<ecs::Res<OnlineSession>> session,
                   ecs::Res<app::Time<app::Real>> time, ecs::ResMut<LobbyScreen> screen, ecs::ResMut<PhaseClock> clock) {
  screen.set_if_neq(screen_for(*lobby, session.has_value()));
  const auto key = lobby->snapshot ? countdown_key(lobby->snapshot->phase) : std::nullopt;
  if (key != clock.read().countdown) clock.set_if_neq(PhaseClock{time->elapsed_secs_f64(), key});
}

void lobby_cues(ecs::Res<net::LobbyClient> lobby, ecs::Res<LobbyUi> ui, ecs::Local<CueMemory> memory,
                ecs::MessageWriter<LobbyCue> cues) {
  // Cues are worked out only when the lobby state changed, compared with what CueMemory kept from
  // earlier runs. Muting someone does not trigger a run by itself.
  if (!lobby.is_changed()) return;
  for (const LobbyCue cue : lobby_cues_of(*lobby, ui->muted, *memory)) cues.write(cue);
}

void tick_countdowns(ecs::Res<net::LobbyClient> lobby, ecs::Res<PhaseClock> clock, ecs::Res<app::Time<app::Real>> time,
                     ecs::Query<eui::Text&, ecs::With<CountdownText>> texts) {
  if (!lobby->snapshot) return;
  // The elapsed time is taken on the same real-time clock that update_screen stamped into since.
  // As that system runs earlier in the chain, a new countdown starts from zero here.
  const eui::Text line{countdown_text(lobby->snapshot->phase, time->elapsed_secs_f64() - clock->since)};
  for (auto text : texts) text.set_if_neq(line);
}

void sync_online_texts(ecs::Res<OnlineName> name, ecs::Res<OnlineServer> server, ecs::Res<OnlineFocus> focus,
                       ecs::Res<net::LobbyClient> lobby, std::optional<ecs::Res<OnlineSession>> session,
                       SessionDial dial, ecs::Res<app::Time<app::Real>> time, ecs::Local<bool> had_session,
                       ecs::Query<eui::Text&, ecs::With<OnlineNameText>> names,
                       ecs::Query<eui::Text&, ecs::With<OnlineServerText>> servers,
                       ecs::Query<eui::Text&, ecs::With<OnlineStatusText>> statuses) {
  const eui::Text name_text{name_line(*name, *focus)};
  for (auto text : names) text.set_if_neq(name_text);
  const eui::Text server_text{server_line(*server, *focus)};
  for (auto text : servers) text.set_if_neq(server_text);
  // An ended session's line does not stay for the next; a join's refusal without one does.
  if (!session) {
    // The exchange makes the clearing happen once, on the first run after a session ended.
    // Clearing on every run would wipe the refusal that join shows when no session was started.
    if (std::exchange(*had_session, false))
      for (auto text : statuses) text.set_if_neq(eui::Text{""});
    return;
  }
  *had_session = true;
  // The first matching case wins: a removal, a notice, a present lobby (which leaves the line as
  // it is), a dial failure, and last the waiting time. The failure counts only if it belongs to
  // the current request, so an older one cannot be reported for this attempt. Each path that gets
  // past the chain has set a status, so reading it below is valid.
  std::optional<std::string> status;
  if (lobby->removed)
    status = std::string(net::kRemovedNotice);
  else if (lobby->notice)
    status = *lobby->notice;
  else if (lobby->snapshot)
    return;
  else if (dial.failure && dial.request && (*dial.failure)->is_for(**dial.request))
    status = net::dial_failure_line(**dial.failure);
  else if (time->elapsed_secs_f64() - (*session)->joined_at < kConnectingSecs)
    status = fmt::format("Connecting to {}...", (*session)->server);
  else
    status = unreachable_line((*session)->server);
  const eui::Text status_text{*status};
  for (auto text : statuses) text.set_if_neq(status_text);
}

// card_was_up separates two cases that look alike, a session in the menu without its card. If the
// card has not been up yet, it is opened; if it was up on an earlier run, the player left it and
// the session is ended.
void keep_session_on_card(std::optional<engine::ecs::Res<OnlineSession>> session, engine::ecs::Res<LobbyScreen> lobby,
                          std::optional<engine::ecs::Res<engine::app::State<AppState>>> state,
                          std::optional<engine::ecs::Res<net::ClientLink>> link, engine::ecs::ResMut<MenuScreen> menu,
                          engine::ecs::Local<bool> card_was_up, engine::ecs::Commands commands) {
  const bool hidden_session = session && lobby->value == LobbyScreen::kHidden && state &&
                              (*state)->current == AppState::Menu;
  // Resetting here matters when a lobby appears and later goes away: the card is then shown again
  // instead of its absence being read as the player leaving.
  if (!hidden_session) {
    *card_was_up = false;
    return;
  }
  if (menu.read() == MenuScreen::PlayOnline) {
    *card_was_up = true;
    return;
  }
  if (*card_was_up) {
    spdlog::info("lobby: left the online entry card; leaving the session");
    *card_was_up = false;
    leave_now(commands, link ? std::optional((*link)->link) : std::nullopt, *menu);
    return;
  }
  // The next run finds the card open and sets card_was_up, so from then on leaving it counts as
  // leaving the session.
  menu = MenuScreen::PlayOnline;
}

void remember_lobby_name(ecs::Res<net::LobbyClient> lobby, ecs::ResMut<OnlineName> name) {
  if (!lobby.is_changed() || !lobby->snapshot) return;
  // Writing only on a difference avoids marking OnlineName as changed for every snapshot. A
  // snapshot without the own player leaves the name alone.
  if (const net::LobbyPlayer* me = lobby->snapshot->me(); me && me->name != name.read().text) name->text = me->name;
}

}  // namespace lobby_ui

void LobbyUiPlugin::build(app::App& app) const {
  using namespace engine::app;
  using namespace lobby_ui;
  app.init_resource<net::LobbyClient>();
  app.add_message<net::LobbyOutbox>().add_message<LobbyCue>().add_message<window::KeyboardInput>();
  // An Env resource already in the world takes the place of the process environment as the source
  // of the server address.
  const Env* env = app.world().resource_ptr<Env>();
  app.insert_resource(OnlineServer::from_sources(std::nullopt, env ? *env : Env::process()));
  app.init_resource<OnlineName>();
  // A focus inserted before the plugin is built is kept; otherwise typing starts in the name
  // field.
  if (!app.world().contains_resource<OnlineFocus>()) app.insert_resource(OnlineFocus::Name);
  app.init_resource<LobbyScreen>();
  app.init_resource<LobbyUi>();
  app.init_resource<LobbyFocus>();
  app.init_resource<FocusRing>();
  app.init_resource<PhaseClock>();
  // The card's systems run only in the menu. Chained in this order, the texts are written after
  // the frame's clicks and keys have changed the fields.
  app.add_systems(Update, chain(handle_online_actions, edit_online_fields, sync_online_texts)
                              .in_set(ClientSet::Screens)
                              .run_if(in_state(AppState::Menu)));
  // This chain has no state condition, so it also runs during a match. update_screen leads so the
  // rest works with the current screen, and tick_countdowns follows rebuild_lobby because the
  // countdown line is spawned without text.
  app.add_systems(Update, chain(update_screen, session_ended, lobby_cues, handle_lobby_clicks, lobby_keyboard,
                                rebuild_lobby, sync_focus_outline, tick_countdowns, block_voice_key,
                                resize_lobby_canvas)
                              .in_set(ClientSet::Screens));
  app.add_systems(Update, system(despawn_hung_up_links).in_set(ClientSet::Screens));
  // Running after update_screen lets it judge by this frame's LobbyScreen; an outdated hidden
  // value could open the card just as the lobby appears.
  app.add_systems(Update, system(keep_session_on_card).after(update_screen).in_set(ClientSet::Screens));
  app.add_systems(Update, system(remember_lobby_name).in_set(ClientSet::Screens));
}

}  // namespace brindlemar::client
