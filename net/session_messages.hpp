#pragma once
// The server's messages about the match rather than single spells: the match state, the state of a
// duel, a rune that fired, the rune limit reached, a player's death and the end of a server
// projectile; all in the message encoding. Plain bytes (phases, teams, limits) are carried as they
// came; what they mean is checked where they are used.
#include <array>
#include <cstdint>
#include <optional>
#include <tuple>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "net/message_encoding.hpp"
#include "sim/components.hpp"
#include "sim/match.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::net {

// The match phase, its clocks and the teams taking part: 15 bytes of body, every field fixed-width.
struct MatchStateMsg {
  std::uint8_t phase = 0;       // 0 running, 1 victory countdown, 2 ended
  std::uint8_t team = 0;        // the team counting down (1) or the winner (2; 3 and above: none)
  float countdown = 0.0f;       // seconds left of the victory countdown
  float elapsed = 0.0f;         // match time, seconds
  float limit = 0.0f;           // match time limit, seconds; not a finite number: no limit
  std::uint8_t team_flags = 0;  // 1 red, 2 blue, 4 yellow take part; other bits ignored

  // The flagged teams in the order red, blue, yellow; none when fewer than two are flagged.
  std::optional<sim::ActiveTeams> active_teams() const;
  // What the client mirrors into its match state.
  sim::MatchStateUpdate update() const;
  // What a server sends for its match.
  static MatchStateMsg of(const sim::MatchState& state, const sim::ActiveTeams& teams);

  friend bool operator==(const MatchStateMsg&, const MatchStateMsg&) = default;
};

inline constexpr std::size_t kMatchStateBodyBytes = 15;

template <>
struct WireFields<MatchStateMsg> {
  using T = MatchStateMsg;
  static constexpr std::tuple members{&T::phase, &T::team, &T::countdown, &T::elapsed, &T::limit, &T::team_flags};
  // A clock that is not a number is refused; the limit may be infinite or not a number (no limit).
  static bool valid(const T& m) { return std::isfinite(m.countdown) && std::isfinite(m.elapsed); }
};

// The state of a one-against-one duel, for the duel banner: 9 to 13 bytes of body.
struct DuelPhaseMsg {
  std::uint8_t phase = 0;    // 0 waiting for an opponent, 1 fighting, above 1 over
  std::uint8_t present = 0;  // players present while waiting
  std::uint8_t needed = 0;   // players needed to start
  std::uint8_t winner = 0;   // when over, the winning team; above 2 a draw
  std::uint8_t team_a = 0;   // above 2: no score is shown
  std::uint8_t team_b = 0;
  std::uint16_t score_a = 0;
  std::uint16_t score_b = 0;
  std::uint8_t duel_level = 0;  // 0 when none is shown
  friend bool operator==(const DuelPhaseMsg&, const DuelPhaseMsg&) = default;
};

template <>
struct WireFields<DuelPhaseMsg> {
  using T = DuelPhaseMsg;
  static constexpr std::tuple members{&T::phase,  &T::present, &T::needed,  &T::winner,    &T::team_a,
                                      &T::team_b, &T::score_a, &T::score_b, &T::duel_level};
};

// The rune spells a trigger cue may name.
inline constexpr std::array<std::uint16_t, 19> kRuneSpellIds{8,   93,  94,  230, 239, 266, 267, 269, 271, 272,
                                                             274, 275, 277, 278, 279, 280, 282, 284, 291};

// A placed rune fired. Also a local message, which the client writes only for a cue that passes
// is_valid and is newer than every cue it accepted before.
struct RuneTriggerCue {
  std::uint64_t id = 0;  // never 0, increasing over the session
  std::uint16_t spell = 0;
  engine::Vec3 position{0.0f};
  engine::ecs::Entity first_actor;   // the rune's owner, or no entity
  engine::ecs::Entity second_actor;  // the entity it fired on, or no entity
  std::uint8_t extra = 0;            // the rune spell's slot in the owner's spellbook

  // Whether the cue may be shown: a non-zero id, one of the rune spells, a finite position.
  bool is_valid() const;
  friend bool operator==(const RuneTriggerCue&, const RuneTriggerCue&) = default;
};

template <>
struct WireFields<RuneTriggerCue> {
  using T = RuneTriggerCue;
  static constexpr std::tuple members{&T::id, &T::spell, &T::position, &T::first_actor, &T::second_actor, &T::extra};
};
template <>
struct EntityRefs<RuneTriggerCue> {
  static void map(RuneTriggerCue& cue, engine::netcode::EntityMap& entities);
};

// The receiving player has placed as many runes as it may. Also a local message.
struct RuneCapNotice {
  std::uint64_t id = 0;          // never 0, increasing over the session
  std::uint8_t rune_limit = 0;   // the limit reached, 1 to 9 when well formed
  friend bool operator==(const RuneCapNotice&, const RuneCapNotice&) = default;
};

template <>
struct WireFields<RuneCapNotice> {
  static constexpr std::tuple members{&RuneCapNotice::id, &RuneCapNotice::rune_limit};
};

// A player died. Also a local message.
struct PlayerDeathCue {
  engine::ecs::Entity victim;
  std::optional<engine::ecs::Entity> killer;  // none when no one is credited
  friend bool operator==(const PlayerDeathCue&, const PlayerDeathCue&) = default;
};

template <>
struct WireFields<PlayerDeathCue> {
  static constexpr std::tuple members{&PlayerDeathCue::victim, &PlayerDeathCue::killer};
};
template <>
struct EntityRefs<PlayerDeathCue> {
  static void map(PlayerDeathCue& cue, engine::netcode::EntityMap& entities);
};

// A projectile the server announced with its state is gone.
struct ProjectileEnd {
  std::uint64_t projectile = 0;  // the server's number of the projectile
  friend bool operator==(const ProjectileEnd&, const ProjectileEnd&) = default;
};

template <>
struct WireFields<ProjectileEnd> {
  static constexpr std::tuple members{&ProjectileEnd::projectile};
};

}  // namespace brindlemar::net
