// The arena names players type, shared by the game and the local game server.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/map/arena_traits.hpp"
#include "sim/map/map_names.hpp"

namespace brindlemar::sim {
namespace {

TEST(MapNames, NamesFoldCaseAndTheKeepNamesChooseTheLab) {
  struct Case {
    std::string_view name;
    std::optional<MapId> map;
  };
  const Case cases[] = {
      {"demo", MapId::DemoArena},         {"ARENA", MapId::DemoArena},          {"Keep", MapId::VezuviroKeepLab},
      {"vezuviro", MapId::VezuviroKeepLab}, {"temple", MapId::VadarovoTemple},  {"Vadarovo", MapId::VadarovoTemple},
      {"ruins", MapId::RorivuzeziRuins},  {"rorivuzezi", MapId::RorivuzeziRuins}, {"GLACIER", MapId::DiderGlacier},
      {"dider", MapId::DiderGlacier},     {"duel", MapId::DuelArena},           {"volcano", std::nullopt},
      {"", std::nullopt},                 {" keep", std::nullopt},              {"VezuviroKeep", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(map_from_name(c.name), c.map) << c.name;
}

// A name typed for two arenas would choose whichever row comes first; a named arena missing from the
// hint would be one a refused name never mentions.
TEST(MapNames, EachTypedNameIsOneArenasAndTheHintGivesEveryArenasFirst) {
  std::set<std::string_view> typed, firsts;
  for (const ArenaTraits& row : kArenaTraits) {
    for (const std::string_view name : row.typed_names) {
      EXPECT_TRUE(typed.insert(name).second) << name << " is typed for two arenas";
      EXPECT_EQ(map_from_name(name), row.id) << name;
    }
    if (!row.typed_names.empty()) firsts.insert(row.typed_names.front());
  }
  std::set<std::string_view> hinted;
  std::string_view rest = kMapNamesHint;
  for (std::size_t bar = rest.find('|'); !rest.empty(); bar = rest.find('|')) {
    EXPECT_TRUE(hinted.insert(rest.substr(0, bar)).second) << rest.substr(0, bar) << " is hinted twice";
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  EXPECT_EQ(hinted, firsts);
}

}  // namespace
}  // namespace brindlemar::sim
