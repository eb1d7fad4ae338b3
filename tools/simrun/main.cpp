// brindlemar-simrun: plays a bots-only offline match with the full rules and prints a JSON summary.
#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "core/file.hpp"
#include "data/value_checks.hpp"
#include "engine/base/log.hpp"
#include "sim/bias.hpp"
#include "sim/bots/objectives.hpp"
#include "tools/common/cli_checks.hpp"
#include "tools/common/output.hpp"
#include "tools/simrun/runner.hpp"
#include "tools/common/command_line.hpp"

namespace {

// Turns a failed read, including one over the size limit, into an exception, which main catches
// around the content loading.
std::string read_file(const std::filesystem::path& path) {
  std::string error;
  auto text = core::read_file(path, error, brindlemar::data::kMaxContentBytes);
  if (!text) throw std::runtime_error("cannot read " + path.string() + ": " + error);
  return std::move(*text);
}

}  // namespace

// Exits with 0 once the summary or schedule is written, 1 when content or output fails, and 2 for
// an unknown map or difficulty. Where parse_command_line stops the program, it supplies the code.
int main(int argc, char** argv) {
  using namespace brindlemar;
  CLI::App cli{"Plays a bots-only offline match and prints a JSON summary"};
  std::string map_name = "keep";
  std::string difficulty_name = "hard";
  std::string content_path;
  std::string output;
  simrun::MatchSpec spec;
  unsigned teams = 2, team_size = 3, level = 15;
  bool no_timings = false;
  bool pretty = false;
  bool quiet = false;
  bool print_schedule = false;
  cli.add_option("--map", map_name,
                 "demo, keep, temple, ruins, glacier or duel, as the game names them (keep is the keep the game "
                 "plays); keep-original, the keep on its original grid, is the runner's alone")
      ->capture_default_str();
  // The option is kept so that its count can later tell a value the user typed from the default.
  auto* teams_option =
      cli.add_option("--teams", teams, "2 or 3; the duel is always 2")->check(CLI::Range(2u, 3u))->capture_default_str();
  auto* size_option = cli.add_option("--team-size", team_size, "bots per team; the duel is always 1 against 1")
                          ->check(CLI::Range(1u, 8u))
                          ->capture_default_str();
  cli.add_option("--level", level, "character level")->check(CLI::Range(1u, 30u))->capture_default_str();
  cli.add_option("--difficulty", difficulty_name, "very-easy, easy, medium or hard")->capture_default_str();
  cli.add_option("--seed", spec.seed, "simulation seed")->check(tools::not_negative())->capture_default_str();
  // Both checks must pass; the upper end is 24 hours.
  cli.add_option("--time-limit", spec.time_limit, "seconds of match time")
      ->check(tools::finite_number() & CLI::Range(0.0f, 86400.0f))
      ->capture_default_str();
  // Left empty by default, which is how the path choice below knows that no file was named.
  cli.add_option("--content", content_path, "content file (default: assets/data/content.ron)");
  cli.add_option("--output", output, "write the summary here instead of standard output");
  cli.add_flag("--no-timings", no_timings, "leave the tick timings out, so the output is deterministic");
  cli.add_flag("--pretty", pretty, "indent the JSON");
  cli.add_flag("--quiet", quiet, "log warnings and errors only");
  cli.add_flag("--print-schedule", print_schedule, "print the resolved order of the fixed step and exit");
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;

  // Handled before the names and the content are looked at, so it needs no content file and does
  // not report a wrong map name.
  if (print_schedule) {
    if (const auto written = tools::write_output("", simrun::describe_fixed_step()); !written) {
      std::cerr << "Error: " << written.error().text << "\n";
      return 1;
    }
    return 0;
  }

  // Standard output carries the summary only.
  spdlog::set_default_logger(spdlog::stderr_color_mt("simrun"));
  // Set before the warnings below. --quiet hides information messages but still lets those
  // warnings through.
  spdlog::set_level(quiet ? spdlog::level::warn : spdlog::level::info);
  const auto map = simrun::map_from_name(map_name);
  // Names are resolved here rather than by the option parser, so a wrong one gets this message.
  if (!map) {
    std::cerr << "Error: unknown map '" << map_name << "'\n";
    return 2;
  }
  const auto difficulty = sim::Difficulty::from_name(difficulty_name);
  if (!difficulty) {
    std::cerr << "Error: unknown difficulty '" << difficulty_name << "'\n";
    return 2;
  }
  spec.map = *map;
  spec.difficulty = *difficulty;
  // The option ranges allow at most 3 teams, 8 bots and level 30, so these casts to eight bits
  // lose nothing.
  spec.teams = static_cast<std::uint8_t>(teams);
  spec.team_size = static_cast<std::uint8_t>(team_size);
  spec.level = static_cast<std::uint8_t>(level);
  // As in the game, the duel ignores the team choices; unlike the game, both of its seats are bots.
  if (spec.map == sim::MapId::DuelArena && (teams_option->count() > 0 || size_option->count() > 0))
    ENGINE_WARN("duel: --teams and --team-size are ignored — the duel is 1v1");
  // Comes after the duel warning and before the player count, so that the count and the match both
  // use the spec that is really played.
  spec = simrun::as_played(spec);
  // Only a warning: the match still runs.
  if (!sim::bots::captures_possible(spec.map, simrun::player_count(spec)))
    ENGINE_WARN("{} players are too few for captures on {} (at least {} are needed): the bots will only fight",
                simrun::player_count(spec), map_name, sim::bias::kPlayersNeeded);

  std::filesystem::path path = content_path;
  if (path.empty()) {
    path = "assets/data/content.ron";
    // The default is tried from the working directory first, then from the source tree, so the
    // tool also runs from elsewhere. A path given with --content is used as it stands.
    if (!std::filesystem::exists(path)) path = std::filesystem::path(BRINDLEMAR_SOURCE_DIR) / path;
  }
  data::GameContent content;
  // One handler covers both reading and parsing, so either failure ends with the same kind of
  // message and exit code 1.
  try {
    content = data::GameContent::from_ron(read_file(path));
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << "\n";
    return 1;
  }
  // The game refuses the same values.
  if (const auto problems = data::check_values(content); !problems.empty()) {
    // Lists all the problems before leaving, so a content author sees them in one run.
    for (const data::ValueProblem& p : problems)
      std::cerr << "Error: " << path.string() << ": " << p.where() << ": " << p.what() << "\n";
    return 1;
  }

  // The last argument asks for tick timings, which vary between runs of the same seed;
  // --no-timings turns them off.
  const simrun::MatchReport report = simrun::play_match(spec, content, !no_timings);
  const std::string text = simrun::report_json(report, pretty);
  // An empty output name means standard output. A failed write must end in an error, or a calling
  // script would take a lost summary for a finished match.
  if (const auto written = tools::write_output(output, text); !written) {
    std::cerr << "Error: " << written.error().text << "\n";
    return 1;
  }
  return 0;
}
