// The grid arenas play: every spawn reaches every node, pool and team point, every standing place
// can be reached and walked home from, lifts lift, and full rosters of three teams place at match
// start.
#include <gtest/gtest.h>

#include <sstream>

#include "sim/map/tests/arena_reach.hpp"

namespace brindlemar::sim {
namespace {

using test::built_arena;
using test::Reach;
using test::StepRule;

constexpr MapId kGridArenas[] = {MapId::VezuviroKeep, MapId::VadarovoTemple, MapId::RorivuzeziRuins,
                                 MapId::DiderGlacier, MapId::VezuviroKeepLab};

std::string where(Vec3 p) {
  std::ostringstream s;
  s << "(" << p.x << ", " << p.y << ", " << p.z << ")";
  return s.str();
}

struct Site {
  const char* what;
  Vec3 at;
};

std::vector<Site> sites_of(const MapDef& def) {
  std::vector<Site> out;
  for (const Vec3& p : def.spawns) out.push_back({"spawn", p});
  for (const Vec3& p : def.nodes) out.push_back({"node", p});
  for (const PoolSite& p : def.pools) out.push_back({"pool", p.position});
  for (const auto& points : def.team_points)
    for (const Vec3& p : points) out.push_back({"team point", p});
  return out;
}

class ArenaReach : public ::testing::TestWithParam<StepRule> {};

TEST_P(ArenaReach, SpawnsReachEverySiteAndEveryPlaceLeadsHome) {
  for (MapId id : kGridArenas) {
    const MapDef& def = built_arena(id);
    Reach reach(*def.grid, GetParam());
    std::vector<std::uint32_t> site_nodes;
    bool joined = true;
    for (const Site& s : sites_of(def)) {
      const auto n = reach.node_at(s.at);
      if (!n) ADD_FAILURE() << map_id_name(id) << ": " << s.what << " " << where(s.at) << " joins no standing place";
      joined = joined && n.has_value();
      site_nodes.push_back(n.value_or(0));
    }
    if (!joined) continue;
    std::vector<bool> from_any_spawn(reach.size(), false);
    for (std::size_t t = 0; t < 3; ++t) {
      const std::vector<bool> seen = reach.from(site_nodes[t]);
      const auto sites = sites_of(def);
      for (std::size_t i = 0; i < sites.size(); ++i)
        EXPECT_TRUE(seen[site_nodes[i]]) << map_id_name(id) << ": spawn " << t << " cannot reach " << sites[i].what
                                         << " " << where(sites[i].at);
      for (std::size_t n = 0; n < seen.size(); ++n) from_any_spawn[n] = from_any_spawn[n] || seen[n];
    }
    // No floor is out of everyone's reach (a closed pocket, a dead stair).
    int unreached = 0;
    for (std::uint32_t n = 0; n < reach.size(); ++n)
      if (!from_any_spawn[n] && ++unreached <= 5) ADD_FAILURE() << map_id_name(id) << ": nobody reaches " << where(reach.node(n));
    EXPECT_EQ(unreached, 0) << map_id_name(id);
    // A ghost must be able to walk home from wherever the living can go.
    for (std::size_t t = 0; t < 3; ++t) {
      const std::uint32_t node = site_nodes[3 + t];
      const std::vector<bool> home = reach.reaching(std::span(&node, 1));
      int trapped = 0;
      for (std::uint32_t n = 0; n < reach.size(); ++n) {
        if (!from_any_spawn[n] || home[n]) continue;
        if (++trapped <= 5) ADD_FAILURE() << map_id_name(id) << ": " << where(reach.node(n)) << " cannot reach node " << t;
      }
      EXPECT_EQ(trapped, 0) << map_id_name(id) << " node " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, ArenaReach, ::testing::Values(StepRule::Tiles, StepRule::Navigation),
                         [](const auto& info) { return info.param == StepRule::Tiles ? "Tiles" : "Navigation"; });

// Every lift can be walked to from the spawns and carries an actor up onto something higher.
TEST(ArenaReach, EveryLiftIsReachableAndLifts) {
  for (MapId id : kGridArenas) {
    const MapDef& def = built_arena(id);
    const TileGrid& g = *def.grid;
    Reach reach(g, StepRule::Navigation);
    const auto spawn = reach.node_at(def.spawns[0]);
    ASSERT_TRUE(spawn) << map_id_name(id);
    const std::vector<bool> seen = reach.from(*spawn);
    for (std::int32_t r = 0; r < g.height(); ++r)
      for (std::int32_t c = 0; c < g.width(); ++c) {
        if ((g.tiles()[static_cast<std::size_t>(r) * g.width() + static_cast<std::size_t>(c)] & kTileLevitator) == 0) continue;
        const auto here = reach.tile_nodes(c, r);
        ASSERT_FALSE(here.empty()) << map_id_name(id) << " lift " << c << "," << r;
        const Vec3 from = reach.node(here.front());
        EXPECT_TRUE(seen[here.front()]) << map_id_name(id) << " lift " << c << "," << r << " cannot be reached";
        bool lifts = false;
        for (auto [dc, dr] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
          for (std::uint32_t m : reach.tile_nodes(c + dc, r + dr)) {
            const auto exit = g.lift_exit(from, reach.node(m));
            lifts = lifts || (exit && exit->y > from.y + 1.1875f);
          }
        EXPECT_TRUE(lifts) << map_id_name(id) << " lift " << c << "," << r << " lifts onto nothing higher";
      }
  }
}

TEST(ArenaRosters, FullRostersOfThreeTeamsPlaceOnEveryArena) {
  for (MapId id : kGridArenas)
    for (std::size_t local = 0; local < 3; ++local) {
      const auto placed = test::place_rosters(built_arena(id), local, 8);
      EXPECT_TRUE(placed && placed->size() == 24) << map_id_name(id) << " with local team " << local;
    }
}

}  // namespace
}  // namespace brindlemar::sim
