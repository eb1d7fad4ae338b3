#pragma once
// The bots of a match: how many each team fields, which of them guard home, their classes drawn from
// a seed, and where beside its team's spawn site each one wishes to stand. Match set-up and the
// headless runner field their bots this way.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/math.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::sim {

// The bots' class draw: a 32-bit generator stepped once per draw, in roster order.
struct ClassDraw {
  std::uint32_t state = 0;
  ClassKind next();
};

// The draw's seed from a 64-bit seed: its high half xor its low half.
constexpr std::uint32_t class_draw_seed(std::uint64_t seed) {
  return static_cast<std::uint32_t>(seed >> 32) ^ static_cast<std::uint32_t>(seed);
}

struct RosterBot {
  Team team = Team::Red;
  ClassKind class_kind = ClassKind::Wizard;
  bool home_guard = false;  // the last size/3 bots of a team
  std::uint8_t number = 0;  // among its team's bots, from 0
  friend bool operator==(const RosterBot&, const RosterBot&) = default;
};

// Each active team, red to yellow, fields `size` characters (clamped to 1 to 8), the local player
// counting as one of its own team's. The local team's first bot is an eldritch and its first home
// guard a healer (with no home guard before it, the first bot is the healer); every other class is
// drawn. A team of three or more that drew no healer turns its first home guard into one.
std::vector<RosterBot> bot_roster(const ActiveTeams& teams, std::uint8_t size, std::optional<Team> local,
                                  ClassDraw& draw);

// Where a team's bot `number` wishes to stand: two rows of four beside the team's spawn site, across
// and behind the direction from the arena's centre to the team's node.
Vec3 formation_spot(const MapDef& map, Team team, std::uint8_t number);

}  // namespace brindlemar::sim
