// The client's telemetry against a real HTTP server on the loopback address: what a session and its
// matches send, as the log service receives it.
//
// Telemetry starts once per process: ctest runs each test in a process of its own, and run as one
// binary the tests share the one service started by the first.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/telemetry/perf_window.hpp"
#include "client/telemetry/telemetry_systems.hpp"
#include "client/testing/match_app.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "engine/app/state.hpp"
#include "engine/diagnostics/store.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/window/window.hpp"
#include "net/session_messages.hpp"
#include "sim/combat_messages.hpp"
#include "sim/nodes.hpp"
#include "telemetry/http.hpp"
#include "telemetry/telemetry.hpp"
#include "telemetry/tests/http_stub.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace json = core::json;
namespace fs = std::filesystem;

// The log service: a loopback server recording every request, telemetry pointed at it, and a working
// directory and home of our own so no env file of the machine is read.
struct Service {
  telemetry::testing::HttpStub stub{200};
  fs::path root = fs::temp_directory_path() / ("client-telemetry-" + std::to_string(::getpid()));
  std::size_t seen = 0;

  Service() {
    fs::create_directories(root);
    fs::current_path(root);
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("BRINDLEMAR_PARSEABLE_URL", stub.url().c_str(), 1);
    ::setenv("BRINDLEMAR_PARSEABLE_USERNAME", "ann", 1);
    ::setenv("BRINDLEMAR_PARSEABLE_PASSWORD", "s3cret:pw", 1);
    ::setenv("BRINDLEMAR_PARSEABLE_STREAM", "qa-stream", 1);
    // A window closes every few frames.
    ::setenv("BRINDLEMAR_PERF_WINDOW_S", " 0.05 ", 1);
    EXPECT_TRUE(telemetry::init("client", 47));
  }
  ~Service() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Every event posted since the last call, in order, once everything sent so far has been posted.
  std::vector<json::Value> events() {
    EXPECT_TRUE(telemetry::flush(std::chrono::seconds(5)));
    std::vector<json::Value> out;
    const auto requests = stub.requests();
    for (; seen < requests.size(); ++seen) {
      const auto& r = requests[seen];
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.path, "/api/v1/ingest");
      EXPECT_EQ(r.headers.at("x-p-stream"), "qa-stream");
      EXPECT_EQ(r.headers.at("authorization"), "Basic " + telemetry::base64("ann:s3cret:pw"));
      EXPECT_EQ(r.headers.at("content-type"), "application/json");
      auto batch = json::read(r.body);
      EXPECT_TRUE(batch) << r.body;
      if (!batch || !batch.value->as_array()) continue;
      for (const auto& e : *batch.value->as_array()) out.push_back(e);
    }
    return out;
  }
};

Service& service() {
  static Service s;
  return s;
}

std::string text(const json::Value& e, std::string_view key) {
  const json::Value* v = e.find(key);
  return v && v->as_string() ? *v->as_string() : "<none>";
}
std::vector<json::Value> of_kind(const std::vector<json::Value>& events, std::string_view kind) {
  std::vector<json::Value> out;
  for (const auto& e : events)
    if (text(e, "kind") == kind) out.push_back(e);
  return out;
}

