/*
 * Checks the offline duel's banner at two depths. A whole match app, started from command-line
 * arguments, has its banner texts and log lines read back, while banner_status is called alone to
 * see how it turns the rules' phase and score into a network message. The last test starts the app
 * in set-ups that must show no banner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/match/duel_offline.hpp"
#include "client/net/mirroring.hpp"
#include "client/testing/match_app.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client {
namespace {

using test_support::MatchApp;

// Gathers the text of entities marked DuelBannerText; an empty list means that no banner exists.
std::vector<std::string> banners(engine::ecs::World& w) {
  std::vector<std::string> out;
  for (const engine::ui::Text& t : engine::ecs::query<const engine::ui::Text&, engine::ecs::With<DuelBannerText>>(w))
    out.push_back(t.value);
  return out;
}

// Lines that mention 1v1 are left out, so the count follows the banner's status.
std::size_t banner_logs(test_support::LogCapture& log) {
  const auto lines = log.lines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("|info|duel (offline): ") != std::string::npos && l.find("1v1") == std::string::npos;
  }));
}

TEST(OfflineDuelBanner, FollowsTheDuelAndIsWrittenOnlyWhenItsStatusChanges) {
  test_support::LogCapture log;
  MatchApp m({"--quickstart", "--map", "duel", "--level", "30"});
  ASSERT_TRUE(m.app);
  for (int i = 0; i < 3; ++i) m.app->update();
  // Both seated at level 30, neither has scored; the HUD lays the banner out with plain dashes.
  ASSERT_EQ(banners(m.w()), std::vector<std::string>{"Duel: fight! Red 0 - 0 Blue | Lv 30"});
  // Taken as a baseline: the test does not fix how many status lines the start writes, only that
  // idle updates add none.
  const std::size_t logged = banner_logs(log);
  EXPECT_GE(logged, 1u);

  m.app->update();
  m.app->update();
  EXPECT_EQ(banner_logs(log), logged) << "an unchanged status is neither logged nor rewritten";

}

TEST(OfflineDuelBanner, StatusOfTheDuelAsTheServerWouldSendIt) {
  const sim::DuelConfig config = duel_offline::offline_duel(7);
  // 70000 is over the 65535 of a 16-bit score field, and the 300 seats passed below are over the
  // 255 of a byte, so both caps come into play.
  const sim::DuelScore score{{70000, 2}, {sim::Team::Red, sim::Team::Blue}};
  struct Case {
    sim::DuelPhase phase;
    std::uint8_t shown_phase, winner;
  };
  // EndedBlue and Draw both show phase 2; only the winner tells them apart, 1 for Blue and 255 for
  // nobody.
  for (const Case& c : {Case{sim::DuelPhase::Waiting, 0, 255}, Case{sim::DuelPhase::Running, 1, 255},
                        Case{sim::DuelPhase::EndedBlue, 2, 1}, Case{sim::DuelPhase::Draw, 2, 255}}) {
    const net::DuelPhaseMsg s = duel_offline::banner_status(config, c.phase, score, 300);
    EXPECT_EQ(s.phase, c.shown_phase);
    EXPECT_EQ(s.winner, c.winner);
    EXPECT_EQ(s.present, 255) << "seats counted up to a byte";
    EXPECT_EQ(s.needed, 2);
    EXPECT_EQ(s.score_a, 65535) << "scores capped to their field";
    EXPECT_EQ(s.score_b, 2);
    EXPECT_EQ(s.team_a, static_cast<std::uint8_t>(sim::Team::Red));
    EXPECT_EQ(s.team_b, static_cast<std::uint8_t>(sim::Team::Blue));
    EXPECT_EQ(s.duel_level, 7);
  }
}

TEST(OfflineDuelBanner, NoneOnlineOrOutsideTheDuel) {
  struct Case {
    std::vector<std::string> argv;
  };
  // Each case misses one condition: the first is online, the second is on another arena, the third
  // is solo.
  for (const Case& c : {Case{{"--connect", "127.0.0.1:10601", "--map", "duel"}}, Case{{"--quickstart", "--map", "keep"}},
                        Case{{"--solo", "--map", "duel"}}}) {
    MatchApp m(c.argv);
    ASSERT_TRUE(m.app);
    m.app->update();
    // The message reads argv[2], so a new case needs at least three arguments.
    EXPECT_TRUE(banners(m.w()).empty()) << c.argv[0] << " " << c.argv[2];
  }
}

}  // namespace
}  // namespace brindlemar::client
