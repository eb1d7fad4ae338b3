// The arena table: both readings of the channel-map rule at the edges of the tag range, for a byte that
// names no arena, and for an absent arena.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "sim/map/arena_traits.hpp"

namespace brindlemar::sim {
namespace {

TEST(ArenaTraits, ChannelMapsAreTagsOneToFiveAndUnnamedBytesSplitTheReadings) {
  struct Case {
    std::uint8_t tag;
    std::string_view name;
    bool channel_map;  // the rules, the camera, capture input, inactivity and the reviews
    bool or_unnamed;   // the HUD's ghost texts, the power sites, the Nexus floor plates
  };
  const Case cases[] = {
      {0, "DemoArena", false, false},      {1, "VezuviroKeep", true, true},
      {2, "VadarovoTemple", true, true},   {3, "RorivuzeziRuins", true, true},
      {4, "DiderGlacier", true, true},     {5, "VezuviroKeepLab", true, true},
      {6, "DuelArena", false, false},      {7, "MapId(?)", false, true},
      {255, "MapId(?)", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto id = static_cast<MapId>(c.tag);
    EXPECT_EQ(map_id_name(id), c.name);
    EXPECT_EQ(arena_traits(id) != nullptr, c.tag < 7);
    EXPECT_EQ(is_channel_map(id), c.channel_map);
    EXPECT_EQ(is_channel_map_or_unnamed(id), c.or_unnamed);
    MapDef def;
    def.id = id;
    EXPECT_EQ(is_channel_map(&def), c.channel_map);
  }
  EXPECT_FALSE(is_channel_map(static_cast<const MapDef*>(nullptr)));
}

}  // namespace
}  // namespace brindlemar::sim
