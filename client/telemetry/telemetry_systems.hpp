#pragma once
// The client's side of telemetry: one `session_start` in the first frame, `match_start` on entering a
// match, a `kill` per death, one `match_end` when a match is won or left (also by leaving the app),
// and the performance windows.
// It only observes; without a telemetry configuration the plugin adds nothing at all.
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/hud/chat_log/lines.hpp"
#include "client/base/content.hpp"
#include "client/base/match_choices.hpp"
#include "client/base/options.hpp"
#include "client/telemetry/perf_window.hpp"
#include "client/screens/ui/fit.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/render/plugin.hpp"
#include "net/session_messages.hpp"
#include "sim/combat_messages.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {

struct TelemetryPlugin {
  void build(engine::app::App& app) const;
};

// Whether `match_end` went out for the current match.
struct MatchReport {
  bool reported = false;
};

// The match set-up's choices, as far as telemetry reports them.
struct Setup {
  using Fields = engine::ecs::Fields<
      std::optional<engine::ecs::Res<ChosenMap>>, std::optional<engine::ecs::Res<ChosenClass>>,
      std::optional<engine::ecs::Res<ChosenTeam>>, std::optional<engine::ecs::Res<ChosenTeamCount>>,
      std::optional<engine::ecs::Res<ChosenTeamSize>>, std::optional<engine::ecs::Res<PassiveOpponents>>>;
  std::optional<engine::ecs::Res<ChosenMap>> map;
  std::optional<engine::ecs::Res<ChosenClass>> class_kind;
  std::optional<engine::ecs::Res<ChosenTeam>> team;
  std::optional<engine::ecs::Res<ChosenTeamCount>> team_count;
  std::optional<engine::ecs::Res<ChosenTeamSize>> team_size;
  std::optional<engine::ecs::Res<PassiveOpponents>> passive;

  // `teams`, `team_size`, `local_team` and `passive_bots`, each with its default when its choice is absent.
  core::json::Object fields() const;
};

// "online" with a server to connect to, else "solo" with --solo, else "local".
std::string_view play_mode(const Args& args);

namespace telemetry_systems {

void session_start(engine::ecs::Res<Args> args, Setup setup, ui::PrimaryWindows windows,
                   std::optional<engine::ecs::Res<engine::render::RenderDiagnostics>> render);
void match_start(engine::ecs::Res<Args> args, Setup setup, engine::ecs::ResMut<PerfWindow> perf,
                 engine::ecs::ResMut<MatchReport> report);
void match_finished(engine::ecs::Res<sim::MatchState> match, engine::ecs::ResMut<MatchReport> report);
void match_left(std::optional<engine::ecs::Res<sim::MatchState>> match, engine::ecs::Res<MatchReport> report);
// Leaving the app (the pause menu's quit, the timed exit, a review's end) never runs the exit of
// `InGame`: the last stage of a frame with an exit message reports the match as left, once.
void match_left_at_app_exit(engine::ecs::MessageReader<engine::app::AppExit> exits,
                            std::optional<engine::ecs::Res<sim::MatchState>> match,
                            engine::ecs::ResMut<MatchReport> report);

struct KillSources {
  using Fields = engine::ecs::Fields<PlayerNames, engine::ecs::Res<LoadedContent>,
                                     engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::Replicated>>>;
  PlayerNames names;
  engine::ecs::Res<LoadedContent> content;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::Replicated>> replicated;
};
void kills(engine::ecs::MessageReader<sim::PlayerKilled> local_deaths,
           engine::ecs::MessageReader<net::PlayerDeathCue> server_deaths, KillSources sources);

}  // namespace telemetry_systems
}  // namespace brindlemar::client
