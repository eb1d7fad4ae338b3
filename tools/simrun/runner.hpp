#pragma once
// A headless offline match played by bots only, with the full simulation rules, and its summary.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "data/content.hpp"
#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::simrun {

struct MatchSpec {
  sim::MapId map = sim::MapId::VezuviroKeep;
  std::uint8_t teams = 2;       // 2 (red and blue) or 3; the duel arena always plays 2
  std::uint8_t team_size = 3;   // bots per team, 1 to 8; the duel arena always plays 1
  std::uint8_t level = 15;      // 1 to 30
  sim::Difficulty difficulty;
  std::uint64_t seed = 1;
  float time_limit = 900.0f;  // seconds of match time
};

// The match as it is played: on the duel arena one bot against one, as the game's offline duel,
// whatever the teams and team size asked for; elsewhere the teams and size brought into range.
MatchSpec as_played(MatchSpec spec);

// How many bots the match fields.
std::size_t player_count(const MatchSpec& spec);

// The game's arena names (sim/map/map_names.hpp: "demo", "keep", "temple", "ruins", "glacier", "duel"
// and their aliases, in any letter case), and one the runner alone has: the keep on its original
// grid, which the game no longer plays (the game's "keep" is the keep rebuilt on the finer grid).
inline constexpr std::string_view kOriginalKeep = "keep-original";
std::optional<sim::MapId> map_from_name(std::string_view name);
std::string_view map_short_name(sim::MapId id);

struct TickTimes {
  double median_us = 0.0;
  double p99_us = 0.0;
  double max_us = 0.0;
  double total_s = 0.0;  // wall time of the ticks played
  std::vector<std::pair<std::uint64_t, double>> slowest;  // (tick from 1, us), slowest first, at most 5
};

struct MatchReport {
  core::json::Value summary;       // the same for the same options and content
  std::optional<TickTimes> times;  // measured only when asked for
  std::uint64_t ticks = 0;
};

// Plays the match to its end or its time limit.
MatchReport play_match(const MatchSpec& spec, const data::GameContent& content, bool measure);

// The resolved order of the simulation's fixed loop, one schedule after another, for developers.
std::string describe_fixed_step();

// The summary with the timings under "timing" (when measured), as one JSON text.
std::string report_json(const MatchReport& report, bool pretty);

}  // namespace brindlemar::simrun