// Kills, a finished match and leaving it; the perf windows between.
TEST(ClientTelemetry, AnOfflineSessionAndItsMatch) {
  Service& logs = service();
  logs.events();
  test_support::MatchApp m({"--quickstart", "--map", "keep", "--class", "healer", "--team-size", "2"});
  ASSERT_TRUE(m.app);
  ASSERT_TRUE(m.w().contains_resource<PerfWindow>());
  for (int i = 0; i < 8; ++i) m.app->update();

  // Playing effects and the visuals' particles are counted. The window's monitor is reported while
  // it exists, and a monitor without a rate gives no rate.
  for (int i = 0; i < 2; ++i) {
    nif_effect::NifEffectInstance effect;
    effect.anchor.place = nif_effect::EffectAnchor::Fixed{};
    m.w().spawn(std::move(effect));
  }
  for (int i = 0; i < 3; ++i) m.w().spawn(vfx::Particle{.remaining = 1e6f, .lifetime = 1e6f});
  const ecs::Entity primary = *window::primary_window(m.w());
  std::vector<json::Value> events = logs.events();
  struct MonitorCase {
    const char* what;
    std::optional<window::Monitor> monitor;
    bool despawned;  // before the windows close
    std::optional<double> hz, scale;
  };
  for (const MonitorCase& c :
       {MonitorCase{"a monitor at 59.94 Hz", window::Monitor{"A", 59940, 2.0f}, false, 59.94, 2.0},
        MonitorCase{"a monitor without a rate", window::Monitor{"B", std::nullopt, 1.5f}, false, std::nullopt, 1.5},
        MonitorCase{"a monitor that went away", window::Monitor{"C", 60000, 1.0f}, true, std::nullopt, std::nullopt},
        MonitorCase{"no monitor", std::nullopt, false, std::nullopt, std::nullopt}}) {
    std::optional<ecs::Entity> on;
    if (c.monitor) on = m.w().spawn(*c.monitor);
    if (on && c.despawned) m.w().despawn(*on);
    m.w().get_mut<window::Window>(primary)->monitor = on;
    for (int i = 0; i < 4; ++i) m.app->update();
    if (on && !c.despawned) m.w().despawn(*on);
    const auto sent = logs.events();
    events.insert(events.end(), sent.begin(), sent.end());
    const auto perf = of_kind(sent, "perf");
    ASSERT_GE(perf.size(), 1u) << c.what;
    for (const auto& p : perf) {
      EXPECT_GE(p.find("nif_effects")->as_f64().value_or(0), 2.0) << c.what;
      EXPECT_GE(p.find("particles")->as_f64().value_or(0), 3.0) << c.what;
      const json::Value* hz = p.find("monitor_hz");
      const json::Value* scale = p.find("monitor_scale");
      EXPECT_EQ(hz ? hz->as_f64() : std::nullopt, c.hz) << c.what;
      EXPECT_EQ(scale ? scale->as_f64() : std::nullopt, c.scale) << c.what;
    }
  }

  // A replicated player's death told twice, locally and by the server's cue, is one kill; a death
  // without a killer names nobody.
  ecs::Entity killer = ecs::Entity::PLACEHOLDER;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(m.w())) killer = e;
  const ecs::Entity remote =
      m.w().spawn(sim::Player{}, sim::Team::Blue, sim::ClassKind::Psionic, netcode::Replicated{});
  m.w().write_message(sim::PlayerKilled{remote, killer});
  m.w().write_message(net::PlayerDeathCue{remote, killer});
  m.app->update();
  const ecs::Entity bot = m.w().spawn(sim::Player{}, sim::Team::Yellow, sim::ClassKind::Wizard);
  m.w().write_message(sim::PlayerKilled{bot, std::nullopt});
  m.app->update();

  // A warning after the match start carries the match in its context.
  spdlog::logger hud("hud", telemetry::log_layer());
  hud.warn("hud: probe");

  // The match ends with a winner, then is left: one match_end.
  m.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{sim::Team::Blue};
  m.app->update();
  m.app->update();
  m.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  m.app->update();
  m.app->update();

  const std::string map(sim::map_id_name(m.w().resource<ChosenMap>().value));
  EXPECT_NE(map, "");
  const auto rest = logs.events();
  events.insert(events.end(), rest.begin(), rest.end());
  const auto starts = of_kind(events, "session_start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(text(starts[0], "mode"), "local");
  EXPECT_EQ(starts[0].find("team_size")->as_f64(), 2.0);
  EXPECT_EQ(starts[0].find("teams")->as_f64(), 3.0);
  EXPECT_EQ(text(starts[0], "local_team"), "Red");
  EXPECT_EQ(starts[0].find("passive_bots")->as_bool(), false);
  EXPECT_EQ(starts[0].find("width")->as_f64(), 1280.0);  // the headless window
  EXPECT_EQ(text(starts[0], "present_mode"), "AutoVsync");
  EXPECT_EQ(starts[0].find("gpu"), nullptr);  // no adapter without a renderer

  const auto match = of_kind(events, "match_start");
  ASSERT_EQ(match.size(), 1u);
  EXPECT_EQ(text(match[0], "map"), map);
  EXPECT_EQ(text(match[0], "class"), "Healer");
  EXPECT_EQ(match[0].find("team_size")->as_f64(), 2.0);
  EXPECT_EQ(text(match[0], "mode"), "local");

  const auto kills = of_kind(events, "kill");
  ASSERT_EQ(kills.size(), 2u);
  EXPECT_EQ(text(kills[0], "victim"), "Blue Psionic");
  EXPECT_EQ(text(kills[0], "victim_class"), "Psionic");
  EXPECT_EQ(text(kills[0], "killer_class"), "Healer");
  EXPECT_NE(text(kills[0], "killer"), "");
  EXPECT_EQ(text(kills[1], "victim_class"), "Wizard");
  EXPECT_EQ(text(kills[1], "killer"), "");
  EXPECT_EQ(text(kills[1], "killer_class"), "");

  std::vector<json::Value> logs_sent;
  for (const auto& e : of_kind(events, "log"))
    if (text(e, "message") == "hud: probe") logs_sent.push_back(e);
  ASSERT_EQ(logs_sent.size(), 1u);
  EXPECT_EQ(text(logs_sent[0], "map"), map);
  EXPECT_EQ(text(logs_sent[0], "class"), "Healer");
  EXPECT_EQ(text(logs_sent[0], "team_size"), "<none>");  // a number, not text
  EXPECT_EQ(logs_sent[0].find("team_size")->as_f64(), 2.0);

  const auto ends = of_kind(events, "match_end");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(text(ends[0], "reason"), "finished");
  EXPECT_EQ(text(ends[0], "winner"), "Blue");
  EXPECT_TRUE(ends[0].find("elapsed_s")->as_f64());

  const auto perf = of_kind(events, "perf");
  ASSERT_GE(perf.size(), 1u);
  for (const auto& p : perf) {
    for (const char* key : {"frame_avg_ms", "frame_p50_ms", "frame_p95_ms", "frame_p99_ms", "frame_max_ms", "window_s",
                            "frames", "fps", "fixed_ticks_0", "fixed_ticks_1", "fixed_ticks_2plus", "focused_frac",
                            "entities", "material_assets", "mesh_assets", "point_lights", "particles", "players",
                            "bots", "nif_effects"})
      EXPECT_NE(p.find(key), nullptr) << key;
    for (const char* key : {"rtt_ms", "rollbacks", "rollbacks_per_s", "rollback_depth_max", "bytes_in_per_s",
                            "bytes_out_per_s"})
      EXPECT_EQ(p.find(key), nullptr) << key;
    // Every frame of a window ran one fixed step, and the first one of the match is not counted.
    EXPECT_EQ(p.find("fixed_ticks_0")->as_f64(), 0.0);
    EXPECT_EQ(p.find("fixed_ticks_2plus")->as_f64(), 0.0);
    EXPECT_EQ(text(p, "map"), map);
  }
  EXPECT_EQ(perf[0].find("fixed_ticks_1")->as_f64().value_or(0) + 1, perf[0].find("frames")->as_f64());
  EXPECT_GT(perf[0].find("players")->as_f64().value_or(0), 0.0);
  // The engine's diagnostics: the entity count, and a field for every measured diagnostic.
  EXPECT_GT(perf.back().find("entities")->as_f64().value_or(0), 100.0);
  EXPECT_NE(perf.back().find("diag_entity_count"), nullptr);
}

