#pragma once
// The terrain of a grid arena: 2-unit tiles split into 8 by 8 sub-cells of 0.25 units, each
// sub-cell a stack of open vertical intervals, plus analytic glacier solids. Built once by a
// chain of builder steps, then only read; the read side answers every terrain question of the
// simulation (columns, clearances, rays, walks, lifts, solid contacts).
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/math.hpp"
#include "sim/map/detail/small_vec.hpp"
#include "sim/map/glacier_buttress.hpp"
#include "sim/map/glacier_diagonal.hpp"
#include "sim/map/once_cell.hpp"
#include "sim/map/terrain_surface.hpp"

namespace brindlemar::sim {

// Heights in arena data are 1/32 unit; this value as a top or ceiling means open above.
inline constexpr std::int16_t kOpenTop = 32767;

// Tile flag bits.
inline constexpr std::uint8_t kTilePassable = 1;
inline constexpr std::uint8_t kTileMarkTilde = 2;  // '~' floor marking
inline constexpr std::uint8_t kTileMarkBang = 4;   // '!' floor marking
inline constexpr std::uint8_t kTileLevitator = 8;

// One interval of an open column, in 1/32 units; floor < top.
struct ColumnInterval {
  std::int16_t floor = 0;
  std::int16_t top = 0;
  friend bool operator==(const ColumnInterval&, const ColumnInterval&) = default;
};
using IntervalList = std::vector<ColumnInterval>;

// Tile floor, ceiling (kOpenTop for open sky) and profile id, in 1/32 units.
using HeightRecord = std::array<std::int16_t, 3>;
// 0..63 raise the floors of the tile's sub-cells, 64..127 lower their ceilings (row * 8 + col).
using Profile = std::array<std::int16_t, 128>;

struct ProfileEntry {
  std::int16_t id = 0;
  Profile values{};
};

// Global sub-cell address, ordered by x then z.
struct SubCell {
  std::int32_t x = 0;
  std::int32_t z = 0;
  friend auto operator<=>(const SubCell&, const SubCell&) = default;
};

using TileCell = std::array<std::int32_t, 2>;  // (col, row)

struct OpenColumn {
  SubCell cell;
  IntervalList intervals;
};

// Compact open columns: `count` consecutive packed sub-cells from `start` (x in the low 10 bits,
// z above), all with interval list `list` of the arena's table.
struct OpenColumnRun {
  std::uint32_t start = 0;
  std::uint16_t count = 0;
  std::uint16_t list = 0;
};

struct ButtressPlacement {
  // 0..63: the sampled columns the tile holds now; 64..127: the restored columns replacing them.
  // List i belongs to in-tile column i mod 8, row i div 8.
  std::array<IntervalList, 128> columns;
  TileCell cell{};       // tile (col, row)
  std::int16_t base = 0;  // 1/32 units
};

struct DiagonalCell {
  std::int32_t col = 0;
  std::int32_t row = 0;
  std::uint8_t tile = 0;  // diagonal tile kind, 9 to 12
};

// Every sub-cell's surface list, identical lists stored once.
struct SurfaceTable {
  std::vector<std::uint32_t> cell_lists;   // per sub-cell, row-major over width*8 columns
  std::vector<std::uint32_t> list_starts;  // list i is surfaces[list_starts[i] .. list_starts[i+1]]
  std::vector<Surface> surfaces;
  // Per sub-cell, its surface when it has exactly one, else a NaN floor: most footprints then read
  // one row of memory instead of three lookups per cell.
  std::vector<Surface> sole;
  // Per tile, the surface all its sub-cells share bit for bit, else a NaN floor: a footprint over such
  // tiles alone has its room from them without reading a cell. A negative zero never counts as shared.
  std::vector<Surface> tile_sole;

