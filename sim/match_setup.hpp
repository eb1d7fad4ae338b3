#pragma once
// Setting up a match: a plain description (arena, active teams, standing Nexus nodes, seed,
// difficulty, time limit, an optional duel and the roster) and the one function that turns it into
// the rules' resources and entities. The headless runs, the duel rules and the client all start a
// match this way and add their own parts on top: a script, bots' content, avatars, input.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/world.hpp"
#include "sim/bots.hpp"
#include "sim/duel.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/spell.hpp"
#include "sim/model/team.hpp"
#include "sim/nodes.hpp"
#include "sim/player.hpp"
#include "sim/rng.hpp"

namespace brindlemar::sim {

struct BotRole {
  bool home_guard = false;
  bool passive = false;
};

// What a player casts with: its spellbook, the spell it holds ready and the slot its cast requests
// name.
struct Loadout {
  SpellBook book;
  EquippedSpell equipped;
  std::uint8_t slot = 0;
};

struct MatchPlayer {
  PlayerSpawn spawn;
  std::optional<BotRole> bot;             // none: driven from outside (input, a script, the network)
  std::optional<Loadout> loadout;         // none: no spellbook, casts use the rules' fallback spell
  std::optional<std::uint8_t> duel_seat;  // seated at set-up rather than by the duel's bot fill
};

struct MatchSetup {
  MapDef map = map_def(MapId::DemoArena);
  std::uint64_t seed = SimRng::kDefaultSeed;
  float time_limit = kDefaultMatchLimitSecs;
  Difficulty difficulty = Difficulty::Hard;
  std::vector<Team> teams{Team::Red, Team::Blue, Team::Yellow};  // the active teams, at least two
  std::vector<Team> nodes{Team::Red, Team::Blue, Team::Yellow};  // whose Nexus stands, spawned in this order
  bool pools = true;  // false: the pools come from elsewhere (a server's replicated world)
  std::optional<DuelConfig> duel;  // with a fresh score, waiting for its seats
  std::vector<MatchPlayer> players;  // spawned in this order, after the nodes and the pools
};

// Whose Nexus stands in a duel: the two duel teams only, unless every team keeps one.
std::vector<Team> duel_nodes(const DuelConfig& config);

// A duel's set-up from its settings: its arena, time limit and difficulty, and its Nexus nodes.
MatchSetup duel_setup(const DuelConfig& config);

// What a set-up spawned, each list in spawning order; the ids are reserved at once.
struct MatchEntities {
  std::vector<engine::ecs::Entity> nodes;
  std::vector<engine::ecs::Entity> pools;
  std::vector<engine::ecs::Entity> players;  // in roster order
};

// Queues the match: the Nexus nodes, the pools and the players are spawned; MapDef, MatchState,
// SimRng, ActiveTeams and Difficulty replaced; the duel resources inserted, or removed when the match
// is no duel.
MatchEntities setup_match(engine::ecs::Commands& commands, MatchSetup setup);
// The same, applied to the world at once.
MatchEntities setup_match(engine::ecs::World& world, MatchSetup setup);

}  // namespace brindlemar::sim
