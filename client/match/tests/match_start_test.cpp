// Entering a match through the assembled program: every arena takes every roster size, and what the
// choices make of teams, bots, nodes and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/hud/components.hpp"
#include "client/testing/match_app.hpp"
#include "client/testing/support.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/ui/text.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client {
namespace {

using test_support::MatchApp;

TEST(MatchStart, EveryArenaSetsUpEveryRosterSizeAndSteps) {
  for (const char* map : {"demo", "keep", "temple", "ruins", "glacier", "duel"})
    for (const char* teams : {"2", "3"})
      for (const char* size : {"1", "3", "8"}) {
        const std::string what = std::string(map) + ", " + teams + " teams of " + size;
        MatchApp m({"--quickstart", "--map", map, "--teams", teams, "--team-size", size});
        ASSERT_TRUE(m.app) << what;
        const auto players = m.players();
        const bool duel = std::string(map) == "duel";
        const std::size_t want = duel ? 2 : std::stoul(teams) * std::stoul(size);
        EXPECT_EQ(players.size(), want) << what;
        EXPECT_EQ(std::count_if(players.begin(), players.end(), [](const auto& p) { return p.local; }), 1) << what;
        // At the start, everyone stands apart from everyone else.
        for (std::size_t i = 0; i < players.size(); ++i)
          for (std::size_t j = i + 1; j < players.size(); ++j) {
            const engine::Vec3 d = players[i].at - players[j].at;
            EXPECT_GE(d.x * d.x + d.z * d.z, 15.992002f) << what << ": players " << i << " and " << j;
          }
        for (int i = 0; i < 3; ++i) m.app->update();
        EXPECT_GT(m.w().resource<engine::app::Time<engine::app::Fixed>>().elapsed_ns, 0u) << what;
      }
}

// The clock limit knob shortens every offline match but the duel's: the offline duel and solo on its
// arena keep the duel's hour, and say so when the knob's shortened clock was logged first.
TEST(MatchStart, TheClockLimitKnobHoldsOffTheDuelArenaAndTheDuelSaysItKeepsItsHour) {
  const std::string kept =
      "duel (offline): the match clock stays at 3600 s: BRINDLEMAR_MATCH_LIMIT_SECS does not apply on the Duel Arena";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::optional<std::string> limit;  // BRINDLEMAR_MATCH_LIMIT_SECS; none: unset
    float seconds;
    const char* shown;
    std::vector<std::string> duel_lines;
  };
  const Case cases[] = {
      {"a quick start on the temple", {"--quickstart", "--map", "temple"}, "300", 300.0f, "05:00", {}},
      {"solo on the temple", {"--solo", "--map", "temple"}, "90", 90.0f, "01:30", {}},
      {"solo on the duel arena", {"--solo", "--map", "duel"}, "90", 3600.0f, "60:00", {kept}},
      {"the offline duel", {"--quickstart", "--map", "duel"}, "450", 3600.0f, "60:00", {kept}},
      {"solo on the duel arena, unset", {"--solo", "--map", "duel"}, std::nullopt, 3600.0f, "60:00", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rules read this knob from the process's environment.
    const test_support::ScopedEnv limit("BRINDLEMAR_MATCH_LIMIT_SECS", c.limit);
    test_support::LogCapture log;
    MatchApp m(c.argv);
    ASSERT_TRUE(m.app);
    m.app->update();
    EXPECT_EQ(m.w().resource<sim::MatchState>().limit, c.seconds);
    const auto clock = engine::ecs::query<const engine::ui::Text&, engine::ecs::With<hud::MatchClockText>>(m.w()).single();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->value, c.shown);
    EXPECT_EQ(test_support::logged(log, "info", "duel (offline): the match clock"), c.duel_lines);
  }
}

}  // namespace
}  // namespace brindlemar::client
