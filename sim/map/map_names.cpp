#include "sim/map/map_names.hpp"

#include <string>

#include "core/text_num.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::sim {

std::optional<MapId> map_from_name(std::string_view name) {
  const std::string lower = core::ascii_lowercase(name);
  for (const ArenaTraits& row : kArenaTraits)
    for (const std::string_view typed : row.typed_names)
      if (typed == lower) return row.id;
  return std::nullopt;
}

}  // namespace brindlemar::sim