TEST(ClientTelemetry, LeavingBeforeTheEndReportsLeftWithoutAWinner) {
  Service& logs = service();
  logs.events();
  test_support::MatchApp m({"--quickstart", "--map", "glacier"});
  ASSERT_TRUE(m.app);
  m.app->update();
  m.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  m.app->update();
  m.app->update();
  // Into a second match and out again: a fresh start, and one more "left".
  m.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
  m.app->update();
  m.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{std::nullopt};
  m.app->update();

  const auto events = logs.events();
  const auto ends = of_kind(events, "match_end");
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(text(ends[0], "reason"), "left");
  EXPECT_EQ(ends[0].find("winner"), nullptr);
  EXPECT_TRUE(ends[0].find("elapsed_s"));
  EXPECT_EQ(text(ends[1], "reason"), "finished");
  EXPECT_EQ(text(ends[1], "winner"), "");  // ended without a winning team
  EXPECT_EQ(of_kind(events, "match_start").size(), 2u);
  EXPECT_EQ(text(of_kind(events, "match_start")[0], "map"), "DiderGlacier");
}

// Leaving the app inside a match (the pause menu's quit, the timed exit, a review's end) runs no exit
// of the match: its end is still reported, once; a match that ended first reports only "finished",
// and an exit from the menu reports nothing more.
TEST(ClientTelemetry, LeavingTheAppReportsTheMatchEndOnce) {
  struct Case {
    const char* what;
    bool ended_first;
    bool to_menu_first;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"an exit in a running match", false, false, {"left"}},
      {"an exit after the match ended", true, false, {"finished"}},
      {"an exit from the menu after leaving", false, true, {"left"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Service& logs = service();
    logs.events();
    test_support::MatchApp m({"--quickstart", "--map", "glacier"});
    ASSERT_TRUE(m.app);
    m.app->update();
    if (c.ended_first) {
      m.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{sim::Team::Red};
      m.app->update();
    }
    if (c.to_menu_first) {
      m.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
      m.app->update();
    }
    // Two exit messages in two frames, and frames after them: the app would have ended at the first.
    for (int i = 0; i < 2; ++i) {
      m.w().write_message(app::AppExit::success());
      m.app->update();
    }
    m.app->update();
    std::vector<std::string> reasons;
    for (const auto& e : of_kind(logs.events(), "match_end")) reasons.push_back(text(e, "reason"));
    EXPECT_EQ(reasons, c.reasons);
  }
}

TEST(ClientTelemetry, CredentialsNeverReachTheLog) {
  ::test_support::LogCapture capture;
  Service& logs = service();
  logs.events();
  test_support::MatchApp m({"--quickstart", "--map", "keep"});
  ASSERT_TRUE(m.app);
  for (int i = 0; i < 5; ++i) m.app->update();
  logs.events();
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find(telemetry::base64("ann:s3cret:pw")), std::string::npos) << line;
  }
}

