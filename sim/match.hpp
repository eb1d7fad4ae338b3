#pragma once
// Starting a match and following the server's: the clock limit and seed knobs of each match start, and
// the mirror of a received match state.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/system.hpp"
#include "sim/components.hpp"
#include "sim/match_setup.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::sim {

// BRINDLEMAR_MATCH_LIMIT_SECS: the whole text as a 32-bit float, untrimmed. "inf" and "NaN" are
// accepted and mean no limit.
std::optional<float> match_limit_from_text(std::string_view text);

// BRINDLEMAR_SEED: trimmed, then an unsigned 64-bit decimal number with at most one leading "+".
std::optional<std::uint64_t> seed_from_text(std::string_view text);

// Seed taken from the wall clock: whole seconds since the epoch rotated left by 32 bits, xor the
// sub-second nanoseconds; the default seed when the clock reads earlier than the epoch.
std::uint64_t clock_seed(std::chrono::system_clock::time_point now);

// The knobs of a new match: BRINDLEMAR_MATCH_LIMIT_SECS as its time limit (logged when taken, else
// the default) and BRINDLEMAR_SEED as its seed (else the clock's).
void apply_start_knobs(MatchSetup& setup);

// The match state as the server sends it: phase tag (0 running, 1 countdown, 2 ended), the countdown's
// team or the winner (3 and above: none), the countdown, the clocks and the team bits (1 red, 2 blue,
// 4 yellow).
struct MatchStateUpdate {
  std::uint8_t phase = 0;
  std::uint8_t team = 0;
  float remaining = 0.0f;
  float elapsed = 0.0f;
  float limit = 0.0f;
  std::uint8_t team_flags = 0;
};

// The teams whose bits are set; none with fewer than two.
inline std::optional<ActiveTeams> active_teams_from_flags(std::uint8_t team_flags) {
  ActiveTeams teams;
  for (Team t : kTeams) teams.flags[static_cast<std::uint8_t>(t)] = (team_flags >> static_cast<std::uint8_t>(t)) & 1;
  if (teams.count() < 2) return std::nullopt;
  return teams;
}

// Copies an accepted update into MatchState (always marked changed) and replaces ActiveTeams only when
// the bits name at least two teams and a different set. Returns false, touching nothing, for an unknown
// phase or a countdown without a valid team.
bool mirror_match_state(const MatchStateUpdate& update, engine::ecs::Mut<MatchState> state,
                        engine::ecs::Mut<ActiveTeams> teams);

}  // namespace brindlemar::sim
