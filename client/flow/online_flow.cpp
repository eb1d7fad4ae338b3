/*
 * Keeps the app state and the online flow in step with what the lobby reports. On each run drive
 * takes one of three branches: without a snapshot it tears down to Offline, a pending match start
 * is loaded, and otherwise the lobby phase moves the flow through Loading, Countdown, InMatch and
 * Results back to Lobby. FlowMatch remembers what has happened in the current match and starts
 * afresh with each load or reset.
 */
#include "client/flow/online_flow.hpp"

#include <spdlog/spdlog.h>

#include "client/base/client_set.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/base/match_choices.hpp"
#include "engine/app/condition.hpp"
#include "engine/base/log.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::online_flow {

namespace {

bool waiting_phase(const net::LobbyPhase& phase) { return std::holds_alternative<net::lobby_phase::Lobby>(phase); }
bool results_phase(const net::LobbyPhase& phase) { return std::holds_alternative<net::lobby_phase::Results>(phase); }

// Clears the per-match data but requests no state; the caller chooses the next OnlineFlow and,
// where needed, the next AppState.
void reset(net::LobbyClient& lobby, FlowMatch& flow_match, engine::ecs::Commands& commands) {
  lobby.start_tick.reset();
  flow_match = FlowMatch{};
  commands.remove_resource<ServerStartTick>();
}

// The announced match: the arena, and class, level and team from the own row when it has them.
void load_match(const net::LobbySnapshot& snapshot, std::uint8_t map, FlowMatch& flow_match, FlowStates& states,
                engine::ecs::Commands& commands) {
  // The cast relies on drive having checked the byte against kMapIds; another caller must do the
  // same.
  const auto id = static_cast<sim::MapId>(map);
  spdlog::info("online: match starting on {}; loading", sim::map_id_name(id));
  commands.insert_resource(ChosenMap{id});
  // Without an own row the class, level and team chosen earlier stay in force.
  if (const net::LobbyPlayer* me = snapshot.me()) {
    if (me->class_kind < 4) commands.insert_resource(ChosenClass{static_cast<sim::ClassKind>(me->class_kind)});
    else ENGINE_WARN("online: the own lobby class {} is no class; the match keeps the chosen one", me->class_kind);
    // Level 0 becomes 1 and 45 becomes 30; unlike a bad class or team, a bad level is corrected
    // rather than ignored.
    const std::uint8_t level = std::clamp<std::uint8_t>(me->level, 1, 30);
    if (level != me->level) ENGINE_WARN("online: the own lobby level {} is played as {}", me->level, level);
    commands.insert_resource(ChosenLevel{level});
    if (me->team && *me->team < 3) commands.insert_resource(ChosenTeam{static_cast<sim::Team>(*me->team)});
    else if (me->team) ENGINE_WARN("online: the own lobby team {} is no team; the match keeps the chosen one", *me->team);
  }
  // Clearing map_loaded lets MapLoaded be sent again for this match, and clearing match_seen keeps
  // a snapshot still in the lobby phase from ending it at once.
  flow_match = FlowMatch{};
  commands.insert_resource(ServerStartTick{});
  states.next_app->set(AppState::InGame);
  states.next_flow->set(OnlineFlow::Loading);
}

}  // namespace

