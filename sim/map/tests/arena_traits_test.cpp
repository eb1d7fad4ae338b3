// The arena table: both readings of the channel-map rule and the duel arena at the edges of the tag
// range, for a byte that names no arena, and for an absent arena.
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
    bool or_unnamed;   // the HUD's ghost texts
    bool duel;
  };
  const Case cases[] = {
      {0, "DemoArena", false, false, false},      {1, "VezuviroKeep", true, true, false},
      {2, "VadarovoTemple", true, true, false},   {3, "RorivuzeziRuins", true, true, false},
      {4, "DiderGlacier", true, true, false},     {5, "VezuviroKeepLab", true, true, false},
      {6, "DuelArena", false, false, true},       {7, "MapId(?)", false, true, false},
      {255, "MapId(?)", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto id = static_cast<MapId>(c.tag);
    EXPECT_EQ(map_id_name(id), c.name);
    EXPECT_EQ(arena_traits(id) != nullptr, c.tag < 7);
    EXPECT_EQ(is_channel_map(id), c.channel_map);
    EXPECT_EQ(is_channel_map_or_unnamed(id), c.or_unnamed);
    EXPECT_EQ(is_duel_arena(id), c.duel);
    MapDef def;
    def.id = id;
    EXPECT_EQ(is_channel_map(&def), c.channel_map);
  }
  EXPECT_FALSE(is_channel_map(static_cast<const MapDef*>(nullptr)));
}

}  // namespace
}  // namespace brindlemar::sim
