/*
 * Registers the systems that turn session, match and kill activity into telemetry events, and
 * builds the fields of those events. Entering `InGame` sets the shared context, restarts the
 * performance window and clears the `MatchReport` flag. Three systems can then report the end of
 * the match: a finished phase, leaving the state, or an app exit. They share that flag, so the
 * first report of a finished match or an app exit silences the later ones.
 */
#include "client/telemetry/telemetry_systems.hpp"

#include <cmath>

#include "client/base/client_set.hpp"
#include "engine/app/state.hpp"
#include "sim/model/team.hpp"
#include "telemetry/telemetry.hpp"

namespace brindlemar::client {

using namespace engine;
using core::json::Object;
using core::json::Value;

namespace {

std::string_view present_mode_name(window::PresentMode mode) {
  switch (mode) {
    case window::PresentMode::AutoVsync: return "AutoVsync";
    case window::PresentMode::AutoNoVsync: return "AutoNoVsync";
    case window::PresentMode::Fifo: return "Fifo";
    case window::PresentMode::Immediate: return "Immediate";
  }
  return "AutoVsync";
}

// JSON has no number for NaN or infinity, so such a value is written as null and the key stays in
// the event.
Value finite_or_null(double v) { return std::isfinite(v) ? Value(v) : Value(nullptr); }

// The class of a player entity, or empty text for anything else.
std::string class_of(ecs::Entity e, PlayerNames& names) {
  const auto row = names.get(e);
  return row && row->class_kind ? std::string(sim::name_of(*row->class_kind)) : std::string();
}

// All four keys are written for every kill: a missing killer or a name that can't be resolved
// becomes empty text, not an absent field.
void send_kill(ecs::Entity victim, std::optional<ecs::Entity> killer, telemetry_systems::KillSources& s) {
  const data::GameContent& content = s.content->content;
  telemetry::send("kill", Object{
                              {"victim", name_of(victim, s.names, content).value_or("")},
                              {"victim_class", class_of(victim, s.names)},
                              {"killer", killer ? name_of(*killer, s.names, content).value_or("") : ""},
                              {"killer_class", killer ? class_of(*killer, s.names) : ""},
                          });
}

// Carries no `winner` key, unlike the finished event. Without a match state `elapsed_s` is null.
void send_left(const std::optional<ecs::Res<sim::MatchState>>& match) {
  telemetry::send("match_end", Object{{"reason", "left"},
                                      {"elapsed_s", match ? finite_or_null((*match)->elapsed) : Value(nullptr)}});
}

}  // namespace

Object Setup::fields() const {
  return Object{
      {"teams", team_count ? (*team_count)->value : 3},
      {"team_size", team_size ? (*team_size)->value : 3},
      {"local_team", sim::name_of(team ? (*team)->value : sim::Team::Red)},
      {"passive_bots", passive ? (*passive)->value : false},
  };
}

std::string_view play_mode(const Args& args) {
  if (args.connect) return "online";
  return args.solo ? "solo" : "local";
}

void TelemetryPlugin::build(app::App& app) const {
  // Checked once, at build time: telemetry has to be running before the plugin is built, or none
  // of the resources and systems below exist.
  if (!telemetry::running()) return;
  app.insert_resource(PerfWindow{telemetry::PerfWindow(telemetry::perf_window())});
  app.insert_resource(MatchReport{});
  using namespace telemetry_systems;
  app.add_systems(app::Update, app::system(session_start).in_set(ClientSet::Telemetry).run_if(app::run_once()));
  app.add_systems(app::OnEnter(AppState::InGame), app::system(match_start).in_set(ClientSet::Telemetry));
  app.add_systems(app::OnExit(AppState::InGame), app::system(match_left).in_set(ClientSet::Telemetry));
  // Running in the last stage lets `match_finished` go first in Update, so a match that ends in
  // the same frame as the exit is reported as finished, with its winner.
  app.add_systems(app::Last, app::system(match_left_at_app_exit)
                                 .in_set(ClientSet::Telemetry)
                                 .run_if(app::in_state(AppState::InGame)));
  app.add_systems(app::Update,
                  app::group(app::system(perf_window), app::system(match_finished), app::system(kills))
                      .in_set(ClientSet::Telemetry)
                      .run_if(app::in_state(AppState::InGame)));
}

namespace telemetry_systems {

// Window and GPU details are left out when there is no window or no named adapter, while the
// set-up fields are present in either case through their defaults.
void session_start(ecs::Res<Args> args, Setup setup, ui::PrimaryWindows windows,
                   std::optional<ecs::Res<render::RenderDiagnostics>> render) {
  Object fields{{"mode", play_mode(*args)}};
  for (auto& [key, value] : setup.fields()) fields.set(key, value);
  if (const window::Window* w = windows.single()) {
    fields.set("width", w->resolution.physical_width);
    fields.set("height", w->resolution.physical_height);
    fields.set("scale_factor", finite_or_null(w->scale_factor()));
    // The window layer opens windowed windows only.
    fields.set("window_mode", "Windowed");
    fields.set("present_mode", present_mode_name(w->present_mode));
  }
  if (render && !(*render)->adapter_name.empty()) {
    fields.set("gpu", (*render)->adapter_name);
    fields.set("gpu_backend", (*render)->backend);
  }
  telemetry::send("session_start", Value(std::move(fields)));
}

// The context is set before the event is sent, so `match_start` itself already carries the map and
// class, which are not among its own fields. A choice that is absent is set as empty text.
void match_start(ecs::Res<Args> args, Setup setup, ecs::ResMut<PerfWindow> perf, ecs::ResMut<MatchReport> report) {
  telemetry::set_context("map", setup.map ? sim::map_id_name((*setup.map)->value) : "");
  telemetry::set_context("class", setup.class_kind ? sim::name_of((*setup.class_kind)->value) : "");
  const Object chosen = setup.fields();
  for (const auto& [key, value] : chosen) telemetry::set_context(key, value);
  // The window is fed only inside `InGame`, so a part-filled one from the previous match would
  // otherwise run on into this one.
  perf->restart();
  // Without this reset a flag left true by the previous match would suppress every `match_end` of
  // the new one.
  report->reported = false;
  Object fields{{"mode", play_mode(*args)}};
  for (const auto& [key, value] : chosen) fields.set(key, value);
  telemetry::send("match_start", Value(std::move(fields)));
}

void match_finished(ecs::Res<sim::MatchState> match, ecs::ResMut<MatchReport> report) {
  const auto* ended = std::get_if<sim::MatchPhase::Ended>(&match->phase.value);
  // The phase can stay `Ended` for many frames; the flag lets only the first of them send the
  // event.
  if (!ended || report->reported) return;
  report->reported = true;
  telemetry::send("match_end", Object{
                                   {"reason", "finished"},
                                   {"winner", ended->winner ? sim::name_of(*ended->winner) : ""},
                                   {"elapsed_s", finite_or_null(match->elapsed)},
                               });
}

// Reads the flag without setting it. That is enough, because the app-exit system runs only in
// `InGame` and `match_start` clears the flag before the next match.
void match_left(std::optional<ecs::Res<sim::MatchState>> match, ecs::Res<MatchReport> report) {
  if (report->reported) return;
  send_left(match);
}

void match_left_at_app_exit(ecs::MessageReader<app::AppExit> exits, std::optional<ecs::Res<sim::MatchState>> match,
                            ecs::ResMut<MatchReport> report) {
  if (exits.is_empty()) return;
  // Marks the exit messages as read, so this reader does not act on them again in a later frame.
  exits.clear();
  if (report.read().reported) return;
  // The app ends with the match: nothing runs after this frame to report it again.
  report->reported = true;
  send_left(match);
}

// Both message streams can tell the same death. A replicated victim is skipped in the local stream
// and counted from the server's cue, so one death present in both gives one `kill`; a victim that
// is not replicated is reported from the local stream.
void kills(ecs::MessageReader<sim::PlayerKilled> local_deaths, ecs::MessageReader<net::PlayerDeathCue> server_deaths,
           KillSources sources) {
  // Online the server's death cue tells a replicated player's death.
  for (const sim::PlayerKilled& k : local_deaths.read())
    if (!sources.replicated.get(k.victim)) send_kill(k.victim, k.killer, sources);
  for (const net::PlayerDeathCue& cue : server_deaths.read()) send_kill(cue.victim, cue.killer, sources);
}

}  // namespace telemetry_systems
}  // namespace brindlemar::client
