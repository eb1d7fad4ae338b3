/*
 * Converts match state between the simulation and its wire message, and checks and maps the cues.
 * A server fills the message with of, a client reads it back through update and active_teams.
 */
#include "net/session_messages.hpp"

#include <algorithm>

#include "sim/bias.hpp"

namespace brindlemar::net {

std::optional<sim::ActiveTeams> MatchStateMsg::active_teams() const { return sim::active_teams_from_flags(team_flags); }

sim::MatchStateUpdate MatchStateMsg::update() const {
  return sim::MatchStateUpdate{phase, team, countdown, elapsed, limit, team_flags};
}

MatchStateMsg MatchStateMsg::of(const sim::MatchState& state, const sim::ActiveTeams& teams) {
  MatchStateMsg m;
  m.phase = state.phase.tag();
  // Stays in place while the match is running and no team is named; the two branches below replace
  // it.
  m.team = sim::kNoTeamByte;
  if (const auto* countdown = std::get_if<sim::MatchPhase::VictoryCountdown>(&state.phase.value)) {
    m.team = static_cast<std::uint8_t>(countdown->team);
    m.countdown = countdown->remaining;
  } else if (const auto* ended = std::get_if<sim::MatchPhase::Ended>(&state.phase.value)) {
    m.team = sim::team_byte(ended->winner);
  }
  m.elapsed = state.elapsed;
  m.limit = state.limit;
  // Each team sets the bit of its own number: red and yellow give 1 | 4 = 5, all three give 7.
  for (const sim::Team t : sim::kTeams)
    if (teams.contains(t)) m.team_flags |= static_cast<std::uint8_t>(1u << static_cast<std::uint8_t>(t));
  return m;
}

bool RuneTriggerCue::is_valid() const {
  // The wire fields of this cue declare no validity test, so a decoded cue can still fail here.
  return id != 0 && std::find(kRuneSpellIds.begin(), kRuneSpellIds.end(), spell) != kRuneSpellIds.end() &&
         std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z);
}

void EntityRefs<RuneTriggerCue>::map(RuneTriggerCue& cue, engine::netcode::EntityMap& entities) {
  cue.first_actor = entities.to_local(cue.first_actor);
  cue.second_actor = entities.to_local(cue.second_actor);
}

void EntityRefs<PlayerDeathCue>::map(PlayerDeathCue& cue, engine::netcode::EntityMap& entities) {
  cue.victim = entities.to_local(cue.victim);
  // A death credited to no one keeps its killer empty; there is nothing to map.
  if (cue.killer) cue.killer = entities.to_local(*cue.killer);
}

}  // namespace brindlemar::net
