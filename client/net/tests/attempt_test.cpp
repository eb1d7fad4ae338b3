// An online match that never began: the assembled program, headless, dropped into a match by --connect
// whose connection cannot be made, times out or is refused. No clock runs, the start countdown ends, and
// a line under the status says how to leave; a match that begins after all, or an offline one, runs.
#include <gtest/gtest.h>

#include <functional>

#include "client/base/holds.hpp"
#include "client/match/countdown.hpp"
#include "client/net/attempt.hpp"
#include "client/testing/match_app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/netcode/transport.hpp"
#include "engine/ui/text.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using engine::asset::test_support::TempDir;
using test_support::MatchApp;

constexpr std::uint64_t kSecondNs = 1'000'000'000;

// What the match view shows of the attempt.
struct Seen {
  float match_elapsed;
  bool countdown;
  std::vector<std::string> hints;
  bool hint_shown;
};

Seen seen(MatchApp& m) {
  auto& w = m.w();
  Seen s{w.resource<sim::MatchState>().elapsed,
         w.contains_resource<Countdown>() || ecs::query<ecs::Entity, ecs::With<CountdownText>>(w).count() > 0,
         {},
         false};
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

// A server that never answers: every dial opens a transport on a network where nothing listens.
net::DialSetup unanswered(netcode::MemoryNetwork& network) {
  net::DialSetup setup;
  setup.key = netcode::Key{};
  setup.open_transport = [&network](const netcode::Address&) -> Result<std::unique_ptr<netcode::Transport>> {
    return network.open(netcode::Address::ipv4(10, 0, 0, 2, 5000));
  };
  return setup;
}

TEST(FailedAttempt, NoClockRunsTheCountdownEndsAndALineSaysHowToLeave) {
  TempDir tmp;
  netcode::MemoryNetwork network;
  struct Case {
    const char* what;
    std::function<void(app::App&)> prepare;
    std::function<void(MatchApp&)> then;  // what happens after the first frame
    int seconds;                            // of real time, one frame a second
  };
  const Case cases[] = {
      {"no connection key",
       [&](app::App& a) { a.insert_resource(net::DialSetup{std::nullopt, tmp.path() / "missing.key", {}}); },
       [](MatchApp&) {}, 3},
      {"nothing connects in 15 s", [&](app::App& a) { a.insert_resource(unanswered(network)); }, [](MatchApp&) {}, 17},
      {"the server refused the join", [&](app::App& a) { a.insert_resource(unanswered(network)); },
       [](MatchApp& m) {
         m.w().resource<NetStatus>().connected = true;
         m.w().insert_resource(net::JoinRefusal{net::JoinRefused::TeamNotPlaying{2}});
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchApp m({"--connect", "10.0.0.1:10601"}, {{"BRINDLEMAR_COUNTDOWN", "1"}}, c.prepare);
    ASSERT_TRUE(m.app);
    c.then(m);
    frames(m, c.seconds, kSecondNs);
    const Seen s = seen(m);
    EXPECT_EQ(s.match_elapsed, 0.0f);
    EXPECT_FALSE(s.countdown);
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
  MatchApp m({"--connect", "10.0.0.1:10601"}, {}, [&](app::App& a) { a.insert_resource(unanswered(network)); });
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
