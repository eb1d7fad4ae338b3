#pragma once
// The duel's settings, phase and seats, as the rest of the simulation reads them.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::sim {

// Resource, and the settings of a duel.
struct DuelConfig {
  std::optional<std::uint32_t> score_limit = 5;
  float time_limit = kDefaultMatchLimitSecs;
  bool all_nodes = false;
  std::array<Team, 2> teams{Team::Red, Team::Blue};  // the first holds the even seats, the second the odd
  bool fill_bots = true;
  Difficulty difficulty = Difficulty::Hard;
  MapId map = MapId::DuelArena;
  std::uint8_t slots = 2;
  std::uint8_t level = 1;
  friend bool operator==(const DuelConfig&, const DuelConfig&) = default;
};

// Resource, one byte: 0 to 2 ended with that team winning, 3 a draw, 4 waiting for seats, 5 running.
struct DuelPhase {
  enum Value : std::uint8_t { EndedRed = 0, EndedBlue = 1, EndedYellow = 2, Draw = 3, Waiting = 4, Running = 5 };
  Value value = Waiting;
  constexpr DuelPhase() = default;
  constexpr DuelPhase(Value v) : value(v) {}  // NOLINT: reads like the enumeration
  friend bool operator==(const DuelPhase&, const DuelPhase&) = default;
};

// Component of a seated player or bot: its seat, counting from 0.
struct DuelSlot {
  std::uint8_t seat = 0;
  friend bool operator==(const DuelSlot&, const DuelSlot&) = default;
};

// The team of a seat: the first duel team for even seats, the second for odd ones.
inline Team seat_team(const DuelConfig& config, std::uint8_t seat) { return config.teams[seat % 2]; }

}  // namespace brindlemar::sim