  std::span<const Surface> list(std::uint32_t i) const {
    return std::span<const Surface>(surfaces).subspan(list_starts[i], list_starts[i + 1] - list_starts[i]);
  }
};

// Per tile (row-major), the glacier solids that may touch it, flattened; the ids are each
// solid's index in the grid's own lists.
struct TileShapes {
  std::vector<std::uint32_t> buttress_starts;
  std::vector<PlacedGlacierButtress> buttresses;
  std::vector<std::uint32_t> buttress_ids;
  std::vector<std::uint32_t> diagonal_starts;
  std::vector<PlacedGlacierDiagonal> diagonals;
  std::vector<std::uint32_t> diagonal_ids;
};

// The navigation graph's precomputed terrain; defined with the navigation graph.
struct NavTerrain;

struct SurfaceCache {
  OnceCell<SurfaceTable> table;
  OnceCell<NavTerrain> nav_terrain;
  OnceCell<TileShapes> tile_shapes;
};

struct ShapeLists {
  std::span<const PlacedGlacierButtress> buttresses;
  std::span<const PlacedGlacierDiagonal> diagonals;
  bool empty() const { return buttresses.empty() && diagonals.empty(); }
};

// Free parts of one vertical interval after the glacier solids over a footprint are taken out,
// in ascending order, one per next().
class FreeIntervals {
 public:
  FreeIntervals(std::span<const PlacedGlacierButtress> buttresses, Vec3 centre,
                std::span<const PlacedGlacierDiagonal> diagonals, float floor, float top, float radius);
  std::optional<Surface> next();

 private:
  map_detail::SmallVec<SolidInterval, 24> solids_;
  float cursor_;
  float top_;
  bool degenerate_;
  bool done_ = false;
};

FreeIntervals subtract_profiles(std::span<const PlacedGlacierButtress> buttresses, Vec3 centre,
                                std::span<const PlacedGlacierDiagonal> diagonals, float floor, float top,
                                float radius);

// The standing position of a tile (y = 0) and the free intervals of its column there.
struct TileStanding {
  Vec3 position{0.0f};
  std::vector<Surface> intervals;
};

class TileGrid {
 public:
  // ---- Building. Each step consumes the grid and returns it; a failed check ends the program.

  // '#' solid, '.' passable, '~' and '!' passable with a floor marking. Row 0 first.
  static TileGrid from_rows(std::span<const std::string_view> rows, float origin_x, float origin_z);
  [[nodiscard]] TileGrid with_heights(std::vector<HeightRecord> records,
                                      std::span<const ProfileEntry> profiles) &&;
  [[nodiscard]] TileGrid with_levitators(std::span<const TileCell> cells) &&;
  [[nodiscard]] TileGrid with_open_columns(std::vector<OpenColumn> columns) &&;
  [[nodiscard]] TileGrid with_buttress_batch(std::span<const ButtressPlacement> placements,
                                             std::uint8_t quarter_turns) &&;
  [[nodiscard]] TileGrid with_diagonal_batch(std::span<const DiagonalCell> cells) &&;

  // ---- Stored data.
  std::uint16_t width() const { return width_; }
  std::uint16_t height() const { return height_; }
  engine::Vec2 origin() const { return origin_; }
  std::span<const std::uint8_t> tiles() const { return tiles_; }
  std::span<const HeightRecord> heights() const { return heights_; }
  const std::map<std::int16_t, Profile>& profiles() const { return profiles_; }
  const std::map<SubCell, IntervalList>& open_columns() const { return open_columns_; }
  std::span<const PlacedGlacierButtress> glacier_buttresses() const { return buttresses_; }
  std::span<const PlacedGlacierDiagonal> glacier_diagonals() const { return diagonals_; }

  // ---- Caches. Each is built once, on first use or by prepare(), and shared by copies.

  // Builds the surface table and the per-tile solid lists now, so no tick pays for them.
  // Safe to call from any thread, any number of times, also while other threads query.
  void prepare() const;
  bool prepared() const;
  const SurfaceTable& surface_table() const;
  const TileShapes& tile_shapes() const;
  // The navigation terrain, when someone has stored one; set() fills an empty cell only.
  const NavTerrain* nav_terrain() const { return cache_.nav_terrain.get(); }
  std::shared_ptr<const NavTerrain> shared_nav_terrain() const { return cache_.nav_terrain.shared(); }
  bool set_nav_terrain(std::shared_ptr<const NavTerrain> terrain) const {
    return cache_.nav_terrain.set(std::move(terrain));
  }

