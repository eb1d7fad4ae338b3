#pragma once
// The arenas by the names a player types: the game's --map and BRINDLEMAR_MAP, and the local game
// server's --map, so a client and the server it plays on read one table: the typed names of the
// arenas' rows (arena_traits.hpp).
#include <optional>
#include <string_view>

#include "sim/map/map_def.hpp"

namespace brindlemar::sim {

// After ASCII lower-casing. The keep names choose the Keep Lab arena, the one the menu shows.
std::optional<MapId> map_from_name(std::string_view name);

// The first typed name of every arena that has one, in the menus' order, as a hint for a refused name.
inline constexpr std::string_view kMapNamesHint = "demo|keep|temple|ruins|glacier|duel";

}  // namespace brindlemar::sim
