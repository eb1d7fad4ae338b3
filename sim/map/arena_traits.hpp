#pragma once
// What the rules ask of an arena by its id: one row per arena, one named field per fact, read
// everywhere instead of comparing ids, so adding an arena is adding its row, its builder and its
// data. The client keeps what only the player sees (scene, torches, props) in a row of its own keyed
// by the same id (client/match/arena/arena_looks.hpp); nothing here names a model or a mesh.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "sim/map/map_def.hpp"

namespace brindlemar::sim {

// Pools `first` to `last` (ids, both included) are power sites of this radius.
struct PowerSites {
  std::uint8_t first = 0;
  std::uint8_t last = 0;
  float radius = 0.0f;
};

struct ArenaTraits {
  MapId id = MapId::DemoArena;
  std::string_view name;  // the variant name, as debug text
  // What a player types for it (--map, BRINDLEMAR_MAP, the server's --map), after lower-casing; the
  // first is the one hints and tools print. None: no player picks it by name.
  std::span<const std::string_view> typed_names;
  MapDef (*build)() = nullptr;  // its terrain and sites; map_def adds the links below and the caches
  bool grid = false;            // the builder gives a tile grid (every arena but the flat one)
  // Captures need a completed 3 s channel and four players, the respawn delay is 5 s, the dead walk
  // back as ghosts, power flows from the capture network; on the client the capture key sticks for a
  // tick, the dead see the ghost's view and texts, and an idle player is warned and sent to the menu.
  bool channel_map = false;
  // A match here is the one-against-one duel: seats instead of spawn sites, the duel bots' cover and
  // home defence, the team choices ignored.
  bool duel = false;
  const PoolLinks* pool_links = nullptr;  // the pools' adjacency; none where there are no captures
  // Pool links, where a definition holds them, make the capture network of the power rules; never on
  // the flat arena, whatever its definition holds.
  bool capture_network = true;
  // The pools that count as power sites for wizards and eldritches; none: the flat power rule.
  std::span<const PowerSites> power_sites;
};

namespace arena_rows {

inline constexpr std::string_view kDemoNames[] = {"demo", "arena"};
inline constexpr std::string_view kTempleNames[] = {"temple", "vadarovo"};
inline constexpr std::string_view kRuinsNames[] = {"ruins", "rorivuzezi"};
inline constexpr std::string_view kGlacierNames[] = {"glacier", "dider"};
// The keep the menus offer is the lab; the original keep is played by no typed name.
inline constexpr std::string_view kKeepLabNames[] = {"keep", "vezuviro"};
inline constexpr std::string_view kDuelNames[] = {"duel"};

inline constexpr PowerSites kKeepSites[] = {{0, 3, 4.0f}, {5, 7, 4.0f}, {8, 9, 10.0f}};
inline constexpr PowerSites kTempleSites[] = {{0, 8, 4.0f}};
inline constexpr PowerSites kRuinsSites[] = {{0, 13, 4.0f}};
inline constexpr PowerSites kGlacierSites[] = {{0, 2, 14.0f}, {3, 17, 4.0f}};

}  // namespace arena_rows

inline constexpr ArenaTraits kArenaTraits[] = {
    {.id = MapId::DemoArena,
     .name = "DemoArena",
     .typed_names = arena_rows::kDemoNames,
     .build = demo_map,
     .capture_network = false},
    {.id = MapId::VezuviroKeep,
     .name = "VezuviroKeep",
     .build = vezuviro_map,
     .grid = true,
     .channel_map = true,
     .pool_links = &maps::KEEP,
     .power_sites = arena_rows::kKeepSites},
    {.id = MapId::VadarovoTemple,
     .name = "VadarovoTemple",
     .typed_names = arena_rows::kTempleNames,
     .build = vadarovo_map,
     .grid = true,
     .channel_map = true,
     .pool_links = &maps::TEMPLE,
     .power_sites = arena_rows::kTempleSites},
    {.id = MapId::RorivuzeziRuins,
     .name = "RorivuzeziRuins",
     .typed_names = arena_rows::kRuinsNames,
     .build = rorivuzezi_map,
     .grid = true,
     .channel_map = true,
     .pool_links = &maps::RUINS,
     .power_sites = arena_rows::kRuinsSites},
    {.id = MapId::DiderGlacier,
     .name = "DiderGlacier",
     .typed_names = arena_rows::kGlacierNames,
     .build = dider_map,
     .grid = true,
     .channel_map = true,
     .pool_links = &maps::GLACIER,
     .power_sites = arena_rows::kGlacierSites},
    {.id = MapId::VezuviroKeepLab,
     .name = "VezuviroKeepLab",
     .typed_names = arena_rows::kKeepLabNames,
     .build = vezuviro_lab_map,
     .grid = true,
     .channel_map = true,
     .pool_links = &maps::KEEP,
     .power_sites = arena_rows::kKeepSites},
    {.id = MapId::DuelArena,
     .name = "DuelArena",
     .typed_names = arena_rows::kDuelNames,
     .build = duel_map,
     .grid = true,
     .duel = true},
};

// A row per arena, at the index of its tag. Whether each has its builder is checked where it is
// called: a sanitizer build cannot compare a function's address with null at compile time.
constexpr bool rows_follow_tags() {
  if (std::size(kArenaTraits) != std::size(kMapIds)) return false;
  for (std::size_t i = 0; i < std::size(kArenaTraits); ++i)
    if (kArenaTraits[i].id != kMapIds[i] || static_cast<std::size_t>(kArenaTraits[i].id) != i)
      return false;
  return true;
}
static_assert(rows_follow_tags());

// The row of an arena; none for a byte that names no arena.
constexpr const ArenaTraits* arena_traits(MapId id) {
  const auto i = static_cast<std::size_t>(id);
  return i < std::size(kArenaTraits) ? &kArenaTraits[i] : nullptr;
}

// A byte that names no arena is no channel map, and neither is an absent arena.
constexpr bool is_channel_map(MapId id) {
  const ArenaTraits* t = arena_traits(id);
  return t && t->channel_map;
}
inline bool is_channel_map(const MapDef* map) { return map && is_channel_map(map->id); }

// The same rule read as "not one of the arenas whose row says otherwise": a byte that names no arena
// counts as a channel map here. The HUD's ghost texts read it so.
constexpr bool is_channel_map_or_unnamed(MapId id) {
  const ArenaTraits* t = arena_traits(id);
  return !t || t->channel_map;
}

// A byte that names no arena hosts no duel.
constexpr bool is_duel_arena(MapId id) {
  const ArenaTraits* t = arena_traits(id);
  return t && t->duel;
}

}  // namespace brindlemar::sim