// The states are read once at the top and changes are only requested, so the flow takes at most
// one step per run. A lost snapshot goes before a pending match start, and that before the phase.
void drive(engine::ecs::ResMut<net::LobbyClient> lobby_res, FlowStates states, engine::ecs::ResMut<FlowMatch> flow_res,
           std::optional<engine::ecs::Res<Warmup>> warmup,
           std::optional<engine::ecs::Res<engine::netcode::LocalTimeline>> timeline,
           engine::ecs::MessageWriter<net::LobbyOutbox> outbox, std::optional<engine::ecs::Res<net::ClientLink>> link,
           std::optional<engine::ecs::ResMut<MenuScreen>> menu, engine::ecs::Commands commands) {
  // Only a taken start or a reset changes the lobby state here; reading it must not wake its readers.
  net::LobbyClient& lobby = lobby_res.bypass_change_detection();
  FlowMatch& flow_match = flow_res.bypass_change_detection();
  const FlowMatch flow_before = flow_match;
  const OnlineFlow flow = states.flow->current;
  const AppState app = states.app->current;
  const bool in_game = app == AppState::InGame;

  if (!lobby.snapshot) {
    if (flow == OnlineFlow::Offline) return;
    reset(lobby, flow_match, commands);
    lobby_res.set_changed();
    if (in_game) states.next_app->set(AppState::Menu);
    states.next_flow->set(OnlineFlow::Offline);
  } else if (lobby.match_start) {
    // Copied out before the reset destroys it. The start is consumed even when its map is unknown,
    // so the warning is not repeated on each run.
    const std::uint8_t map = lobby.match_start->first.map;
    lobby.match_start.reset();
    lobby_res.set_changed();
    if (map >= std::size(sim::kMapIds))
      ENGINE_WARN("online: MatchStarting with unknown map byte {}", map);
    else
      load_match(*lobby.snapshot, map, flow_match, states, commands);
  } else {
    const net::LobbyPhase& phase = lobby.snapshot->phase;
    // Latched because the snapshot can still show the lobby phase just after a match start; a
    // lobby phase means the match is over once another phase has been seen.
    if (!waiting_phase(phase)) flow_match.match_seen = true;
    if (flow == OnlineFlow::Offline || flow == OnlineFlow::Lobby) {
      if (flow == OnlineFlow::Offline) states.next_flow->set(OnlineFlow::Lobby);
    } else if (waiting_phase(phase) && flow_match.match_seen) {
      spdlog::info("online: back to the lobby");
      reset(lobby, flow_match, commands);
      lobby_res.set_changed();
      if (in_game) states.next_app->set(AppState::Menu);
      states.next_flow->set(OnlineFlow::Lobby);
    } else {
      if (flow != OnlineFlow::Results && (results_phase(phase) || lobby.results))
        states.next_flow->set(OnlineFlow::Results);
      // load_match requests InGame together with Loading, so a flow past Lobby outside InGame
      // means the player has left.
      if (!in_game) {
        spdlog::info("online: left the match for the menu; disconnecting");
        MenuScreen ignored = MenuScreen::Main;
        lobby_ui::leave_now(commands, link ? std::optional((*link)->link) : std::nullopt, menu ? **menu : ignored);
        reset(lobby, flow_match, commands);
        states.next_flow->set(OnlineFlow::Offline);
      } else {
        // A missing Warmup resource is taken as the map being ready; the flag makes the message go
        // out once per match.
        if (!warmup && !flow_match.map_loaded) {
          flow_match.map_loaded = true;
          spdlog::info("online: map loaded");
          outbox.write(net::LobbyOutbox{net::LobbyCommand::MapLoaded{}});
        }
        commands.insert_resource(ServerStartTick{lobby.start_tick});
        // Without a timeline the tick counts as 0, which holds the countdown for any later start
        // tick.
        const std::uint32_t now = timeline ? (*timeline)->tick : 0;
        if (flow == OnlineFlow::Loading && lobby.start_tick && flow_match.map_loaded)
          states.next_flow->set(OnlineFlow::Countdown);
        // With start tick 600, tick 599 still waits and 600 starts; the comparison is not for
        // equality because a run may see the tick already past it.
        if (flow == OnlineFlow::Countdown && lobby.start_tick && now >= *lobby.start_tick) {
          spdlog::info("online: start tick {} reached", *lobby.start_tick);
          states.next_flow->set(OnlineFlow::InMatch);
        }
      }
    }
  }
  // flow_res was written past change detection, so a real difference is reported by hand and its
  // readers stay asleep otherwise.
  if (flow_match.map_loaded != flow_before.map_loaded || flow_match.match_seen != flow_before.match_seen)
    flow_res.set_changed();
}

void plugin(engine::app::App& app) {
  using namespace engine::app;
  app.init_state(OnlineFlow::Offline);
  app.add_message<net::LobbyOutbox>();
  app.init_resource<FlowMatch>();
  // drive takes LobbyClient as a required resource, so it must not run while there is none.
  app.add_systems(Update, system(drive).in_set(ClientSet::Online).run_if(resource_exists<net::LobbyClient>()));
}

}  // namespace brindlemar::client::online_flow
