#pragma once
// What the rules and the client ask of an arena by its id: one row per arena, one named field per
// trait. Every place that asks whether an arena is a channel map reads it here, so the arenas that
// are channel maps are written once.
#include <cstddef>
#include <iterator>
#include <string_view>

#include "sim/map/map_def.hpp"

namespace brindlemar::sim {

struct ArenaTraits {
  MapId id = MapId::DemoArena;
  std::string_view name;  // the variant name, as debug text
  // Captures need a completed 3 s channel and four players, the respawn delay is 5 s, the dead walk
  // back as ghosts, power flows from the capture network; on the client the capture key sticks for a
  // tick, the dead see the ghost's view and texts, and an idle player is warned and sent to the menu.
  bool channel_map = false;
};

inline constexpr ArenaTraits kArenaTraits[] = {
    {.id = MapId::DemoArena, .name = "DemoArena", .channel_map = false},
    {.id = MapId::VezuviroKeep, .name = "VezuviroKeep", .channel_map = true},
    {.id = MapId::VadarovoTemple, .name = "VadarovoTemple", .channel_map = true},
    {.id = MapId::RorivuzeziRuins, .name = "RorivuzeziRuins", .channel_map = true},
    {.id = MapId::DiderGlacier, .name = "DiderGlacier", .channel_map = true},
    {.id = MapId::VezuviroKeepLab, .name = "VezuviroKeepLab", .channel_map = true},
    {.id = MapId::DuelArena, .name = "DuelArena", .channel_map = false},
};

// A row per arena, at the index of its tag.
constexpr bool rows_follow_tags() {
  if (std::size(kArenaTraits) != std::size(kMapIds)) return false;
  for (std::size_t i = 0; i < std::size(kArenaTraits); ++i)
    if (kArenaTraits[i].id != kMapIds[i] || static_cast<std::size_t>(kArenaTraits[i].id) != i) return false;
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
// counts as a channel map here. The HUD's ghost texts and the wizards' and eldritches' power sites read
// it so.
constexpr bool is_channel_map_or_unnamed(MapId id) {
  const ArenaTraits* t = arena_traits(id);
  return !t || t->channel_map;
}

}  // namespace brindlemar::sim
