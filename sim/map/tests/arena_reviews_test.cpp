// Geometry that presentation and the review runs take for granted on the shipped arenas: wall
// torches, lift props on their lift tiles, liquid overlays on floor, the Temple's healer-sight
// room, the glacier corridor review's start poses, and room to stand at nodes and pools.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "sim/map/tests/arena_reach.hpp"

namespace brindlemar::sim {
namespace {

using test::built_arena;

constexpr MapId kGridArenas[] = {MapId::VezuviroKeep, MapId::VadarovoTemple, MapId::RorivuzeziRuins,
                                 MapId::DiderGlacier, MapId::VezuviroKeepLab};

struct Tile {
  std::int32_t col, row;
  friend auto operator<=>(const Tile&, const Tile&) = default;
};

Tile tile_under(const TileGrid& g, float x, float z) {
  return {static_cast<std::int32_t>(std::floor((x - g.origin().x) * 0.5f)),
          static_cast<std::int32_t>(std::floor((z - g.origin().y) * 0.5f))};
}

// Where match set-up stands a torch for a site: the passable tile nearest to it within four
// tiles, pushed 0.65 towards its first blocked side neighbour (or nothing).
struct Torch {
  Tile tile;
  float x, z;
  bool against_wall;
};

std::optional<Torch> place_torch(const TileGrid& g, float x, float z) {
  const Tile site = tile_under(g, x, z);
  if (site.col < 0 || site.row < 0 || site.col >= g.width() || site.row >= g.height()) return std::nullopt;
  std::optional<Tile> best;
  float best_d = 0.0f;
  for (int dr = -4; dr <= 4; ++dr)
    for (int dc = -4; dc <= 4; ++dc) {
      const Tile t{site.col + dc, site.row + dr};
      if (!g.passable(t.col, t.row)) continue;
      const Vec3 c = g.tile_center(t.col, t.row);
      const float d = (c.x - x) * (c.x - x) + (c.z - z) * (c.z - z);
      if (!best || d < best_d) best = t, best_d = d;
    }
  if (!best) return std::nullopt;
  const Vec3 c = g.tile_center(best->col, best->row);
  const std::pair<Tile, Vec3> pushes[] = {{{1, 0}, {0.65f, 0, 0}}, {{-1, 0}, {-0.65f, 0, 0}}, {{0, 1}, {0, 0, 0.65f}},
                                          {{0, -1}, {0, 0, -0.65f}}};
  for (const auto& [d, push] : pushes)
    if (!g.passable(best->col + d.col, best->row + d.row)) return Torch{*best, c.x + push.x, c.z + push.z, true};
  return Torch{*best, c.x, c.z, false};
}

TEST(ArenaReviews, KeepTorchesStandAgainstWallsOnFloor) {
  const float sites[][2] = {{-70, 0},  {-70, 30}, {-44, 8}, {-28, -36}, {-10, -16}, {12, -16}, {-4, -52},
                            {20, -52}, {8, 18},   {56, 8},  {72, 0},    {72, 30},   {-40, 52}, {50, 52}};
  for (const auto& [id, shift] : {std::pair{MapId::VezuviroKeep, 0.0f}, std::pair{MapId::VezuviroKeepLab, -13.0f}}) {
    const MapDef& def = built_arena(id);
    for (const auto& s : sites) {
      const auto torch = place_torch(*def.grid, s[0] + shift, s[1] + shift);
      ASSERT_TRUE(torch) << map_id_name(id) << " torch site " << s[0] << "," << s[1];
      EXPECT_TRUE(torch->against_wall) << map_id_name(id) << " torch site " << s[0] << "," << s[1];
      const Vec3 c = def.grid->tile_center(torch->tile.col, torch->tile.row);
      EXPECT_FALSE(def.grid->raw_surfaces_at(c.x, c.z).empty()) << map_id_name(id) << " torch site " << s[0];
      for (const Vec3& n : def.nodes)
        EXPECT_GT((torch->x - n.x) * (torch->x - n.x) + (torch->z - n.z) * (torch->z - n.z), 1.0f)
            << map_id_name(id) << " torch site " << s[0] << "," << s[1] << " is dropped beside a node";
    }
  }
  // The other arenas light their pools and nodes; each site needs open floor near it.
  for (MapId id : {MapId::VadarovoTemple, MapId::RorivuzeziRuins, MapId::DiderGlacier}) {
    const MapDef& def = built_arena(id);
    for (const PoolSite& p : def.pools) EXPECT_TRUE(place_torch(*def.grid, p.position.x, p.position.z)) << map_id_name(id);
    for (const Vec3& n : def.nodes) EXPECT_TRUE(place_torch(*def.grid, n.x, n.z)) << map_id_name(id);
  }
}

struct Prop {
  float x, y, z;
};

const std::vector<Prop>& lift_props(MapId id) {
  static const std::vector<Prop> temple{{-107, 0, -23}, {109, 0, -23}, {3, 0, 97}};
  static const std::vector<Prop> ruins{{-59, 2, -3}, {-71, 2, 39}, {-9, -4, 13}, {3, -4, 13},  {-3, 0, -25},
                                       {55, 2, 15},  {-20, 5, 41}, {30, 5, 25}, {-20, 2, 5}, {14, 2, 5},
                                       {-115, 0, 13}, {115, 0, 19}, {-3, 0, -107}};
  static const std::vector<Prop> glacier{{-53, 5, -51}, {-35, 0, -61}, {-33, 0, -47}, {-7, 0, -61}, {-3, 0, -53},
                                         {21, 0, -63},  {33, 5, -39},  {-15, 0, -31}, {13, 5, 15}};
  return id == MapId::VadarovoTemple ? temple : id == MapId::RorivuzeziRuins ? ruins : glacier;
}

// An avatar can stand at the point: inside open terrain, on a full footprint, one unit up,
// with two units of room.
::testing::AssertionResult supported(const TileGrid& g, Vec3 p) {
  const auto s = g.surface_at(p);
  if (!s || p.y < s->floor || p.y > s->top) return ::testing::AssertionFailure() << "inside solid terrain";
  const auto c = g.clearance_at(p, 0.45f);
  if (!c) return ::testing::AssertionFailure() << "no full footprint";
  if (c->top - c->floor < 2.0f || std::fabs(p.y - c->floor - 1.0f) > 0.0001f)
    return ::testing::AssertionFailure() << "floor " << c->floor << ", top " << c->top;
  return ::testing::AssertionSuccess();
}

TEST(ArenaReviews, LiftPropsStandOnTheirLiftTiles) {
  for (MapId id : {MapId::VadarovoTemple, MapId::RorivuzeziRuins, MapId::DiderGlacier}) {
    const TileGrid& g = *built_arena(id).grid;
    std::set<Tile> lifts, matched;
    for (int r = 0; r < g.height(); ++r)
      for (int k = 0; k < g.width(); ++k)
        if (g.tiles()[static_cast<std::size_t>(r) * g.width() + static_cast<std::size_t>(k)] & kTileLevitator)
          lifts.insert({k, r});
    for (const Prop& p : lift_props(id)) {
      EXPECT_TRUE(lifts.contains(tile_under(g, p.x, p.z))) << map_id_name(id) << " prop " << p.x << "," << p.z;
      for (const Tile& t : lifts) {
        const Vec3 c = g.tile_center(t.col, t.row);
        if (std::fabs(c.x - p.x) <= 1.001f && std::fabs(c.z - p.z) <= 1.001f) matched.insert(t);
      }
    }
    EXPECT_EQ(matched, lifts) << map_id_name(id) << ": every lift tile has its prop";
  }
  // The terrain review's dressing check stands each Temple and Ruins prop on its floor.
  for (MapId id : {MapId::VadarovoTemple, MapId::RorivuzeziRuins})
    for (const Prop& p : lift_props(id))
      EXPECT_TRUE(supported(*built_arena(id).grid, Vec3{p.x, p.y + 1.0f, p.z})) << map_id_name(id) << " prop " << p.x;
}

TEST(ArenaReviews, MarkedTilesHaveFloorAtTheirCentres) {
  for (MapId id : {MapId::VezuviroKeep, MapId::RorivuzeziRuins}) {
    const TileGrid& g = *built_arena(id).grid;
    int marked = 0;
    for (int r = 0; r < g.height(); ++r)
      for (int k = 0; k < g.width(); ++k) {
        if ((g.tiles()[static_cast<std::size_t>(r) * g.width() + static_cast<std::size_t>(k)] &
             (kTileMarkTilde | kTileMarkBang)) == 0)
          continue;
        ++marked;
        EXPECT_TRUE(g.surface_at(g.tile_center(k, r))) << map_id_name(id) << " tile " << k << "," << r;
      }
    EXPECT_GT(marked, 0) << map_id_name(id);
  }
}

TEST(ArenaReviews, TempleHealerSightRoom) {
  const TileGrid& g = *built_arena(MapId::VadarovoTemple).grid;
  auto stand = [&](float x, float z) -> std::optional<Vec3> {
    const auto c = g.clearance_at(Vec3{x, 0.0f, z}, 0.45f);
    if (!c || !std::isfinite(c->floor) || c->top - c->floor < 2.0f) return std::nullopt;
    return Vec3{x, c->floor + 1.0f, z};
  };
  ASSERT_TRUE(stand(3.0f, 86.0f));
  const auto target = stand(7.8f, 86.0f);
  ASSERT_TRUE(target);
  for (int i = 0; i <= 16; ++i) {
    const auto sample = stand(7.8f, 85.35f + static_cast<float>(i) * 1.3f * 0.0625f);
    ASSERT_TRUE(sample) << "sample " << i;
    EXPECT_NEAR(sample->y, target->y, 0.001f) << "sample " << i;
    EXPECT_TRUE(g.walk_edge(*target, *sample) && g.walk_edge(*sample, *target)) << "sample " << i;
  }
}

TEST(ArenaReviews, GlacierCorridorStartPoses) {
  const TileGrid& g = *built_arena(MapId::DiderGlacier).grid;
  constexpr float pi = std::numbers::pi_v<float>;
  enum Faces { Along, Aperture, Buttress, Diagonal };
  struct Pose {
    const char* name;
    float yaw;
    Vec3 at;
    Faces faces;
    int kind;  // the diagonal kind faced, 9 to 12
  };
  const Pose poses[] = {
      {"West", -pi / 2, {55, 4, -85}, Along, 0},
      {"East", pi / 2, {71, 11, -85}, Along, 0},
      {"WestAperture", pi, {61, 6.6875f, -83.25f}, Aperture, 0},
      {"EastAperture", pi, {67, 9.6875f, -83.25f}, Aperture, 0},
      {"Buttress", 0, {79, 14, -66}, Buttress, 0},
      {"ButtressPair", 0, {-92, 14, -75}, Buttress, 0},
      {"ButtressLayered", 0, {-81, 5.1875f, -6}, Buttress, 0},
      {"ButtressRotated", 0, {-50.75f, 14, -33}, Buttress, 0},
      {"Diagonal", 0, {-89, 14, -77}, Diagonal, 9},
      {"Diagonal9", pi / 4, {-88.5f, 14, -78.5f}, Diagonal, 9},
      {"Diagonal10", -pi / 4, {-95.5f, 14, -78.5f}, Diagonal, 10},
      {"Diagonal11", -3 * pi / 4, {-87.5f, 14, -73.5f}, Diagonal, 11},
      {"Diagonal12", 3 * pi / 4, {-98.5f, 14, -73.5f}, Diagonal, 12},
  };
  static constexpr std::uint8_t kTurnsOfKind[4] = {0, 3, 2, 1};
  for (const Pose& p : poses) {
    EXPECT_TRUE(supported(g, p.at)) << p.name;
    EXPECT_FALSE(g.analytic_overlap(p.at, 0.45f, 1.0f)) << p.name;
    const float fx = -std::sin(p.yaw), fz = -std::cos(p.yaw);
    // The feature the pose looks at: a solid's centre ahead of it, within a tile to either side.
    auto ahead = [&](Vec3 o, float reach) {
      const float along = (o.x - p.at.x) * fx + (o.z - p.at.z) * fz;
      const float across = std::fabs((o.x - p.at.x) * fz - (o.z - p.at.z) * fx);
      return along > 0.0f && along <= reach && across <= 1.5f;
    };
    switch (p.faces) {
      case Along: {
        const Vec3 end{p.at.x + fx * 16.0f, 0.0f, p.at.z + fz * 16.0f};
        const auto room = g.clearance_at(Vec3{end.x, p.at.y, end.z}, 0.45f);
        ASSERT_TRUE(room) << p.name;
        EXPECT_TRUE(g.walk_edge(p.at, Vec3{end.x, room->floor + 1.0f, end.z})) << p.name << " walks its corridor";
        break;
      }
      case Aperture: {
        // An opening bounded above, through the wall in front.
        bool opening = false;
        for (const Surface& s : g.column_intervals(Vec3{p.at.x + fx * 1.5f, p.at.y, p.at.z + fz * 1.5f}))
          opening = opening || (s.floor < p.at.y + 2.0f && s.top > p.at.y + 0.5f && std::isfinite(s.top));
        EXPECT_TRUE(opening) << p.name;
        break;
      }
      case Buttress: {
        bool seen = false;
        // Ahead of the pose, or under it when the pose stands beside its rib.
        for (const auto& b : g.glacier_buttresses())
          seen = seen || ahead(b.shape.origin, 3.5f) ||
                 (std::fabs(b.shape.origin.x - p.at.x) < 1.0f && std::fabs(b.shape.origin.z - p.at.z) < 1.0f);
        EXPECT_TRUE(seen) << p.name;
        break;
      }
      case Diagonal: {
        bool seen = false;
        for (const auto& d : g.glacier_diagonals())
          seen = seen || (ahead(d.shape.origin, 2.5f) && d.quarter_turns == kTurnsOfKind[p.kind - 9]);
        EXPECT_TRUE(seen) << p.name;
        break;
      }
    }
  }
  // The rotated pose is the standing centre the navigation graph finds beside its buttress.
  EXPECT_EQ(test::standing_centre(g, Vec3{-51.0f, 14.0f, -33.0f}), (std::optional<Vec3>{Vec3{-50.75f, 14.0f, -33.0f}}));
}

TEST(ArenaReviews, RoomAtNodesAndPools) {
  for (MapId id : kGridArenas) {
    const MapDef& def = built_arena(id);
    const TileGrid& g = *def.grid;
    for (std::size_t t = 0; t < 3; ++t) {
      const Vec3 n = def.nodes[t];
      // The nexus review stands an enemy on the node.
      const auto room = g.clearance_at(n, 0.45f);
      ASSERT_TRUE(room) << map_id_name(id) << " node " << t;
      EXPECT_TRUE(std::isfinite(room->floor) && room->top - room->floor >= 2.0f) << map_id_name(id) << " node " << t;
      // The ghost review walks a ghost into the node's zone from 3.75 units out.
      bool approach = false;
      for (const auto& [dx, dz] : {std::pair{0.0f, -1.0f}, std::pair{-1.0f, 0.0f}, std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}}) {
        const auto outer = g.clearance_at(Vec3{n.x + 3.75f * dx, n.y, n.z + 3.75f * dz}, 0.45f);
        const auto inner = g.clearance_at(Vec3{n.x + 2.5f * dx, n.y, n.z + 2.5f * dz}, 0.45f);
        if (!outer || !inner || outer->top - outer->floor < 2.0f || inner->top - inner->floor < 2.0f) continue;
        approach = approach || g.walk_edge(Vec3{n.x + 3.75f * dx, outer->floor + 1.0f, n.z + 3.75f * dz},
                                           Vec3{n.x + 2.5f * dx, inner->floor + 1.0f, n.z + 2.5f * dz});
      }
      EXPECT_TRUE(approach) << map_id_name(id) << " node " << t << " has no walk into its zone";
    }
    // The pool review stands the player 0.8 units from the pool.
    for (const PoolSite& p : def.pools)
      EXPECT_TRUE(supported(g, Vec3{p.position.x, p.position.y, p.position.z + 0.8f})) << map_id_name(id) << " pool " << int{p.id};
  }
}

}  // namespace
}  // namespace brindlemar::sim
