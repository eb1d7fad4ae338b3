// The arena names players type, shared by the game and the local game server.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brindlemar::sim
