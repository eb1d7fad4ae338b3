/*
 * Turns knob text into a match's clock limit and seed, and copies a received match state into the
 * local resources. apply_start_knobs passes each knob's process value to its parser and falls back
 * when the value is absent or rejected. mirror_match_state is independent of that path and checks
 * the phase before it writes.
 */
#include "sim/match.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <bit>

#include "core/knobs.hpp"
#include "core/text_fmt.hpp"
#include "sim/rng.hpp"

namespace brindlemar::sim {

std::optional<float> match_limit_from_text(std::string_view text) {
  const auto limit = core::knob_real(core::Knob::MatchLimitSecs, text);
  return limit ? std::optional(static_cast<float>(*limit)) : std::nullopt;
}

std::optional<std::uint64_t> seed_from_text(std::string_view text) { return core::knob_whole(core::Knob::Seed, text); }

std::uint64_t clock_seed(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = now.time_since_epoch();
  if (since < nanoseconds::zero()) return SimRng::kDefaultSeed;
  // The nanoseconds stay below 10^9 and so fit in the low 32 bits. At 5 s and 7 ns the result is
  // (5 << 32) ^ 7 = 21474836487.
  const auto secs = duration_cast<seconds>(since);
  const auto nanos = duration_cast<nanoseconds>(since - secs);
  return std::rotl(static_cast<std::uint64_t>(secs.count()), 32) ^ static_cast<std::uint64_t>(nanos.count());
}

void apply_start_knobs(MatchSetup& setup) {
  // Overwrites a limit the setup already carried, even when the knob is absent or rejected.
  setup.time_limit = kDefaultMatchLimitSecs;
  if (const auto text = core::process_value(core::Knob::MatchLimitSecs)) {
    if (const auto limit = match_limit_from_text(*text)) {
      setup.time_limit = *limit;
      spdlog::info("match clock shortened to {} s ({})", core::display(*limit),
                   core::knob_name(core::Knob::MatchLimitSecs));
    }
  }
  std::optional<std::uint64_t> seed;
  if (const auto text = core::process_value(core::Knob::Seed)) seed = seed_from_text(*text);
  // The optional is tested, not the number, so a knob seed of 0 is kept.
  setup.seed = seed ? *seed : clock_seed(std::chrono::system_clock::now());
}

bool mirror_match_state(const MatchStateUpdate& update, engine::ecs::Mut<MatchState> state,
                        engine::ecs::Mut<ActiveTeams> teams) {
  MatchPhase phase;
  switch (update.phase) {
    case 0:
      phase = MatchPhase::Running{};
      break;
    case 1:
      if (update.team > 2) return false;
      phase = MatchPhase::VictoryCountdown{static_cast<Team>(update.team), update.remaining};
      break;
    case 2:
      // Unlike the countdown, an end with team 3 or above is accepted and simply has no winner.
      phase = MatchPhase::Ended{update.team <= 2 ? std::optional<Team>(static_cast<Team>(update.team))
                                                 : std::nullopt};
      break;
    default:
      return false;
  }
  state = MatchState{phase, update.elapsed, update.limit};
  // Flags 5 select red and yellow. Flags 2 name one team only, so the previous set stays although
  // the state above was taken.
  if (const auto active = active_teams_from_flags(update.team_flags)) teams.set_if_neq(*active);
  return true;
}

}  // namespace brindlemar::sim
