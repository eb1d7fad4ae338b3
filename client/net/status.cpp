/*
 * Turns the events of a connection into text entities over the match view, and a key press after a
 * refused join into another team. The systems share NetStatus, whose dialing_since starts the
 * count in connect_timeout and whose flags stop it, and the entities marked NetStatusText.
 * Time-out, dial failure and refusal clear the marked lines before they spawn their own;
 * on_dialing just adds one. The refusal text and the keys both take their teams from repick_teams,
 * so they follow one rule. forget_ended_link puts the status back to its default once the link is
 * gone.
 */
#include "client/net/status.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "client/base/stacking.hpp"
#include "engine/base/log.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client {

namespace {

// The despawns are queued and the query holds the lines that exist now, so a line spawned through
// the same commands afterwards is not cleared with them.
void clear_lines(StatusLines& lines, engine::ecs::Commands& commands) {
  for (const engine::ecs::Entity e : lines) commands.entity(e).despawn();
}

}  // namespace

void spawn_status_text(engine::ecs::Commands& commands, std::string text) {
  engine::ui::Node node;
  node.position_type = engine::ui::PositionType::Absolute;
  node.top = engine::ui::percent(20.0f);
  node.width = engine::ui::percent(100.0f);
  commands.spawn(NetStatusText{}, engine::ui::Text{std::move(text)},
                 engine::ui::TextLayout{engine::ui::Justify::Center, engine::ui::LineBreak::WordBoundary}, node,
                 engine::ui::GlobalZIndex{stacking::kNetLines}, engine::scene::Visibility::Inherited,
                 engine::app::StateScoped<AppState>{AppState::InGame});
}

// An empty result means that the refusal is not one another team can answer, or that no other team
// plays. The refused team is compared as a raw number, so a number that is no team's excludes
// nothing.
std::vector<sim::Team> repick_teams(const net::JoinRefused& refused, const sim::ActiveTeams& active) {
  std::optional<std::uint8_t> excluded;
  if (const auto* r = refused.get_if<net::JoinRefused::TeamFull>()) excluded = r->team;
  else if (const auto* n = refused.get_if<net::JoinRefused::NexusDestroyed>()) excluded = n->team;
  else if (const auto* p = refused.get_if<net::JoinRefused::TeamNotPlaying>()) excluded = p->team;
  else if (!refused.get_if<net::JoinRefused::NoOpenTeam>()) return {};
  std::vector<sim::Team> options;
  for (const sim::Team t : sim::kTeams)
    if (active.contains(t) && excluded != static_cast<std::uint8_t>(t)) options.push_back(t);
  return options;
}

std::string join_refusal_text(const net::JoinRefused& refused, const sim::ActiveTeams& active) {
  const std::string message = net::refusal_message(refused);
  const auto options = repick_teams(refused, active);
  if (options.empty()) return message;
  std::vector<std::string> keys;
  // The table is indexed by the team's number, so the rows of kRepickKeys must stay in the order
  // of the sim::Team values.
  for (const sim::Team t : options)
    keys.push_back(fmt::format("{} {}", kRepickKeys[static_cast<std::uint8_t>(t)].label, sim::name_of(t)));
  return fmt::format("{}\nPress {}", message, fmt::join(keys, " | "));
}

void on_dialing(std::optional<engine::ecs::Res<net::ConnectRequest>> request, engine::ecs::Res<RealTime> time,
                engine::ecs::Res<engine::app::State<AppState>> state, engine::ecs::ResMut<NetStatus> status,
                engine::ecs::Commands commands) {
  // Set before the state check, so that the time-out also counts from a dial made outside the
  // match view.
  status->dialing_since = time->elapsed_secs();
  // The online entry card says how its own dial goes.
  if (state->current != AppState::InGame) return;
  const std::string server = request ? (*request)->server.to_string() : std::string("server");
  spawn_status_text(commands, fmt::format("Connecting to {} \u2026", server));
}

void connect_timeout(engine::ecs::Res<RealTime> time, engine::ecs::ResMut<NetStatus> status, StatusLines lines,
                     engine::ecs::Commands commands) {
  // timed_out works as a latch: without it the line would be cleared and spawned anew on each
  // later frame.
  if (!status.read().dialing_since || status.read().timed_out || status.read().connected) return;
  if (time->elapsed_secs() - *status.read().dialing_since < kConnectTimeoutSecs) return;
  status->timed_out = true;
  ENGINE_ERROR("net: connection timed out \u2014 is the server reachable, with the same connection key?");
  clear_lines(lines, commands);
  spawn_status_text(commands, std::string(kConnectTimeoutText));
}

void show_dial_failure(engine::ecs::Res<net::DialFailure> failure, StatusLines lines, engine::ecs::Commands commands) {
  clear_lines(lines, commands);
  spawn_status_text(commands, net::dial_failure_line(*failure));
}

void hide_status_while_paused(std::optional<engine::ecs::Res<Paused>> paused,
                              engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<NetStatusText>> lines) {
  const auto want = paused && (*paused)->value ? engine::scene::Visibility::Hidden : engine::scene::Visibility::Inherited;
  for (auto visibility : lines) visibility.set_if_neq(want);
}

void forget_ended_link(engine::ecs::Local<bool> linked, std::optional<engine::ecs::Res<net::ClientLink>> link,
                       engine::ecs::ResMut<NetStatus> status, engine::ecs::ResMut<DuelStatus> duel, StatusLines lines,
                       engine::ecs::Commands commands) {
  // The local flag holds whether the link existed at the previous run, so the reset happens once,
  // on the change from present to gone, and not on every frame without a link.
  const bool was = std::exchange(*linked, link.has_value());
  if (!was || link) return;
  status.set_if_neq(NetStatus{});
  duel.set_if_neq(DuelStatus{});
  clear_lines(lines, commands);
}

void show_join_refusal(engine::ecs::Res<net::JoinRefusal> refusal, engine::ecs::Res<sim::ActiveTeams> active,
                       StatusLines lines, engine::ecs::Commands commands) {
  clear_lines(lines, commands);
  spawn_status_text(commands, join_refusal_text(refusal->refused, *active));
}

void repick_team(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                 engine::ecs::Res<net::JoinRefusal> refusal, engine::ecs::Res<sim::ActiveTeams> active,
                 engine::ecs::ResMut<net::ClientProfile> profile, StatusLines lines, engine::ecs::Commands commands) {
  const auto options = repick_teams(refusal->refused, *active);
  for (const RepickKey& row : kRepickKeys) {
    // The table's order decides when several keys go down in one frame, and a key whose team is
    // not on offer is passed over, so that a later row can still match.
    if (!keys->just_pressed(row.key) || std::find(options.begin(), options.end(), row.team) == options.end()) continue;
    spdlog::info("net: re-picking team {}", sim::name_of(row.team));
    profile->team = row.team;
    // Removing the refusal ends the choice, and the return below keeps a second key of the same
    // frame from replacing the team just stored.
    commands.remove_resource<net::JoinRefusal>();
    clear_lines(lines, commands);
    return;
  }
}

}  // namespace brindlemar::client