TEST(ClientTelemetry, SessionStartWithoutAWindowOrChoices) {
  Service& logs = service();
  logs.events();
  app::App bare;
  bare.insert_resource(Args{});
  bare.add_systems(app::Update, telemetry_systems::session_start);
  bare.update();
  const auto starts = of_kind(logs.events(), "session_start");
  ASSERT_EQ(starts.size(), 1u);
  for (const char* key : {"width", "height", "scale_factor", "window_mode", "present_mode", "gpu", "gpu_backend"})
    EXPECT_EQ(starts[0].find(key), nullptr) << key;
  EXPECT_EQ(starts[0].find("teams")->as_f64(), 3.0);
  EXPECT_EQ(starts[0].find("team_size")->as_f64(), 3.0);
  EXPECT_EQ(text(starts[0], "local_team"), "Red");
  EXPECT_EQ(starts[0].find("passive_bots")->as_bool(), false);
}

TEST(ClientTelemetry, WithoutAConfigurationThePluginAddsNothing) {
  if (telemetry::running()) GTEST_SKIP() << "telemetry was started earlier in this process";
  test_support::MatchApp m({"--quickstart", "--map", "keep"});
  ASSERT_TRUE(m.app);
  EXPECT_FALSE(m.w().contains_resource<PerfWindow>());
  EXPECT_FALSE(m.w().contains_resource<MatchReport>());
}

TEST(ClientTelemetry, OnlyMeasuredDiagnosticsAreReported) {
  engine::diagnostics::DiagnosticsStore store;
  store.add(engine::diagnostics::Diagnostic("fps"));
  store.add(engine::diagnostics::Diagnostic("Render/Draw"));
  store.add(engine::diagnostics::Diagnostic("never"));
  store.add_measurement("fps", 60.0);
  store.add_measurement("Render/Draw", 2.0);
  const auto measured = measured_diagnostics(store);
  ASSERT_EQ(measured.size(), 2u);
  EXPECT_EQ(measured[0].path, "fps");
  EXPECT_EQ(measured[0].smoothed, 60.0);
  EXPECT_EQ(measured[1].path, "Render/Draw");
}

TEST(ClientTelemetry, PlayMode) {
  struct Case {
    std::optional<std::string> connect;
    bool solo;
    std::string_view mode;
  };
  for (const Case& c : {Case{"127.0.0.1", true, "online"}, Case{std::nullopt, true, "solo"}, Case{std::nullopt, false, "local"}}) {
    Args args;
    args.connect = c.connect;
    args.solo = c.solo;
    EXPECT_EQ(play_mode(args), c.mode);
  }
}

}  // namespace
}  // namespace brindlemar::client
