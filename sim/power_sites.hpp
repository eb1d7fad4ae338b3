#pragma once
// How a team's hold on a capture arena speeds up or slows down power regeneration: the capture network
// of each team (its Nexus, the pools it holds in an unbroken chain from its entry pools, and what the
// chain is worth), and per actor the modifier k (-25 to 50) of the exact power rule, or none for the
// flat rule. Keeps the eldritch's stored charge on the way.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/base/math.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::sim {

inline constexpr double kRunemageChargeMax = 7500.0;
inline constexpr double kRunemageDrainPerSec = -167.0;

// The radius of a pool that counts as a power site for wizards and eldritches on this arena; none when
// the pool is no site.
std::optional<float> power_site_radius(MapId map, std::uint8_t pool_id);
// Whether the arena has any power site at all (the demo and duel arenas have none).
bool has_power_sites(MapId map);

// The capture network of one step, by team tag.
struct PowerNetwork {
  bool exists = false;                            // a capture arena with pool links
  std::array<std::uint8_t, 3> standing{};         // largest Nexus bias of the active team; 0 = fallen
  std::array<std::bitset<100>, 3> connected{};    // pool ids the team holds in its chain
  std::array<std::uint32_t, 3> worth{};           // sum of strength x bias over the chain
  std::vector<Pool> pools;                        // the pools the map defines, for the eldritch's sites

  bool stands(Team t) const { return standing[static_cast<std::uint8_t>(t)] > 0; }
  std::uint32_t value(Team t) const { return worth[static_cast<std::uint8_t>(t)] / 100; }
};

// Without a map, on the demo arena or without pool links, no network exists. `active` absent means
// all three teams take part.
PowerNetwork power_network(const MapDef* map, std::span<const BiasNode> nodes, std::span<const Pool> pools,
                           const ActiveTeams* active);

// What the modifier rule reads of one actor.
struct PowerActor {
  std::optional<ClassKind> class_kind;
  std::optional<Team> team;
  std::optional<Vec3> position;
  const Health* health = nullptr;
  bool respawning = false;
};

// The modifier of the exact power rule, or none for the flat rule. Updates `charge` (only when it
// changes) for eldritches, and resets a stray charge of any other class.
std::optional<std::int32_t> power_modifier(const PowerActor& actor, RunemageCharge* charge, double dt_secs,
                                           const MapDef* map, const PowerNetwork& network);

}  // namespace brindlemar::sim
