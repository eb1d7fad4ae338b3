/*
 * Turns a tile grid into standing nodes and directed links between side-neighbour tiles, then
 * answers route questions over them. A point is first moved to a passable tile and matched to a
 * node by exact position, so nodes and snapped points must both come from standing_centre. Links
 * come whole from a shared terrain when the grid holds one; otherwise they are worked out per node
 * on first use and kept in the graph. Both route functions write to that graph, so one graph
 * cannot serve two searches at once.
 */
#include "sim/nav.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "core/num.hpp"

namespace brindlemar::sim {
namespace {

// The radius and half height repeat the standing body of movement.hpp (0.45 and 2.0 / 2), so a
// change there has to be made here too, or routes would be planned for another body size.
constexpr float kActorRadius = 0.45f;
constexpr float kActorHalfHeight = 1.0f;
constexpr float kStandRoom = 2.0f;
constexpr float kFloorTolerance = 0.00001f;
constexpr int kPassableRings = 6;

std::size_t tile_count(const TileGrid& grid) { return std::size_t{grid.width()} * grid.height(); }

// Takes 64-bit values so that nearest_passable can test a ring offset before narrowing it to 32
// bits.
bool inside(const TileGrid& grid, std::int64_t col, std::int64_t row) {
  return col >= 0 && row >= 0 && col < grid.width() && row < grid.height();
}

// The tile under a point, when it lies inside the grid.
std::optional<TileCell> tile_under(const TileGrid& grid, Vec3 p) {
  // Tiles are 2 units wide, hence the 0.5: with the origin at 0, x = 5 gives 2.5 and column 2.
  // Flooring sends x = -0.5 to column -1, outside the grid, where truncation would give column 0.
  const float col = std::floor((p.x - grid.origin().x) * 0.5f);
  const float row = std::floor((p.z - grid.origin().y) * 0.5f);
  // NaN fails every comparison, so it lands outside.
  if (!(col >= 0.0f && row >= 0.0f && col < static_cast<float>(grid.width()) &&
        row < static_cast<float>(grid.height())))
    return std::nullopt;
  return TileCell{core::sat_cast<std::int32_t>(col), core::sat_cast<std::int32_t>(row)};
}

// Row-major, the order in which find_nodes visits tiles, so the result indexes tile_starts: (3, 2)
// on a grid 10 wide is 2 * 10 + 3 = 23. The tile must lie inside the grid.
std::size_t tile_index(const TileGrid& grid, TileCell t) {
  return static_cast<std::size_t>(t[1]) * grid.width() + static_cast<std::size_t>(t[0]);
}

// The standing centre at q (same x and z, y = its floor + 1) when q has room and a stable floor and
// the column at `column` still gives `surface` at that height.
std::optional<Vec3> settle(const TileGrid& grid, Vec3 q, Vec3 column, Surface surface) {
  const auto room = grid.clearance_at(q, kActorRadius);
  if (!room || !(room->top - room->floor >= kStandRoom)) return std::nullopt;
  const float floor = room->floor;
  if (grid.surface_at(Vec3{column.x, floor + 1.0f, column.z}) != surface) return std::nullopt;
  const Vec3 centre{q.x, floor + 1.0f, q.z};
  // The first query was made at q's own height, so it is repeated from the centre about to be
  // returned. If the floor shifts by more than the tolerance or the room falls below 2, the spot
  // is refused.
  const auto again = grid.clearance_at(centre, kActorRadius);
  if (!again || !(std::fabs(again->floor - floor) <= kFloorTolerance) || !(again->top - again->floor >= kStandRoom))
    return std::nullopt;
  return centre;
}

// Facing of a buttress by its quarter turns: +z, +x, -z, -x.
Vec3 buttress_facing(std::uint8_t quarter_turns) {
  switch (quarter_turns & 3) {
    case 0: return {0.0f, 0.0f, 1.0f};
    case 1: return {1.0f, 0.0f, 0.0f};
    case 2: return {0.0f, 0.0f, -1.0f};
    default: return {-1.0f, 0.0f, 0.0f};
  }
}

// Tile t owns the nodes from tile_starts[t] up to, but not including, tile_starts[t + 1]; a tile
// without nodes has two equal entries. The vectors must come in empty.
void find_nodes(const TileGrid& grid, std::vector<Vec3>& nodes, std::vector<std::uint32_t>& tile_starts,
                std::vector<TileCell>& node_tiles) {
  tile_starts.reserve(tile_count(grid) + 1);
  for (std::int32_t row = 0; row < grid.height(); ++row) {
    for (std::int32_t col = 0; col < grid.width(); ++col) {
      // Pushed before the passable check because a closed tile needs its entry as well; without it
      // the index of every later tile would shift.
      tile_starts.push_back(static_cast<std::uint32_t>(nodes.size()));
      if (!grid.passable(col, row)) continue;  // a closed tile has no column to stand in
      const TileStanding standing = grid.tile_centers(col, row);
      for (const Surface& s : standing.intervals) {
        if (!(s.top - s.floor >= kStandRoom)) continue;
        const Vec3 candidate{standing.position.x, s.floor + 1.0f, standing.position.z};
        if (const auto centre = standing_centre(grid, candidate)) {
          nodes.push_back(*centre);
          node_tiles.push_back(TileCell{col, row});
        }
      }
    }
  }
  // Closes the last tile's range, since readers look at tile_starts[t + 1].
  tile_starts.push_back(static_cast<std::uint32_t>(nodes.size()));
}

std::uint32_t tile_steps(TileCell a, TileCell b) {
  return static_cast<std::uint32_t>(std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]));
}

