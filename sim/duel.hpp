#pragma once
// The duel's settings, phase and seats, as the rest of the simulation reads them.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::sim {

// Resource; also the value the duel plugin is built from.
struct DuelConfig {
  std::optional<std::uint32_t> score_limit;
  float time_limit = 3600.0f;
  bool all_nodes = false;
  std::array<Team, 2> teams{Team::Red, Team::Blue};  // even seats, odd seats
  bool fill_bots = true;
  Difficulty difficulty;
  MapId map = MapId::DuelArena;
  std::uint8_t slots = 2;
  std::uint8_t level = 1;

  Team seat_team(std::uint8_t seat) const { return teams[seat % 2]; }
  friend bool operator==(const DuelConfig&, const DuelConfig&) = default;
};

// Resource, one byte: 0 to 2 won by that team, 3 a draw, 4 waiting for players, 5 running.
struct DuelPhase {
  static constexpr std::uint8_t kDraw = 3;
  static constexpr std::uint8_t kWaiting = 4;
  static constexpr std::uint8_t kRunning = 5;
  std::uint8_t value = kWaiting;
  bool running() const { return value == kRunning; }
  friend bool operator==(const DuelPhase&, const DuelPhase&) = default;
};

// Component: a player's duel seat.
struct DuelSlot {
  std::uint8_t seat = 0;
  friend bool operator==(const DuelSlot&, const DuelSlot&) = default;
};

}  // namespace brindlemar::sim
