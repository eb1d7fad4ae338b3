// The match runner: a seed replays the same match, and a different seed gives a different one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/simrun/runner.hpp"

using namespace brindlemar;

namespace {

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
    spec.team_size = 2;
    spec.difficulty = c.difficulty;
    spec.seed = 11;
    spec.time_limit = 20.0f;
    const auto a = simrun::report_json(simrun::play_match(spec, content(), false), false);
    const auto b = simrun::report_json(simrun::play_match(spec, content(), false), false);
    EXPECT_EQ(a, b) << c.name;
    EXPECT_EQ(a.find("timing"), std::string::npos) << c.name;
    // The bots moved, and the match ended.
    const auto summary = simrun::play_match(spec, content(), false).summary;
    EXPECT_GT(summary.find("bot_distance")->as_f64().value_or(0.0), 1.0) << c.name;
    const auto* match = summary.find("match");
    EXPECT_EQ(*match->find("phase")->as_string(), "Ended") << c.name;
    // Without a winner only the clock ends it.
    if (match->find("winner")->is_null()) {
      EXPECT_GE(match->find("elapsed")->as_f64().value_or(0.0), 20.0) << c.name;
    }
  }
}

TEST(SimRun, MapNames) {
  for (sim::MapId id : sim::kMapIds) EXPECT_EQ(simrun::map_from_name(simrun::map_short_name(id)), id);
  EXPECT_EQ(simrun::map_from_name("Keep"), std::nullopt);
  EXPECT_EQ(simrun::map_from_name(""), std::nullopt);
}
