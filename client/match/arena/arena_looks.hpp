#pragma once
// What the player sees of an arena and how the client enters it: one row per arena, keyed by the id
// of its row in sim/map/arena_traits.hpp. The rules never read models, torches or props, and sim/
// includes no client code, so these facts live here beside the sim's row instead of in it; adding an
// arena is adding a row to both tables. Every client place that asks which arena it is reads here.
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>
#include <string_view>

#include "engine/base/math.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

// Where an arena's torches go, in the order their flicker phases count: fixed sites moved by `shift`,
// or the first `pools` pools and then the three nodes.
struct TorchSites {
  std::span<const engine::Vec2> fixed;
  engine::Vec2 shift{0.0f};
  bool at_pools_and_nodes = false;
  std::size_t pools = std::numeric_limits<std::size_t>::max();
};

struct ArenaLooks {
  sim::MapId id = sim::MapId::DemoArena;
  // Its model scene ("models/...glb#Scene0"); empty for the arenas built otherwise (the flat demo
  // ground, the duel's promoted model or grey-box).
  std::string_view scene;
  bool scene_mips = false;  // its scene's textures get mip chains (map_mips.hpp)
  std::span<const std::string_view> fixtures;  // models spawned beside the scene ("maps/...glb")
  TorchSites torches;
  std::span<const engine::Vec3> levitators;  // where its levitator props stand
  // Pool markers: how far the floor lies below a pool's standing height less 1, and whether each
  // marker stands on a glowing plate.
  float pool_marker_drop = 0.0f;
  bool pool_plates = true;
  bool stages_site_models = false;  // a developer run may stage other nexus and pool marker models here
  // Its definition is built afresh on every entry, even when the same arena is chosen again.
  bool rebuilt_on_entry = false;
  // The view at a spawn looks along the line from the team's node to its spawn, not from the centre.
  bool view_from_node = false;
};

namespace arena_looks_rows {

using engine::Vec2;
using engine::Vec3;

inline constexpr std::string_view kKeepLabFixtures[] = {
    "maps/grid00/arches.glb",      "maps/grid00/autumn-trees.glb",   "maps/grid00/barrels.glb",
    "maps/grid00/beams.glb",       "maps/grid00/bookcases.glb",      "maps/grid00/bushes.glb",
    "maps/grid00/carts.glb",       "maps/grid00/columns.glb",        "maps/grid00/conifers.glb",
    "maps/grid00/decorations.glb", "maps/grid00/doorways.glb",       "maps/grid00/gateways.glb",
    "maps/grid00/lanterns.glb",    "maps/grid00/single-barrels.glb", "maps/grid00/small-arches.glb",
};

inline constexpr Vec2 kKeepTorches[] = {
    {-70, 0}, {-70, 30}, {-44, 8}, {-28, -36}, {-10, -16}, {12, -16}, {-4, -52},
    {20, -52}, {8, 18},  {56, 8},  {72, 0},    {72, 30},   {-40, 52}, {50, 52},
};

inline constexpr Vec3 kTempleLevitators[] = {{-107, 0, -23}, {109, 0, -23}, {3, 0, 97}};
inline constexpr Vec3 kRuinsLevitators[] = {
    {-59, 2, -3}, {-71, 2, 39}, {-9, -4, 13}, {3, -4, 13},  {-3, 0, -25}, {55, 2, 15},  {-20, 5, 41},
    {30, 5, 25},  {-20, 2, 5},  {14, 2, 5},   {-115, 0, 13}, {115, 0, 19}, {-3, 0, -107}};
inline constexpr Vec3 kGlacierLevitators[] = {{-53, 5, -51}, {-35, 0, -61}, {-33, 0, -47}, {-7, 0, -61}, {-3, 0, -53},
                                              {21, 0, -63},  {33, 5, -39},  {-15, 0, -31}, {13, 5, 15}};

}  // namespace arena_looks_rows

inline constexpr ArenaLooks kArenaLooks[] = {
    {.id = sim::MapId::DemoArena},
    {.id = sim::MapId::VezuviroKeep,
     .scene = "models/maps/vezuviro.glb#Scene0",
     .scene_mips = true,
     .torches = {.fixed = arena_looks_rows::kKeepTorches}},
    {.id = sim::MapId::VadarovoTemple,
     .scene = "models/maps/vadarovo.glb#Scene0",
     .torches = {.at_pools_and_nodes = true},
     .levitators = arena_looks_rows::kTempleLevitators,
     .stages_site_models = true,
     .view_from_node = true},
    {.id = sim::MapId::RorivuzeziRuins,
     .scene = "models/maps/rorivuzezi.glb#Scene0",
     .torches = {.at_pools_and_nodes = true},
     .levitators = arena_looks_rows::kRuinsLevitators,
     .stages_site_models = true},
    {.id = sim::MapId::DiderGlacier,
     .scene = "models/maps/grid03/layered-candidate.glb#Scene0",
     .scene_mips = true,
     .torches = {.at_pools_and_nodes = true, .pools = 9},
     .levitators = arena_looks_rows::kGlacierLevitators,
     .pool_plates = false,
     .rebuilt_on_entry = true},
    {.id = sim::MapId::VezuviroKeepLab,
     .scene = "models/maps/grid00/fixture-shell.glb#Scene0",
     .scene_mips = true,
     .fixtures = arena_looks_rows::kKeepLabFixtures,
     .torches = {.fixed = arena_looks_rows::kKeepTorches, .shift = engine::Vec2(-13.0f)},
     .pool_marker_drop = 0.5f},
    {.id = sim::MapId::DuelArena},
};

// A row per arena, at the index of its tag, as in the sim's table; a model scene for every grid arena
// but the duel's, which is drawn its own way.
constexpr bool looks_follow_tags() {
  if (std::size(kArenaLooks) != std::size(sim::kArenaTraits)) return false;
  for (std::size_t i = 0; i < std::size(kArenaLooks); ++i) {
    const ArenaLooks& looks = kArenaLooks[i];
    const sim::ArenaTraits& rules = sim::kArenaTraits[i];
    if (looks.id != rules.id || looks.scene.empty() == (rules.grid && !rules.duel))
      return false;
  }
  return true;
}
static_assert(looks_follow_tags());

// What a byte that names no arena gets: nothing to show, nothing special.
inline constexpr ArenaLooks kNoArenaLooks{};

constexpr const ArenaLooks& arena_looks(sim::MapId id) {
  const auto i = static_cast<std::size_t>(id);
  return i < std::size(kArenaLooks) ? kArenaLooks[i] : kNoArenaLooks;
}

}  // namespace brindlemar::client
