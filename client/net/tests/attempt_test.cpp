// An online match that never began, or whose connection failed: the assembled program, headless,
// dropped into a match by --connect whose connection cannot be made, times out, is refused, drops
// mid-match or reaches a server of another arena (the real game server in this process for both).
// From then on no clock runs and no result is declared, the start countdown ends, and a line under
// the status says how to leave; a match that begins after all, or an offline one, runs.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "client/base/holds.hpp"
#include "client/match/countdown.hpp"
#include "client/net/attempt.hpp"
#include "client/testing/match_app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/transport.hpp"
#include "engine/ui/text.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "sim/nodes.hpp"
#include "tools/testserver/game_server.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using engine::asset::test_support::TempDir;
using test_support::MatchApp;

constexpr std::uint64_t kSecondNs = 1'000'000'000;

// What the match view shows of the attempt.
struct Seen {
  float match_elapsed;
  bool ended;
  bool countdown;
  std::vector<std::string> lines;
  std::vector<std::string> hints;
  bool hint_shown;
};

Seen seen(MatchApp& m) {
  auto& w = m.w();
  const auto& match = w.resource<sim::MatchState>();
  Seen s{match.elapsed,
         match.ended(),
         w.contains_resource<Countdown>() || ecs::query<ecs::Entity, ecs::With<CountdownText>>(w).count() > 0,
         {},
         {},
         false};
  for (const engine::ui::Text& text : ecs::query<const engine::ui::Text&, ecs::With<NetStatusText>>(w))
    s.lines.push_back(text.value);
  for (auto [text, visibility] : ecs::query<const engine::ui::Text&, const scene::Visibility&, ecs::With<LeaveHint>>(w)) {
    s.hints.push_back(text.value);
    s.hint_shown = visibility != scene::Visibility::Hidden;
  }
  return s;
}

void frames(MatchApp& m, int n, std::uint64_t ns) {
  m.app->insert_resource(app::TimeUpdateStrategy::manual(ns));
  for (int i = 0; i < n; ++i) m.app->update();
}

// Every dial opens a transport on `network`, with `key`; where nothing listens, nothing answers.
net::DialSetup dial_on(netcode::MemoryNetwork& network, netcode::Key key = {}) {
  net::DialSetup setup;
  setup.key = key;
  setup.open_transport = [&network](const netcode::Address&) -> Result<std::unique_ptr<netcode::Transport>> {
    return network.open(netcode::Address::ipv4(10, 0, 0, 2, 5000));
  };
  return setup;
}

// The real game server in this process, on an in-memory network of its own at the address the
// game dials, stepped with the game.
struct LocalServer {
  netcode::MemoryNetwork network;
  netcode::Key key = netcode::Key::random();
  app::App app;

  LocalServer(sim::MapId map, float time_limit) {
    app.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    testserver::GameServerConfig config;
    config.map = map;
    config.time_limit = time_limit;
    app.add_plugins(testserver::GameServerPlugin{config});
    netcode::ServerConfig server;
    server.private_key = key;
    netcode::start_server(app.world(), network.open(netcode::Address::ipv4(10, 0, 0, 1, 10601)), std::move(server));
  }
  // The server and the game a fixed step at a time, until `done`.
  bool play(MatchApp& m, const std::function<bool()>& done) {
    m.app->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    for (int i = 0; i < 600 && !done(); ++i) {
      app.update();
      m.app->update();
    }
    return done();
  }
};

bool has_local_player(MatchApp& m) {
  return ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(m.w()).count() == 1;
}

