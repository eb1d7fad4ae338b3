// brindlemar-scripted-match: a seeded match with scripted intents (no bots), run headless for a number
// of fixed steps; writes a JSON summary with a hash of the final world state.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "core/json.hpp"
#include "sim/match_run.hpp"
#include "tools/common/cli_checks.hpp"
#include "tools/common/output.hpp"
#include "tools/scripted_match/script.hpp"
#include "tools/common/command_line.hpp"

using namespace brindlemar;

int main(int argc, char** argv) {
  CLI::App cli{"Runs a seeded match with scripted intents and writes its JSON summary."};
  std::uint64_t seed = sim::SimRng::kDefaultSeed;
  // At 60 steps a second this is 600 seconds, or ten minutes of match.
  std::uint64_t steps = 36000;
  std::string map_name = "DemoArena";
  unsigned level = 10;
  std::string out;
  cli.add_option("--seed", seed, "seed of the match and of the script")->check(tools::not_negative());
  cli.add_option("--steps", steps, "fixed steps of 1/60 s to run")->check(tools::not_negative());
  cli.add_option("--map", map_name, "arena by name (DemoArena, VezuviroKeep, ..., DuelArena)");
  // The range also keeps the later cast to eight bits from losing anything.
  cli.add_option("--level", level, "level of every player")->check(CLI::Range(1, 30));
  cli.add_option("--out", out, "summary file; standard output when absent");
  // A value means that the program should end now, with that exit code.
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;

  std::optional<sim::MapId> map;
  // The name must match exactly, capitals included; otherwise map stays empty.
  for (sim::MapId id : sim::kMapIds)
    if (sim::map_id_name(id) == map_name) map = id;
  if (!map) {
    fmt::print(stderr, "scripted-match: unknown map {}\n", map_name);
    return 2;
  }

  sim::MatchRun run(sim::scripted_setup(*map, seed, sim::default_roster(static_cast<std::uint8_t>(level))));
  // The run has to exist first, because the script takes its player entities. Both start from the
  // same seed.
  tools::IntentScript script(seed, run.players());
  // std::ref hands over this one script, so its generator and plans carry on from step to step. A
  // copy made for each step would start again from the same state.
  for (std::uint64_t i = 0; i < steps; ++i) run.step(std::ref(script));

  const std::string text = core::json::write(sim::match_summary(run), {.pretty = true}) + "\n";
  if (const auto written = tools::write_output(out, text); !written) {
    fmt::print(stderr, "scripted-match: {}\n", written.error().text);
    return 1;
  }
  return 0;
}
