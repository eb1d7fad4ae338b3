#pragma once
// Reachability over an arena for the arena tests: standing places per tile and the steps between
// side-neighbour tiles, under plain tile connectivity or the navigation graph's rules (standing
// centres joined by straight walks or lift rides). Also the match set-up's spawn placement rules.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/map/map_def.hpp"

namespace brindlemar::sim::test {

// The catalogue's definition of an arena, built once per test program.
const MapDef& built_arena(MapId id);

enum class StepRule : std::uint8_t {
  Tiles,       // every passable tile, joined to its passable side neighbours
  Navigation,  // standing centres, joined by walk_edge or lift_exit
};

class Reach {
 public:
  Reach(const TileGrid& grid, StepRule rule);

  std::size_t size() const { return nodes_.size(); }
  Vec3 node(std::uint32_t i) const { return nodes_[i]; }
  // The standing place a site belongs to: one of its tile's places that the site walks to and
  // back from (any of the tile's places under plain tile rules).
  std::optional<std::uint32_t> node_at(Vec3 site) const;
  // The standing places of a tile, lowest first.
  std::vector<std::uint32_t> tile_nodes(std::int32_t col, std::int32_t row) const;
  // Places reachable from `start`.
  std::vector<bool> from(std::uint32_t start);
  // Places from which some goal is reachable.
  std::vector<bool> reaching(std::span<const std::uint32_t> goals);

 private:
  const std::vector<std::uint32_t>& edges(std::uint32_t n);

  const TileGrid& grid_;
  StepRule rule_;
  std::vector<Vec3> nodes_;
  std::vector<std::array<std::int32_t, 2>> node_tiles_;
  std::vector<std::uint32_t> tile_starts_;
  std::vector<std::optional<std::vector<std::uint32_t>>> edges_;
};

// The navigation graph's standing-centre test for a candidate on a free interval.
std::optional<Vec3> standing_centre(const TileGrid& grid, Vec3 candidate);

// Match set-up placement: grounds a position, or places an avatar of `team` near its spawn site.
std::optional<Vec3> grounded(const TileGrid& grid, Vec3 p);
std::optional<Vec3> place_avatar(const MapDef& map, std::size_t team, Vec3 desired, std::span<const Vec3> placed);
// Places the local player of `local_team` and full rosters of `size` per team for all three
// teams, as match start does; the positions, or nothing when one placement fails.
std::optional<std::vector<Vec3>> place_rosters(const MapDef& map, std::size_t local_team, int size);

}  // namespace brindlemar::sim::test