// The node of `tile` that stands where a snap of the tile centre at height y lands, if any.
std::optional<std::uint32_t> node_at(const TileGrid& grid, const NavGraph& graph, TileCell tile, float y) {
  // Starts from the tile's centre, so only the height y chooses between floors.
  Vec3 probe = grid.tile_center(tile[0], tile[1]);
  probe.y = y;
  const auto snapped = snap_to_passable(grid, probe);
  if (!snapped) return std::nullopt;
  const std::size_t t = tile_index(grid, tile);
  // Exact comparison works because find_nodes and snap_to_passable hand the same candidate, tile
  // centre at floor + 1, to standing_centre. Forming it differently in one of them would make this
  // lookup fail.
  for (std::uint32_t i = graph.tile_starts[t]; i < graph.tile_starts[t + 1]; ++i)
    if (graph.nodes[i] == *snapped) return i;
  return std::nullopt;
}

bool leg_clear(std::span<const WallShape> walls, Vec3 from, Vec3 to) {
  return walls.empty() || WallGeometry::actor_edge_clear(walls, from, to);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Nodes and edges

std::optional<Vec3> standing_centre(const TileGrid& grid, Vec3 p) {
  const auto surface = grid.surface_at(p);
  if (!surface) return std::nullopt;
  if (auto centre = settle(grid, p, p, *surface)) return centre;

  // A buttress standing on this very spot: step off it along its facing.
  const auto room = grid.clearance_at(p, kActorRadius);
  if (!room) return std::nullopt;
  for (const PlacedGlacierButtress& b : grid.glacier_buttresses()) {
    // Compares x and z exactly, so only a buttress at the candidate's own column counts; the first
    // such one settles the answer.
    if (b.shape.origin.x != p.x || b.shape.origin.z != p.z) continue;
    if (!b.overlaps_box(Vec3{p.x, room->floor + 1.0f, p.z}, kActorRadius, kActorHalfHeight)) return std::nullopt;
    const Vec3 facing = buttress_facing(b.quarter_turns);
    // The longer step is tried first. The surface is still checked at p's column, so stepping
    // aside cannot put the centre on another floor level.
    for (float push : {0.25f, 0.125f}) {
      const Vec3 q{p.x + facing.x * push, p.y, p.z + facing.z * push};
      if (auto centre = settle(grid, q, p, *surface)) return centre;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Links are tested from n outwards only; the way back is tested when the other node's links are
// built, so a link may exist in one direction alone. All nodes must be known beforehand, because
// the neighbours at +x and +z come later in node order.
std::vector<NavEdge> node_edges(const TileGrid& grid, std::span<const Vec3> nodes,
                                std::span<const std::uint32_t> tile_starts, std::span<const TileCell> node_tiles,
                                std::uint32_t n) {
  std::vector<NavEdge> out;
  const auto [col, row] = node_tiles[n];
  const TileCell neighbours[] = {{col + 1, row}, {col - 1, row}, {col, row + 1}, {col, row - 1}};
  for (const TileCell& t : neighbours) {
    if (!grid.passable(t[0], t[1])) continue;  // also false outside the grid
    const std::size_t tile = tile_index(grid, t);
    for (std::uint32_t m = tile_starts[tile]; m < tile_starts[tile + 1]; ++m) {
      // The lift is asked about first, so a pair that could be both walked and ridden is stored as
      // a ride with its exit.
      if (auto exit = grid.lift_exit(nodes[n], nodes[m])) {
        out.push_back(NavEdge{m, exit});
      } else if (grid.walk_edge(nodes[n], nodes[m])) {
        out.push_back(NavEdge{m, std::nullopt});
      }
    }
  }
  return out;
}

NavGraph::NavGraph(const TileGrid& grid) {
  // With a shared terrain the nodes are copied, but the links stay in the terrain and this graph's
  // own edges vector is left empty. Searches must therefore check terrain before they index edges.
  if (auto shared = grid.shared_nav_terrain()) {
    nodes = shared->nodes;
    tile_starts = shared->tile_starts;
    node_tiles = shared->node_tiles;
    terrain = std::move(shared);
  } else {
    find_nodes(grid, nodes, tile_starts, node_tiles);
    edges.resize(nodes.size());
  }
  cost.assign(nodes.size(), kNoCost);
  parent.assign(nodes.size(), kNoParent);
  // Zero means unseen, because the first search raises stamp to 1.
  seen.assign(nodes.size(), 0);
}

// ---------------------------------------------------------------------------------------------
// Tiles and snapping

std::optional<TileCell> nearest_passable(const TileGrid& grid, std::int32_t col, std::int32_t row) {
  if (grid.passable(col, row)) return TileCell{col, row};
  // Ring k is the square outline k tiles out, and the first ring holding a passable tile ends the
  // search. Six rings cover a block of 13 by 13 tiles.
  for (int k = 1; k <= kPassableRings; ++k) {
    std::optional<TileCell> best;
    int best_d2 = 0;
    for (int i = -k; i <= k; ++i) {
      for (int j = -k; j <= k; ++j) {
        if (std::abs(i) != k && std::abs(j) != k) continue;  // inside the ring
        const std::int64_t c = std::int64_t{col} + j;
        const std::int64_t r = std::int64_t{row} + i;
        if (!inside(grid, c, r) || !grid.passable(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)))
          continue;
        const int d2 = i * i + j * j;
        // Within a ring the squared distance decides: at k = 1 a side tile (1) beats a corner (2).
        // Equal distances keep the first one scanned, which has the lowest row, then the lowest
        // column.
        if (!best || d2 < best_d2) {
          best = TileCell{static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)};
          best_d2 = d2;
        }
      }
    }
    if (best) return best;
  }
  return std::nullopt;
}

std::optional<Vec3> snap_to_passable(const TileGrid& grid, Vec3 p) {
  const auto under = tile_under(grid, p);
  if (!under) return std::nullopt;
  const auto tile = nearest_passable(grid, (*under)[0], (*under)[1]);
  if (!tile) return std::nullopt;
  const TileStanding standing = grid.tile_centers((*tile)[0], (*tile)[1]);
  const Vec3 at = standing.position;
  // The surface is read at the tile's centre with the point's height, so the point's x and z
  // choose the tile and nothing more.
  const auto surface = grid.surface_at(Vec3{at.x, p.y, at.z});
  if (!surface) return std::nullopt;
  for (const Surface& s : standing.intervals) {
    if (!(s.top - s.floor >= kStandRoom)) continue;
    const auto centre = standing_centre(grid, Vec3{at.x, s.floor + 1.0f, at.z});
    if (centre && grid.surface_at(Vec3{at.x, centre->y, at.z}) == surface) return centre;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Search

std::optional<std::vector<Vec3>> find_path_with_graph(const TileGrid& grid, NavGraph& graph, Vec3 from, Vec3 to,
                                                      std::span<const WallShape> walls) {
  const auto from_under = tile_under(grid, from);
  const auto to_under = tile_under(grid, to);
  if (!from_under || !to_under) return std::nullopt;
  const auto from_tile = nearest_passable(grid, (*from_under)[0], (*from_under)[1]);
  const auto to_tile = nearest_passable(grid, (*to_under)[0], (*to_under)[1]);
  if (!from_tile || !to_tile) return std::nullopt;
  const auto start = node_at(grid, graph, *from_tile, from.y);
  const auto goal = node_at(grid, graph, *to_tile, to.y);
  if (!start || !goal) return std::nullopt;

  // Both ends share a node, so there is no link to follow and the exact points are tested against
  // each other. An empty route means success with no points to visit, unlike nullopt; inside a
  // levitator the route is the target point itself.
  if (*start == *goal) {
    const bool lift = grid.in_levitator(from);
    const bool walkable = lift ? grid.analytic_motion_clear(from, to, kActorRadius, kActorHalfHeight)
                               : grid.walk_edge(from, to);
    if (!walkable || !leg_clear(walls, from, to)) return std::nullopt;
    if (lift) return std::vector<Vec3>{to};
    return std::vector<Vec3>{};
  }

  // Raising the stamp makes earlier marks stale without clearing the arrays. At the 32-bit limit
  // the marks are wiped and counting restarts at 1, since a wrapped stamp could match an old mark
  // and revive its cost.
  if (graph.stamp == std::numeric_limits<std::uint32_t>::max()) {
    std::fill(graph.seen.begin(), graph.seen.end(), 0u);
    graph.stamp = 1;
  } else {
    ++graph.stamp;
  }
  const std::uint32_t stamp = graph.stamp;
  graph.open.clear();
  const TileCell goal_tile = graph.node_tiles[*goal];
  // Each link costs 1 and joins side neighbours, so this distance never exceeds the true cost and
  // changes by 1 per link. That is why the goal can be accepted as soon as it is popped. From (2,
  // 3) to (5, 1) it is 3 + 2 = 5.
  auto h = [&](std::uint32_t n) { return tile_steps(graph.node_tiles[n], goal_tile); };
  auto push = [&](std::uint32_t f, std::uint32_t n) {
    graph.open.push_back(OpenEntry{f, graph.node_tiles[n][0], graph.node_tiles[n][1], n});
    std::push_heap(graph.open.begin(), graph.open.end(), std::greater<>{});
  };
  graph.seen[*start] = stamp;
  graph.cost[*start] = 0;
  graph.parent[*start] = NavGraph::kNoParent;
  push(h(*start), *start);

  while (!graph.open.empty()) {
    std::pop_heap(graph.open.begin(), graph.open.end(), std::greater<>{});
    const OpenEntry entry = graph.open.back();
    graph.open.pop_back();
    const std::uint32_t n = entry.node;
    if (graph.cost[n] + h(n) < entry.f) continue;  // a cheaper way here was found after the push

    if (n == *goal) {
      std::vector<std::uint32_t> chain;
      for (std::uint32_t m = n; m != NavGraph::kNoParent; m = graph.parent[m]) chain.push_back(m);
      std::reverse(chain.begin(), chain.end());
      std::vector<Vec3> route;
      // Starts at 1 to leave out the start node. Parents record nodes only, so lift exits are
      // asked for again: a chain A, B, C with a ride from B to C gives B, exit, C.
      for (std::size_t i = 1; i < chain.size(); ++i) {
        const Vec3 a = graph.nodes[chain[i - 1]];
        const Vec3 b = graph.nodes[chain[i]];
        if (auto exit = grid.lift_exit(a, b)) route.push_back(*exit);
        route.push_back(b);
      }
      return route;
    }

    const std::vector<NavEdge>* edges = nullptr;
    if (graph.terrain) {
      edges = &graph.terrain->edges[n];
    } else {
      auto& slot = graph.edges[n];
      // Walls play no part in these links, so they stay valid for later searches whatever walls
      // stand then.
      if (!slot) slot = node_edges(grid, graph.nodes, graph.tile_starts, graph.node_tiles, n);
      edges = &*slot;
    }
    const Vec3 here = graph.nodes[n];
    for (const NavEdge& e : *edges) {
      const Vec3 there = graph.nodes[e.target];
      const bool clear = e.lift_exit ? leg_clear(walls, here, *e.lift_exit) && leg_clear(walls, *e.lift_exit, there)
                                     : leg_clear(walls, here, there);
      if (!clear) continue;
      const std::uint32_t next_cost = graph.cost[n] + 1;
      // At equal cost the first parent found stays, and the node is not pushed again.
      if (graph.seen[e.target] == stamp && graph.cost[e.target] <= next_cost) continue;
      graph.seen[e.target] = stamp;
      graph.cost[e.target] = next_cost;
      graph.parent[e.target] = n;
      push(next_cost + h(e.target), e.target);
    }
  }
  return std::nullopt;
}

bool route_exists_without_walls(const TileGrid& grid, NavGraph& graph, Vec3 from, Vec3 to) {
  const auto from_under = tile_under(grid, from);
  const auto to_under = tile_under(grid, to);
  if (!from_under || !to_under) return false;
  const auto from_tile = nearest_passable(grid, (*from_under)[0], (*from_under)[1]);
  const auto to_tile = nearest_passable(grid, (*to_under)[0], (*to_under)[1]);
  if (!from_tile || !to_tile) return false;
  const auto start = node_at(grid, graph, *from_tile, from.y);
  const auto goal = node_at(grid, graph, *to_tile, to.y);
  if (!start || !goal) return false;
  // Within one node the answer depends on the exact points, which the per-node flags cannot
  // express.
  if (*start == *goal) return find_path_with_graph(grid, graph, from, to, {}).has_value();

  // A start node met before reuses its flags, which hold only while the grid stays the same.
  auto [it, fresh] = graph.wall_free_reach.try_emplace(*start);
  std::vector<std::uint8_t>& reached = it->second;
  if (fresh) {
    // Without walls every edge is open, so the search reaches exactly what a flood from start reaches.
    reached.assign(graph.nodes.size(), 0);
    std::vector<std::uint32_t> todo{*start};
    reached[*start] = 1;
    while (!todo.empty()) {
      const std::uint32_t n = todo.back();
      todo.pop_back();
      const std::vector<NavEdge>* edges = nullptr;
      if (graph.terrain) {
        edges = &graph.terrain->edges[n];
      } else {
        auto& slot = graph.edges[n];
        if (!slot) slot = node_edges(grid, graph.nodes, graph.tile_starts, graph.node_tiles, n);
        edges = &*slot;
      }
      for (const NavEdge& e : *edges) {
        if (reached[e.target]) continue;
        reached[e.target] = 1;
        todo.push_back(e.target);
      }
    }
  }
  return reached[*goal] != 0;
}

// ---------------------------------------------------------------------------------------------
// Walks between route points

bool WalkMemo::walk(const TileGrid& grid, Vec3 from, Vec3 to) {
  // The order of the points is part of the key, so a walk and its reverse are tested separately.
  // Comparing bits keeps 0.0 and -0.0 apart, which costs no more than a repeated test.
  const Key key{std::bit_cast<std::uint32_t>(from.x), std::bit_cast<std::uint32_t>(from.y),
                std::bit_cast<std::uint32_t>(from.z),  std::bit_cast<std::uint32_t>(to.x),
                std::bit_cast<std::uint32_t>(to.y),    std::bit_cast<std::uint32_t>(to.z)};
  if (const auto it = answers_.find(key); it != answers_.end()) return it->second;
  const bool open = grid.walk_edge(from, to);
  answers_.emplace(key, open);
  return open;
}

std::size_t WalkMemo::KeyHash::operator()(const Key& k) const noexcept {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  // Multiplication carries changes upwards only, so the final shift folds high bits back into the
  // low ones.
  for (const std::uint32_t v : k) h = (h ^ v) * 0x100000001b3ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// ---------------------------------------------------------------------------------------------
// Preparation

namespace nav {

NavTerrain build_terrain(const TileGrid& grid) {
  NavTerrain t;
  find_nodes(grid, t.nodes, t.tile_starts, t.node_tiles);
  t.edges.reserve(t.nodes.size());
  // Needs the finished output of find_nodes; pushing in node order keeps edges[n] in step with
  // nodes[n].
  for (std::uint32_t n = 0; n < t.nodes.size(); ++n)
    t.edges.push_back(node_edges(grid, t.nodes, t.tile_starts, t.node_tiles, n));
  return t;
}

void prepare(const TileGrid& grid) {
  if (grid.nav_terrain()) return;
  grid.set_nav_terrain(std::make_shared<const NavTerrain>(build_terrain(grid)));
}

void prepare_arena(std::optional<engine::ecs::Res<MapDef>> map) {
  if (!map || !(*map).is_changed()) return;
  const MapDef& def = **map;
  // prepare would return early by itself, but testing here as well keeps the log line for real
  // builds.
  if (!def.grid || def.grid->nav_terrain()) return;
  prepare(*def.grid);
  spdlog::info("nav: prepared the navigation terrain of {}", map_id_name(def.id));
}

}  // namespace nav
}  // namespace brindlemar::sim
