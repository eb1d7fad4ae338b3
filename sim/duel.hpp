#pragma once
// Duels: a small match between two teams on one arena, won by the first team to reach a score limit
// or by the ordinary match rules. The settings, the phase and score, the seat of each duel player, the
// plugin that turns an app into a duel world, the two duel systems, and the spawners of seated bots
// and players.
#include <array>
#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::sim {

// Resource, and the settings handed to DuelPlugin. The default is one player against one bot to a
// score of five on the duel arena.
struct DuelConfig {
  std::optional<std::uint32_t> score_limit = 5;  // none: only the match rules end the duel
  float time_limit = kDefaultMatchLimitSecs;     // becomes MatchState's limit
  bool all_nodes = false;                        // a Nexus for every team, not only the two duel teams
  std::array<Team, 2> teams{Team::Red, Team::Blue};  // the first holds the even seats, the second the odd
  bool fill_bots = true;
  Difficulty difficulty = Difficulty::Hard;
  MapId map = MapId::DuelArena;
  std::uint8_t slots = 2;  // the duel starts once this many seated players exist
  std::uint8_t level = 1;  // of seated bots and players, clamped to 1 to 30
  friend bool operator==(const DuelConfig&, const DuelConfig&) = default;
};

// Resource, one byte: 0 to 2 ended with that team winning, 3 a draw, 4 waiting for seats, 5 running.
struct DuelPhase {
  enum Value : std::uint8_t { EndedRed = 0, EndedBlue = 1, EndedYellow = 2, Draw = 3, Waiting = 4, Running = 5 };
  Value value = Waiting;

  constexpr DuelPhase() = default;
  constexpr DuelPhase(Value v) : value(v) {}  // NOLINT: reads like the enumeration
  static constexpr DuelPhase ended(std::optional<Team> winner) {
    return winner ? static_cast<Value>(*winner) : Draw;
  }
  constexpr bool is_ended() const { return value <= Draw; }
  friend bool operator==(const DuelPhase&, const DuelPhase&) = default;
};

// Resource: the summed kills of each duel team's seated players, recomputed every step.
struct DuelScore {
  std::array<std::uint32_t, 2> totals{};
  std::array<Team, 2> teams{Team::Red, Team::Blue};
  friend bool operator==(const DuelScore&, const DuelScore&) = default;
};

// Component of a seated player or bot: its seat, counting from 0.
struct DuelSlot {
  std::uint8_t seat = 0;
  friend bool operator==(const DuelSlot&, const DuelSlot&) = default;
};

// The team of a seat: the first duel team for even seats, the second for odd ones.
Team seat_team(const DuelConfig& config, std::uint8_t seat);
// Where a seat stands: on the duel arena three places per team at the height of the team's spawn
// point; elsewhere the team's spawn point.
Vec3 seat_position(const DuelConfig& config, const MapDef& map, std::uint8_t seat);

// Queue the spawn of a seated bot (a wizard with the duel's fallback spell) or of a seated player of
// the class; the returned entity is reserved at once.
engine::ecs::Entity spawn_duel_bot(engine::ecs::Commands& commands, const DuelConfig& config, const MapDef& map,
                                   std::uint8_t seat);
engine::ecs::Entity spawn_duel_player(engine::ecs::Commands& commands, const DuelConfig& config, const MapDef& map,
                                      std::uint8_t seat, ClassKind class_kind);

namespace duel {

bool duel_configured(std::optional<Res<DuelConfig>> config);
bool filling_bots(std::optional<Res<DuelConfig>> config);

// While the duel waits, seats a bot on every seat no one holds.
void bot_fill(Res<DuelConfig> config, Res<MapDef> map, Res<DuelPhase> phase, Query<const DuelSlot&> seated,
              Commands commands);

// Sums the teams' kills, holds the clock while waiting, starts the duel once the seats are full and
// ends it by score or with the match.
void duel_match_control(Res<DuelConfig> config, Query<const DuelSlot&, const Team&, const Score&> seated,
                        ResMut<DuelPhase> phase, ResMut<DuelScore> score, ResMut<MatchState> match);

}  // namespace duel

// Turns the app into a duel world through the match set-up (sim/match_setup.hpp). The duel systems
// are in every simulation's step and run while a duel is configured. Stops the program when the
// simulation plugin has not been added first.
struct DuelPlugin {
  DuelConfig config;
  void build(engine::app::App& app) const;
};

void setup_duel(engine::app::App& app, const DuelConfig& config);

}  // namespace brindlemar::sim
