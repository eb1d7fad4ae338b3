#pragma once
// The bots' navigation graph: one node per place an actor can stand (per tile and floor), edges
// between side-neighbour tiles that an actor can walk or ride a lift across, and an A* search in
// tile steps. Conjured walls are tested during the search, so the graph never needs rebuilding
// while walls come and go.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/base/math.hpp"
#include "sim/map/map_def.hpp"
#include "sim/map/tile_grid.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim {

using engine::Vec3;

// One step of a route. A lift ride carries the point at the top of the lift where the rider
// leaves it.
struct NavEdge {
  std::uint32_t target = 0;
  std::optional<Vec3> lift_exit;
  friend bool operator==(const NavEdge&, const NavEdge&) = default;
};

// A grid's nodes and every node's edges, built once per grid ahead of play and shared by every
// graph made from that grid (see nav::prepare).
struct NavTerrain {
  std::vector<Vec3> nodes;
  std::vector<std::uint32_t> tile_starts;  // width * height + 1 entries
  std::vector<TileCell> node_tiles;        // (column, row) of each node
  std::vector<std::vector<NavEdge>> edges;
};

// Search queue entry; the smallest (f, column, row, node) is expanded first.
struct OpenEntry {
  std::uint32_t f = 0;
  std::int32_t col = 0;
  std::int32_t row = 0;
  std::uint32_t node = 0;
  friend auto operator<=>(const OpenEntry&, const OpenEntry&) = default;
};

// A searchable graph. Plain data that one owner keeps and mutates while it searches.
// Straight walks between route points already tested. `TileGrid::walk_edge` reads the terrain only,
// so an answer holds for as long as the grid it was asked of; keys are the exact bits of both points.
class WalkMemo {
 public:
  bool walk(const TileGrid& grid, Vec3 from, Vec3 to);
  std::size_t size() const { return answers_.size(); }

 private:
  using Key = std::array<std::uint32_t, 6>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  std::unordered_map<Key, bool, KeyHash> answers_;
};

struct NavGraph {
  static constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t kNoCost = std::numeric_limits<std::uint32_t>::max();

  // Nodes grouped by tile in row-major order, ascending in height within a tile.
  std::vector<Vec3> nodes;
  std::vector<std::uint32_t> tile_starts;
  std::vector<TileCell> node_tiles;
  // Edges found so far, per node; used only without a shared terrain.
  std::vector<std::optional<std::vector<NavEdge>>> edges;
  // Search scratch; a node's cost and parent count only when its `seen` equals `stamp`.
  std::vector<std::uint32_t> cost;
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> seen;
  std::vector<OpenEntry> open;  // a min-heap under std::greater
  std::uint32_t stamp = 0;
  std::shared_ptr<const NavTerrain> terrain;
  WalkMemo walks;  // of the grid the graph was made from
  // Per start node, a flag per node: reached by a search that no wall hinders. Filled on first need.
  std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> wall_free_reach;

  NavGraph() = default;
  // Takes the grid's prepared terrain when it holds one; otherwise finds the nodes now and the
  // edges as searches reach them.
  explicit NavGraph(const TileGrid& grid);

  std::size_t node_count() const { return nodes.size(); }
  // The nodes of tile `tile` (row * width + column) of the grid the graph was made from.
  std::span<const Vec3> tile_nodes(std::size_t tile) const {
    return std::span<const Vec3>(nodes).subspan(tile_starts[tile], tile_starts[tile + 1] - tile_starts[tile]);
  }
};

// Where an actor's body centre can rest for a candidate at floor + 1 of a free interval, or none.
std::optional<Vec3> standing_centre(const TileGrid& grid, Vec3 candidate);

// The edges of node n to the nodes of its four side-neighbour tiles, in the order +x, -x, +z, -z.
std::vector<NavEdge> node_edges(const TileGrid& grid, std::span<const Vec3> nodes,
                                std::span<const std::uint32_t> tile_starts, std::span<const TileCell> node_tiles,
                                std::uint32_t n);

// (col, row) itself when passable, else the nearest passable tile within six rings, else none.
std::optional<TileCell> nearest_passable(const TileGrid& grid, std::int32_t col, std::int32_t row);

// A standing centre of the passable tile nearest the point, on the floor level of the point.
std::optional<Vec3> snap_to_passable(const TileGrid& grid, Vec3 point);

// The route from `from` to `to` after the start (lift exits included, the goal node last), or
// none. Every leg must be clear of the given walls.
std::optional<std::vector<Vec3>> find_path_with_graph(const TileGrid& grid, NavGraph& graph, Vec3 from, Vec3 to,
                                                      std::span<const WallShape> walls);

// Whether find_path_with_graph finds a route from `from` to `to` when no wall stands; the graph's
// reach from each start node is found once, so many goals from one start cost one search.
bool route_exists_without_walls(const TileGrid& grid, NavGraph& graph, Vec3 from, Vec3 to);

namespace nav {

// Builds the grid's navigation terrain and stores it in the grid's cache, where every copy of the
// grid and every NavGraph made from it finds it. Does nothing when the cache already holds one.
void prepare(const TileGrid& grid);
inline void prepare(const MapDef& map) {
  if (map.grid) prepare(*map.grid);
}

// The terrain as it would be stored, without storing it.
NavTerrain build_terrain(const TileGrid& grid);

// Fixed-step system: the first tick that sees a new arena prepares its terrain before any rule runs.
void prepare_arena(std::optional<engine::ecs::Res<MapDef>> map);

}  // namespace nav
}  // namespace brindlemar::sim
