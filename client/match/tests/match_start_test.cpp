// Entering a match through the assembled program: every arena takes every roster size, and what the
// choices make of teams, bots, nodes and the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/testing/match_app.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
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

}  // namespace
}  // namespace brindlemar::client
