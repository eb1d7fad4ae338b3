// The arena catalogue: every definition builds, and its sites, pools and links agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "sim/map/arena_traits.hpp"
#include "sim/map/map_def.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

namespace brindlemar::sim {
namespace {

using namespace test;

// Built once: the larger arenas take a moment.
const MapDef& arena(MapId id) {
  static const std::vector<MapDef> all = [] {
    std::vector<MapDef> defs;
    for (MapId m : kMapIds) defs.push_back(map_def(m));
    return defs;
  }();
  return all[static_cast<std::size_t>(id)];
}

TEST(MapCatalogue, EveryArenaBuildsWithItsIdAndGrid) {
  const char* names[] = {"DemoArena",    "VezuviroKeep",    "VadarovoTemple", "RorivuzeziRuins",
                         "DiderGlacier", "VezuviroKeepLab", "DuelArena"};
  for (MapId id : kMapIds) {
    const MapDef& def = arena(id);
    EXPECT_EQ(def.id, id);
    EXPECT_EQ(map_id_name(id), names[static_cast<int>(id)]);
    EXPECT_EQ(def.grid.has_value(), id != MapId::DemoArena) << map_id_name(id);
    if (def.grid) {
      EXPECT_TRUE(def.grid->prepared()) << map_id_name(id);
    }
    // The channel maps are exactly the arenas with a capture network.
    EXPECT_EQ(def.pool_links.has_value(), is_channel_map(id)) << map_id_name(id);
  }
}

TEST(MapCatalogue, DemoArenaIsTheFlatArena) {
  const MapDef& def = arena(MapId::DemoArena);
  EXPECT_TRUE(def.pools.empty());
  for (const auto& points : def.team_points) EXPECT_TRUE(points.empty());
  for (std::size_t t = 0; t < 3; ++t) {
    EXPECT_NEAR(std::hypot(def.nodes[t].x, def.nodes[t].z), 20.0f, 1e-3f);
    EXPECT_NEAR(std::hypot(def.spawns[t].x, def.spawns[t].z), 24.0f, 1e-3f);
    EXPECT_EQ(def.nodes[t].y, 1.0f);
    EXPECT_EQ(def.spawns[t].y, 1.0f);
  }
}

TEST(MapCatalogue, SitesStandOneUnitAboveAWalkableFloor) {
  for (MapId id : kMapIds) {
    const MapDef& def = arena(id);
    if (!def.grid) continue;
    std::vector<Vec3> sites(def.nodes.begin(), def.nodes.end());
    sites.insert(sites.end(), def.spawns.begin(), def.spawns.end());
    for (const auto& points : def.team_points) sites.insert(sites.end(), points.begin(), points.end());
    for (const auto& pool : def.pools) sites.push_back(pool.position);
    for (const Vec3& s : sites) {
      const auto room = def.grid->clearance_at(s, 0.45f);
      ASSERT_TRUE(room) << map_id_name(id) << " " << s.x << "," << s.z;
      EXPECT_EQ(room->floor + 1.0f, s.y) << map_id_name(id) << " " << s.x << "," << s.z;
    }
  }
}

TEST(MapCatalogue, TeamPointsAndPoolIds) {
  struct Case {
    MapId id;
    std::size_t points_per_team;
    std::vector<int> pool_ids;
  };
  const Case cases[] = {
      {MapId::VezuviroKeep, 5, {0, 1, 2, 3, 5, 6, 7, 8, 9}},
      {MapId::VezuviroKeepLab, 0, {0, 1, 2, 3, 5, 6, 7, 8, 9}},
      {MapId::VadarovoTemple, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {MapId::RorivuzeziRuins, 5, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {MapId::DiderGlacier, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {MapId::DuelArena, 0, {}},
  };
  for (const auto& c : cases) {
    const MapDef& def = arena(c.id);
    for (const auto& points : def.team_points) EXPECT_EQ(points.size(), c.points_per_team) << map_id_name(c.id);
    std::vector<int> ids;
    for (const auto& p : def.pools) ids.push_back(p.id);
    EXPECT_EQ(ids, c.pool_ids) << map_id_name(c.id);
  }
}

TEST(MapCatalogue, PoolLinksAgreeWithThePools) {
  for (MapId id : kMapIds) {
    const MapDef& def = arena(id);
    if (!def.pool_links) continue;
    std::set<std::uint16_t> pool_ids;
    for (const auto& p : def.pools) pool_ids.insert(p.id);
    std::set<std::uint16_t> link_ids;
    for (const auto& l : def.pool_links->links) link_ids.insert(l.id);
    EXPECT_EQ(pool_ids, link_ids) << map_id_name(id);
    EXPECT_EQ(def.pool_links->links.size(), def.pools.size()) << map_id_name(id);

    auto neighbours_of = [&](std::uint16_t pool) {
      for (const auto& l : def.pool_links->links)
        if (l.id == pool) return l.neighbours;
      return std::array<std::uint16_t, 5>{};
    };
    std::set<std::uint16_t> anchors;
    for (const auto& l : def.pool_links->links) {
      for (std::uint16_t n : l.neighbours) {
        if (n == kNoPool) continue;
        if (n >= 100) {
          EXPECT_LE(n, 102) << map_id_name(id);
          anchors.insert(n);
          continue;
        }
        EXPECT_TRUE(pool_ids.contains(n)) << map_id_name(id) << " pool " << l.id << " -> " << n;
        const auto back = neighbours_of(n);
        EXPECT_NE(std::find(back.begin(), back.end(), l.id), back.end())
            << map_id_name(id) << " link " << l.id << " -> " << n << " is one-way";
      }
    }
    EXPECT_EQ(anchors, (std::set<std::uint16_t>{100, 101, 102})) << map_id_name(id);
    for (const auto& home : def.pool_links->home_pools) {
      EXPECT_NE(home[0], kNoPool) << map_id_name(id);
      for (std::uint16_t h : home)
        if (h != kNoPool) {
          EXPECT_TRUE(pool_ids.contains(h)) << map_id_name(id) << " home " << h;
        }
    }
  }
  EXPECT_EQ(arena(MapId::VezuviroKeep).pool_links, arena(MapId::VezuviroKeepLab).pool_links);
}

TEST(MapCatalogue, LiftsStandOnTheirListedTiles) {
  struct Case {
    MapId id;
    std::size_t lifts;
  };
  for (const auto& c : {Case{MapId::VadarovoTemple, 3}, Case{MapId::RorivuzeziRuins, 17}, Case{MapId::DiderGlacier, 9},
                        Case{MapId::VezuviroKeep, 0}}) {
    const auto tiles = arena(c.id).grid->tiles();
    EXPECT_EQ(std::count_if(tiles.begin(), tiles.end(), [](std::uint8_t f) { return (f & kTileLevitator) != 0; }),
              static_cast<std::ptrdiff_t>(c.lifts))
        << map_id_name(c.id);
  }
  EXPECT_TRUE(arena(MapId::VadarovoTemple).grid->in_levitator(Vec3{-107.0f, 0.0f, -23.0f}));  // tile (0, 42)
}

TEST(MapCatalogue, GridFramesOfTheLargeArenas) {
  struct Case {
    MapId id;
    int size;
    float origin;
  };
  const Case cases[] = {{MapId::VezuviroKeep, 95, -95.0f},    {MapId::VadarovoTemple, 109, -108.0f},
                        {MapId::RorivuzeziRuins, 120, -120.0f}, {MapId::DiderGlacier, 128, -128.0f},
                        {MapId::VezuviroKeepLab, 128, -128.0f}, {MapId::DuelArena, 20, -20.0f}};
  for (const auto& c : cases) {
    const TileGrid& g = *arena(c.id).grid;
    EXPECT_EQ(g.width(), c.size) << map_id_name(c.id);
    EXPECT_EQ(g.height(), c.size) << map_id_name(c.id);
    EXPECT_EQ(g.origin(), engine::Vec2(c.origin, c.origin)) << map_id_name(c.id);
  }
  const TileGrid& glacier = *arena(MapId::DiderGlacier).grid;
  EXPECT_FALSE(glacier.glacier_buttresses().empty());
  EXPECT_FALSE(glacier.glacier_diagonals().empty());
}

TEST(DuelArena, RowsPillarsAndSeats) {
  for (std::uint32_t r = 0; r < 20; ++r) {
    const std::string row = maps::duel::tile_rows(r);
    ASSERT_EQ(row.size(), 20u);
    std::vector<int> solid;
    for (int c = 0; c < 20; ++c)
      if (row[static_cast<std::size_t>(c)] == '#') solid.push_back(c);
    if (r == 0 || r == 19)
      EXPECT_EQ(row, std::string(20, '#'));
    else if (r == 6 || r == 13)
      EXPECT_EQ(solid, (std::vector<int>{0, 4, 5, 14, 15, 19}));
    else
      EXPECT_EQ(solid, (std::vector<int>{0, 19}));
  }
  const MapDef& duel = arena(MapId::DuelArena);
  // Pillars span x in [-12, -8] and [8, 12], z in [-8, -6] and [6, 8].
  for (float x : {-11.5f, -8.5f, 8.5f, 11.5f})
    for (float z : {-7.5f, -6.5f, 6.5f, 7.5f}) EXPECT_FALSE(duel.grid->clearance_at(Vec3{x, 1.0f, z}, 0.0f)) << x << "," << z;
  EXPECT_TRUE(duel.grid->clearance_at(Vec3{-7.5f, 1.0f, -7.5f}, 0.0f));
  EXPECT_EQ(duel.nodes, (std::array<Vec3, 3>{Vec3{0, 1, -13}, Vec3{0, 1, 13}, Vec3{0, 1, 0}}));
  EXPECT_EQ(duel.spawns, (std::array<Vec3, 3>{Vec3{0, 1, -17}, Vec3{0, 1, 17}, Vec3{5, 1, 0}}));
  EXPECT_TRUE(duel.pools.empty());
}

TEST(MapCatalogue, HeightRecordRunsExpandInOrder) {
  const HeightRecord r1{1, 2, 3}, r2{4, 5, 6}, r3{7, 8, 9};
  const HeightRun runs[] = {{3, r1}, {0, r2}, {2, r3}};
  EXPECT_EQ(height_records(runs), (std::vector<HeightRecord>{r1, r1, r1, r3, r3}));
  EXPECT_TRUE(height_records({}).empty());
}

TEST(MapCatalogueDeathTest, ASiteWithoutFloorStopsTheBuilder) {
  const std::array<SiteXZ, 3> on_floor{{{1, 1}, {3, 1}, {5, 1}}};
  const std::array<SiteXZ, 3> on_wall{{{1, 1}, {3, 3}, {5, 1}}};  // tile (1, 1) is '#'
  std::array<SiteXZ, 15> points;
  points.fill(SiteXZ{7, 7});
  const auto rows = open_rows(4, 4, {{1, 1}});
  EXPECT_EQ(grid_map(MapId::VadarovoTemple, grid_from(rows), on_floor, on_floor, points, {}).nodes[1], Vec3(3, 1, 1));
  EXPECT_DEATH((void)grid_map(MapId::VadarovoTemple, grid_from(rows), on_wall, on_floor, points, {}),
               "map site has a walkable footprint");
}

TEST(MapCatalogue, ACopyHoldsItsOwnLists) {
  const MapDef& original = arena(MapId::VadarovoTemple);
  MapDef copy = original;
  EXPECT_EQ(copy, original);
  EXPECT_TRUE(copy.grid->prepared());
  copy.pools.pop_back();
  copy.team_points[0].clear();
  copy.pool_links->links.clear();
  EXPECT_EQ(original.pools.size(), 9u);
  EXPECT_EQ(original.team_points[0].size(), 5u);
  EXPECT_EQ(original.pool_links->links.size(), 9u);
  EXPECT_NE(copy, original);
}

}  // namespace
}  // namespace brindlemar::sim
