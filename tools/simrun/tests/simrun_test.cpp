// The match runner: a seed replays the same match, and a different seed gives a different one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/map/map_names.hpp"
#include "tools/simrun/runner.hpp"

using namespace brindlemar;

namespace {

// Loaded on first use and shared by all tests, so two runs of one seed differ in nothing but the
// simulation. The path starts at the source directory, which lets the tests run from any working
// directory.
const data::GameContent& content() {
  static const data::GameContent loaded = [] {
    std::ifstream in(std::filesystem::path(BRINDLEMAR_SOURCE_DIR) / "assets/data/content.ron");
    std::ostringstream ss;
    ss << in.rdbuf();
    return data::GameContent::from_ron(ss.str());
  }();
  return loaded;
}

}  // namespace

TEST(SimRun, SameSeedSameSummary) {
  struct Case {
    const char* name;
    sim::MapId map;
    std::uint8_t teams;
    sim::Difficulty difficulty;
  };
  const Case cases[] = {
      {"keep, two teams, hard", sim::MapId::VezuviroKeep, 2, sim::Difficulty::Hard},
      {"demo, three teams, very easy", sim::MapId::DemoArena, 3, sim::Difficulty::VeryEasy},
      {"duel arena, medium", sim::MapId::DuelArena, 2, sim::Difficulty::Medium},
  };
  for (const Case& c : cases) {
    simrun::MatchSpec spec;
    spec.map = c.map;
    spec.teams = c.teams;
    // The duel case plays one bot a side despite this.
    spec.team_size = 2;
    spec.difficulty = c.difficulty;
    spec.seed = 11;
    // Keeps the cases short: 1200 ticks, plus at most 3600 for a victory countdown still running
    // at the limit.
    spec.time_limit = 20.0f;
    // Timing is off in both runs, since wall-clock figures would differ even between identical
    // matches.
    const auto a = simrun::report_json(simrun::play_match(spec, content(), false), false);
    const auto b = simrun::report_json(simrun::play_match(spec, content(), false), false);
    EXPECT_EQ(a, b) << c.name;
    EXPECT_EQ(a.find("timing"), std::string::npos) << c.name;
    // The bots moved, and the match ended.
    const auto summary = simrun::play_match(spec, content(), false).summary;
    // The fallback of 0.0 makes a figure that is not a number fail the check instead of passing
    // unnoticed.
    EXPECT_GT(summary.find("bot_distance")->as_f64().value_or(0.0), 1.0) << c.name;
    const auto* match = summary.find("match");
    EXPECT_EQ(*match->find("phase")->as_string(), "Ended") << c.name;
    // Without a winner only the clock ends it.
    if (match->find("winner")->is_null()) {
      EXPECT_GE(match->find("elapsed")->as_f64().value_or(0.0), 20.0) << c.name;
    }
  }
}

// The game's names mean the same arenas here; the original keep grid has a name of the runner's own.
TEST(SimRun, MapNamesAreTheGames) {
  struct Case {
    std::string_view name;
    // Empty means that the name must be refused.
    std::optional<sim::MapId> map;
  };
  const Case cases[] = {
      {"keep", sim::MapId::VezuviroKeepLab},   {"Keep", sim::MapId::VezuviroKeepLab},
      {"vezuviro", sim::MapId::VezuviroKeepLab}, {"keep-original", sim::MapId::VezuviroKeep},
      {"DUEL", sim::MapId::DuelArena},         {"arena", sim::MapId::DemoArena},
      {"keep-lab", std::nullopt},              {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(simrun::map_from_name(c.name), c.map) << c.name;
  // Each arena's short name must lead back to the same arena. The game's own lookup is held to
  // this as well, except for the original keep, whose name only the runner knows.
  for (sim::MapId id : sim::kMapIds) {
    EXPECT_EQ(simrun::map_from_name(simrun::map_short_name(id)), id) << sim::map_id_name(id);
    if (id != sim::MapId::VezuviroKeep) {
      EXPECT_EQ(sim::map_from_name(simrun::map_short_name(id)), id);
    }
  }
}

// The duel arena plays the game's duel, one against one, whatever the teams asked for.
TEST(SimRun, TheDuelIsOneAgainstOne) {
  struct Case {
    std::uint8_t teams, team_size;
  };
  // Too many teams and bots, too many bots only, and a request that already fits.
  for (const Case& c : {Case{3, 8}, Case{2, 3}, Case{2, 1}}) {
    simrun::MatchSpec spec;
    spec.map = sim::MapId::DuelArena;
    spec.teams = c.teams;
    spec.team_size = c.team_size;
    spec.time_limit = 5.0f;
    // The count given before the match must agree with the bots that the match then reports.
    EXPECT_EQ(simrun::player_count(spec), 2u);
    const auto summary = simrun::play_match(spec, content(), false).summary;
    EXPECT_EQ(summary.find("bots")->as_array()->size(), 2u) << int{c.teams} << "x" << int{c.team_size};
    EXPECT_EQ(summary.find("teams")->as_f64(), 2.0);
    EXPECT_EQ(summary.find("team_size")->as_f64(), 1.0);
  }
  // Off the duel arena the request stands: 3 teams of 8 are 24 bots. No match is played for this.
  simrun::MatchSpec keep;
  keep.teams = 3;
  keep.team_size = 8;
  EXPECT_EQ(simrun::player_count(keep), 24u);
}
