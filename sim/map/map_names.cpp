#include "sim/map/map_names.hpp"

#include <string>

#include "core/text_num.hpp"

namespace brindlemar::sim {

std::optional<MapId> map_from_name(std::string_view name) {
  struct Entry {
    std::string_view name;
    MapId id;
  };
  static constexpr Entry kNames[] = {
      {"demo", MapId::DemoArena},         {"arena", MapId::DemoArena},          {"keep", MapId::VezuviroKeepLab},
      {"vezuviro", MapId::VezuviroKeepLab}, {"temple", MapId::VadarovoTemple},  {"vadarovo", MapId::VadarovoTemple},
      {"ruins", MapId::RorivuzeziRuins},  {"rorivuzezi", MapId::RorivuzeziRuins}, {"glacier", MapId::DiderGlacier},
      {"dider", MapId::DiderGlacier},     {"duel", MapId::DuelArena},
  };
  const std::string lower = core::ascii_lowercase(name);
  for (const Entry& e : kNames)
    if (e.name == lower) return e.id;
  return std::nullopt;
}

}  // namespace brindlemar::sim