TEST(FailedAttempt, NoClockRunsNoResultTheCountdownEndsAndALineSaysHowToLeave) {
  TempDir tmp;
  netcode::MemoryNetwork network;
  // Its match would end two seconds in; the game's rules, left alone, would end it too.
  LocalServer going(sim::MapId::DemoArena, 2.0f);
  LocalServer keep(sim::MapId::VezuviroKeepLab, sim::kDefaultMatchLimitSecs);
  struct Case {
    const char* what;
    std::function<void(app::App&)> prepare;
    std::function<void(MatchApp&)> then;  // what happens after the first frame
    int seconds;                            // of real time, one frame a second
    std::string_view line;                  // how the status line begins
  };
  const Case cases[] = {
      {"no connection key",
       [&](app::App& a) { a.insert_resource(net::DialSetup{std::nullopt, tmp.path() / "missing.key", {}}); },
       [](MatchApp&) {}, 3, "Can't connect: no connection key at "},
      {"nothing connects in 15 s", [&](app::App& a) { a.insert_resource(dial_on(network)); }, [](MatchApp&) {}, 17,
       kConnectTimeoutText},
      {"the server refused the join", [&](app::App& a) { a.insert_resource(dial_on(network)); },
       [](MatchApp& m) {
         m.w().resource<NetStatus>().connected = true;
         m.w().insert_resource(net::JoinRefusal{net::JoinRefused::TeamNotPlaying{2}});
       },
       3, "The Yellow team is not playing this match."},
      // Stopped as on SIGTERM, a second into its match and within the start countdown; the game's
      // rules would reach the two-second limit within the frames that follow.
      {"the link connected, then the server went away", [&](app::App& a) { a.insert_resource(dial_on(going.network, going.key)); },
       [&](MatchApp& m) {
         ASSERT_TRUE(going.play(m, [&] { return has_local_player(m) && m.w().resource<sim::MatchState>().elapsed >= 1.0f; }));
         netcode::stop_server(going.app.world());
         frames(m, 2, app::kFixedStepNs);
         ASSERT_TRUE(m.w().resource<NetStatus>().dropped);
       },
       5, "Disconnected from server: disconnected by the peer"},
      // The game on the demo ground, the server on the keep: the game hangs up when the nodes arrive.
      {"the server plays another arena", [&](app::App& a) { a.insert_resource(dial_on(keep.network, keep.key)); },
       [&](MatchApp& m) {
         ASSERT_TRUE(keep.play(m, [&] {
           const auto lines = seen(m).lines;
           return lines.size() == 1 && lines[0].starts_with("The server plays");
         }));
         frames(m, 2, app::kFixedStepNs);
       },
       5, "The server plays Vezuviro Keep, not Demo Arena: leave and choose Vezuviro Keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchApp m({"--connect", "10.0.0.1:10601"}, {{"BRINDLEMAR_COUNTDOWN", "1"}}, c.prepare);
    ASSERT_TRUE(m.app);
    ASSERT_NO_FATAL_FAILURE(c.then(m));
    // The clock stands where the failure found it: at 0 for a match that never began.
    const float clock_at_failure = seen(m).match_elapsed;
    frames(m, c.seconds, kSecondNs);
    const Seen s = seen(m);
    EXPECT_EQ(s.match_elapsed, clock_at_failure);
    EXPECT_FALSE(s.ended);
    EXPECT_FALSE(s.countdown);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_TRUE(s.lines[0].starts_with(c.line)) << s.lines[0];
    EXPECT_EQ(s.hints, std::vector<std::string>{std::string(kLeaveHintText)});
    EXPECT_TRUE(s.hint_shown);

    // Under the pause overlay, whose Return to Menu it names, the line steps aside.
    m.w().resource<Paused>().value = true;
    frames(m, 1, kSecondNs);
    EXPECT_FALSE(seen(m).hint_shown);
  }
}

TEST(FailedAttempt, AMatchThatBeginsAfterAllRunsItsClockWithoutTheLine) {
  netcode::MemoryNetwork network;
  MatchApp m({"--connect", "10.0.0.1:10601"}, {}, [&](app::App& a) { a.insert_resource(dial_on(network)); });
  ASSERT_TRUE(m.app);
  // Connecting: nothing of the server's match yet, so no clock runs, and nothing has failed.
  frames(m, 60, app::kFixedStepNs);
  EXPECT_EQ(seen(m).match_elapsed, 0.0f);
  EXPECT_TRUE(seen(m).hints.empty());

  m.w().resource<NetStatus>().connected = true;
  m.w().insert_resource(net::JoinRefusal{net::JoinRefused::TeamFull{0}});
  frames(m, 2, app::kFixedStepNs);
  EXPECT_EQ(seen(m).hints.size(), 1u);
  // Another team picked: the refusal goes, and so does the line; the rules step again.
  m.w().remove_resource<net::JoinRefusal>();
  frames(m, 60, app::kFixedStepNs);
  EXPECT_TRUE(seen(m).hints.empty());
  EXPECT_GT(seen(m).match_elapsed, 0.5f);
}

TEST(FailedAttempt, OfflineTheClockRunsAndNoLineShows) {
  MatchApp m({"--quickstart"});
  ASSERT_TRUE(m.app);
  frames(m, 60, app::kFixedStepNs);
  EXPECT_GT(seen(m).match_elapsed, 0.5f);
  EXPECT_TRUE(seen(m).hints.empty());
}

}  // namespace
}  // namespace brindlemar::client