  // ---- Column queries. Outside the grid nothing is an error: no surface, no clearance.
  bool passable(std::int32_t col, std::int32_t row) const;
  bool in_levitator(Vec3 point) const;
  Vec3 tile_center(std::int32_t col, std::int32_t row) const;
  TileStanding tile_centers(std::int32_t col, std::int32_t row) const;
  std::optional<std::span<const Surface>> cached_surfaces(std::int32_t x, std::int32_t z) const;
  std::span<const Surface> raw_surfaces_at(float x, float z) const;
  std::optional<Surface> raw_surface_at(Vec3 point) const;
  // The free intervals of the column at the point, terrain minus glacier solids, in order.
  std::vector<Surface> column_intervals(Vec3 point) const;
  std::optional<Surface> surface_at(Vec3 point) const;
  bool clear_at(Vec3 point) const;
  // Room over the square footprint of half-size radius; floor may exceed top. Nothing for a
  // radius that is negative or NaN.
  std::optional<Surface> raw_clearance_at(Vec3 point, float radius) const;
  std::optional<Surface> clearance_at(Vec3 point, float radius) const;
  ShapeLists shapes_along(float from_x, float from_z, float to_x, float to_z, float radius) const;

  // ---- Rays and walks. A ray whose origin or direction is not finite answers a hit at
  // distance 0 with a zero normal, as for a ray starting inside the terrain; a NaN max distance
  // counts as 0; an unbounded ray ends at the grid's edge or goes on up through open sky.
  std::optional<RayHit> ray_impact(Vec3 origin, Vec3 direction, float max_t) const;
  bool ray_hit(Vec3 origin, Vec3 direction, float max_t) const {
    return ray_impact(origin, direction, max_t).has_value();
  }
  bool walk_edge(Vec3 from, Vec3 to) const;
  std::optional<Vec3> lift_exit(Vec3 from, Vec3 target) const;

  // ---- Glacier solids. On a grid without solids: no overlap, no contact, motion clear.
  // Non-finite input counts as blocked (overlap, or no clear motion) where solids are near; a
  // ray with a non-finite origin or direction meets no solid, and an unbounded one reaches just
  // past the farthest solid.
  std::optional<RayHit> analytic_ray_impact(Vec3 origin, Vec3 direction, float max_t) const;
  bool analytic_overlap(Vec3 centre, float radius, float half_height) const;
  bool analytic_motion_clear(Vec3 from, Vec3 to, float radius, float half_height) const;
  bool analytic_actor_motion_clear(Vec3 from, Vec3 to) const;

  // Data equality; caches are not compared.
  friend bool operator==(const TileGrid& a, const TileGrid& b);

 private:
  TileGrid() = default;
  void clear_caches();
  SurfaceTable build_surface_table() const;
  float reach_past_all_solids(Vec3 origin, Vec3 direction) const;
  using SolidIds = map_detail::SmallVec<std::uint32_t, 64>;
  bool solids_crossed(Vec3 from, Vec3 to, SolidIds& buttress_ids, SolidIds& diagonal_ids) const;
  TileShapes build_tile_shapes() const;
  bool tile_inside(std::int64_t col, std::int64_t row) const {
    return col >= 0 && row >= 0 && col < width_ && row < height_;
  }
  std::uint8_t tile_flags(std::int64_t col, std::int64_t row) const {
    return tiles_[static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(col)];
  }
  std::span<const Surface> cell_surfaces(const SurfaceTable& table, std::int64_t x, std::int64_t z) const;
  template <typename F>
  void for_each_column_interval(Vec3 point, F&& visit) const;

  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  engine::Vec2 origin_{0.0f};
  std::vector<std::uint8_t> tiles_;
  std::vector<HeightRecord> heights_;
  std::map<std::int16_t, Profile> profiles_;
  std::map<SubCell, IntervalList> open_columns_;
  std::vector<PlacedGlacierButtress> buttresses_;
  std::vector<PlacedGlacierDiagonal> diagonals_;
  SurfaceCache cache_;
};

// Expands open-column runs over an arena's table of interval lists, in run order.
std::vector<OpenColumn> open_column_runs(std::span<const OpenColumnRun> runs,
                                         std::span<const IntervalList> lists);

// The flat arena (no grid): a floor at y = 0 met only going down and four walls at x, z = +-29.5
// from height 0 to 6. Non-finite origin or direction: a hit at 0 with a zero normal.
std::optional<RayHit> flat_arena_ray_impact(Vec3 origin, Vec3 direction, float max_t);

}  // namespace brindlemar::sim
