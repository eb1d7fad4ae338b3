// Entering a match through the assembled program: every arena takes every roster size, and what the
// choices make of teams, bots, nodes and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/hud/components.hpp"
#include "client/testing/match_app.hpp"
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

// The clock limit knob holds on every arena and in every offline mode: the duel and solo on its
// arena start a clock of their own, and the shortened limit is the one they start and the HUD shows.
TEST(MatchStart, TheClockLimitKnobIsTheLimitOfEveryOfflineMatch) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::optional<std::string> limit;  // BRINDLEMAR_MATCH_LIMIT_SECS; none: unset
    float seconds;
    const char* shown;
  };
  const Case cases[] = {
      {"a quick start on the temple", {"--quickstart", "--map", "temple"}, "300", 300.0f, "05:00"},
      {"solo on the duel arena", {"--solo", "--map", "duel"}, "90", 90.0f, "01:30"},
      {"the offline duel", {"--quickstart", "--map", "duel"}, "450", 450.0f, "07:30"},
      {"solo on the duel arena, unset", {"--solo", "--map", "duel"}, std::nullopt, 3600.0f, "60:00"},
      {"solo on the temple", {"--solo", "--map", "temple"}, "90", 90.0f, "01:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rules read this knob from the process's environment.
    const test_support::ScopedEnv limit("BRINDLEMAR_MATCH_LIMIT_SECS", c.limit);
    MatchApp m(c.argv);
    ASSERT_TRUE(m.app);
    m.app->update();
    EXPECT_EQ(m.w().resource<sim::MatchState>().limit, c.seconds);
    const auto clock = engine::ecs::query<const engine::ui::Text&, engine::ecs::With<hud::MatchClockText>>(m.w()).single();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->value, c.shown);
  }
}

}  // namespace
}  // namespace brindlemar::client
