// Building a TileGrid: the builder steps, their data checks, and the two lazily built caches.
#include "sim/map/tile_grid.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "sim/map/detail/check.hpp"
#include "sim/map/detail/num.hpp"

namespace brindlemar::sim {

using namespace map_detail;

namespace {

// In 1/32 units, so the floor is 416 / 32 = 13, the same height with_diagonal_batch gives the
// origins of the solids it places.
constexpr ColumnInterval kDiagonalOpen{416, 576};  // 13 to 18 units

// An empty list passes: it stands for a sub-cell with no opening at all. An interval of zero
// height such as {32, 32} fails.
bool intervals_well_formed(const IntervalList& list) {
  for (const auto& iv : list)
    if (!(iv.floor < iv.top)) return false;
  return true;
}

// Touching neighbours fail too: {0, 32} and {32, 64} must be given as {0, 64}. An interval with
// top kOpenTop can only come last, since no int16 floor lies above 32767. Only neighbours are
// compared, so the order holds for the whole list only once intervals_well_formed has passed.
bool intervals_ascend_with_gaps(const IntervalList& list) {
  for (std::size_t i = 1; i < list.size(); ++i)
    if (!(list[i - 1].top < list[i].floor)) return false;
  return true;
}

// Each inner interval must fit into a single outer one. With outer {0, 64}, {96, 128} the interval
// {32, 96} fails although both its ends touch open space. An empty inner list is covered by
// anything.
bool covers(const IntervalList& outer, const IntervalList& inner) {
  for (const auto& iv : inner) {
    bool inside = false;
    for (const auto& o : outer) inside = inside || (o.floor <= iv.floor && iv.top <= o.top);
    if (!inside) return false;
  }
  return true;
}

// Dividing an int16 by 32 is exact in a float, so equal data heights give equal bits, which the
// surface table relies on when it merges lists.
float height_units(std::int16_t v) { return static_cast<float>(v) / 32.0f; }
float top_units(std::int16_t v) { return v == kOpenTop ? kInf : static_cast<float>(v) / 32.0f; }

// FNV-1a constants, folded over whole 32-bit words instead of bytes. A collision costs only time,
// because the map still compares the full keys.
struct BitsHash {
  std::size_t operator()(const std::vector<std::uint32_t>& bits) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t b : bits) {
      h ^= b;
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
  }
};

std::uint32_t float_bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Stricter than comparing floats: 0.0 and -0.0 differ here, while two NaNs with the same bits
// match.
bool same_bits(Surface a, Surface b) {
  return float_bits(a.floor) == float_bits(b.floor) && float_bits(a.top) == float_bits(b.top);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Builder steps

TileGrid TileGrid::from_rows(std::span<const std::string_view> rows, float origin_x, float origin_z) {
  require(!rows.empty(), "TileGrid needs at least one row");
  const std::size_t width = rows.front().size();
  TileGrid grid;
  grid.tiles_.reserve(width * rows.size());
  for (std::string_view row : rows) {
    require_eq(row.size(), width, "TileGrid rows must be equal length");
    for (char ch : row) {
      switch (ch) {
        case '#': grid.tiles_.push_back(0); break;
        case '.': grid.tiles_.push_back(kTilePassable); break;
        case '~': grid.tiles_.push_back(kTilePassable | kTileMarkTilde); break;
        case '!': grid.tiles_.push_back(kTilePassable | kTileMarkBang); break;
        default: fail(fmt::format("unknown tile char '{}'", ch));
      }
    }
  }
  // Both limits are checked before the narrowing casts below; a width of 65536 would otherwise
  // wrap to 0.
  require(width <= 65535, "grid width fits u16");
  require(rows.size() <= 65535, "grid height fits u16");
  grid.width_ = static_cast<std::uint16_t>(width);
  grid.height_ = static_cast<std::uint16_t>(rows.size());
  // The second component of this Vec2 holds the z coordinate, here and wherever origin_.y is read.
  grid.origin_ = engine::Vec2{origin_x, origin_z};
  return grid;
}

TileGrid TileGrid::with_heights(std::vector<HeightRecord> records,
                                std::span<const ProfileEntry> profiles) && {
  require_eq(records.size(), tiles_.size(), "height records cover every tile");
  // Later entries with the same id win.
  std::map<std::int16_t, Profile> by_id;
  for (const ProfileEntry& p : profiles) by_id.insert_or_assign(p.id, p.values);
  // Records of solid tiles are checked as well. build_surface_table looks profiles up by this id
  // and depends on the entry being there.
  for (const HeightRecord& r : records)
    require(by_id.contains(r[2]), "every height record names a profile in the profile list");
  profiles_ = std::move(by_id);
  heights_ = std::move(records);
  clear_caches();
  // *this is an lvalue even in an && method, so without the move the whole grid would be copied at
  // each builder step.
  return std::move(*this);
}

TileGrid TileGrid::with_levitators(std::span<const TileCell> cells) && {
  for (const TileCell& c : cells) {
    // tile_inside must come first: tile_flags indexes the tile array without a bounds check. The
    // flag is or-ed in, so naming a cell twice changes nothing.
    require(tile_inside(c[0], c[1]) && (tile_flags(c[0], c[1]) & kTilePassable) != 0,
            "levitator must be inside open terrain");
    tiles_[static_cast<std::size_t>(c[1]) * width_ + static_cast<std::size_t>(c[0])] |= kTileLevitator;
  }
  // Surfaces stay; the navigation terrain's lift edges do not.
  cache_.nav_terrain.reset();
  return std::move(*this);
}

// Gives single sub-cells their own interval lists, which build_surface_table then prefers over the
// tile's flags and heights. A column with an empty list is accepted and closes its sub-cell inside
// a passable tile.
TileGrid TileGrid::with_open_columns(std::vector<OpenColumn> columns) && {
  const std::int64_t w8 = std::int64_t{width_} * 8;
  const std::int64_t h8 = std::int64_t{height_} * 8;
  for (OpenColumn& col : columns) {
    const auto [x, z] = col.cell;
    // The sign and range checks precede the division by 8, so x / 8 and z / 8 name a real tile.
    // Sub-cell (17, 9) belongs to tile (2, 1).
    require(x >= 0 && z >= 0 && x < w8 && z < h8, "open column sub-cell lies inside the grid");
    require((tile_flags(x / 8, z / 8) & kTilePassable) != 0, "open column lies on a passable tile");
    require(intervals_well_formed(col.intervals), "open column intervals have floor < top");
    require(intervals_ascend_with_gaps(col.intervals),
            "open column intervals ascend with a gap between neighbours");
    // The intervals are moved out of the argument here, so their checks have to come before. The
    // map also keeps the columns of earlier calls, so a repeat across two calls fails as well.
    const bool fresh = open_columns_.try_emplace(col.cell, std::move(col.intervals)).second;
    require(fresh, "open column sub-cell is not given twice");
  }
  clear_caches();
  return std::move(*this);
}

namespace {

// The comparison is exact because glacier_centre has this frame built in: with 2-unit tiles from
// -128, tile 0 is centred at -127 and tile 127 at 127. In another frame the solids would land
// beside their tiles.
void require_glacier_frame(engine::Vec2 origin, std::uint16_t width, std::uint16_t height) {
  const bool ok = origin.x == -128.0f && origin.y == -128.0f && width == 128 && height == 128;
  if (!ok)
    fail(fmt::format("glacier solids need the 128 by 128 grid at (-128, -128) "
                     "(left: ({}, {}, {}, {}), right: (-128.0, -128.0, 128, 128))",
                     origin.x, origin.y, width, height));
}

// Centre of glacier tile (col, row); exact in f32.
float glacier_centre(std::int32_t i) { return static_cast<float>(2 * i - 127); }

}  // namespace

// Swaps the sampled columns of each named tile for restored ones and places a solid there, all
// with the same quarter turns. The first pass checks each placement against the columns the grid
// holds now, and the second writes. with_open_columns must therefore have supplied all 64 columns
// of each tile beforehand.
TileGrid TileGrid::with_buttress_batch(std::span<const ButtressPlacement> placements,
                                       std::uint8_t quarter_turns) && {
  require_glacier_frame(origin_, width_, height_);
  require(quarter_turns <= 3, "quarter turns lie in 0 to 3");
  // Strict order also rules out the same cell twice in one batch, which the search through
  // buttresses_ below can't see, as that list grows only in the second pass.
  for (std::size_t i = 1; i < placements.size(); ++i) {
    const TileCell& a = placements[i - 1].cell;
    const TileCell& b = placements[i].cell;
    require(std::pair(a[1], a[0]) < std::pair(b[1], b[0]),
            "buttress placements strictly increase by row, then column");
  }
  for (const ButtressPlacement& p : placements) {
    const auto [x, z] = p.cell;
    require(x >= 0 && x < 128 && z >= 0 && z < 128 && (tile_flags(x, z) & kTilePassable) != 0,
            "glacier solid cell lies inside open terrain");
    // Exact float comparison works because stored centres come from the same glacier_centre call
    // on whole numbers.
    for (const auto& b : buttresses_)
      require(!(b.shape.origin.x == glacier_centre(x) && b.shape.origin.z == glacier_centre(z)),
              "buttress cell already restored");
    for (int i = 0; i < 64; ++i) {
      // List i maps to sub-cell (i mod 8, i div 8) of the tile: for tile (3, 2), i = 13 gives (24
      // + 5, 16 + 1) = (29, 17).
      const SubCell sub{8 * x + i % 8, 8 * z + i / 8};
      const auto it = open_columns_.find(sub);
      require(it != open_columns_.end(), "TILE51 column missing");
      if (it->second != p.columns[i])
        fail(fmt::format("TILE51 sampled column or another contributor changed at ({}, {})", sub.x, sub.z));
      const IntervalList& restored = p.columns[64 + i];
      require(intervals_well_formed(restored), "restored column intervals have floor < top");
      require(intervals_ascend_with_gaps(restored), "restored column intervals ascend with gaps");
      // Restoring may only add open space. A sampled opening that the restored column lacks means
      // the two halves of the placement don't belong together.
      require(covers(restored, p.columns[i]), "restored column covers its sampled column");
    }
  }
  for (const ButtressPlacement& p : placements) {
    const auto [x, z] = p.cell;
    // The first pass found each of these keys, so the subscript replaces lists and never inserts a
    // new column.
    for (int i = 0; i < 64; ++i) open_columns_[SubCell{8 * x + i % 8, 8 * z + i / 8}] = p.columns[64 + i];
    buttresses_.push_back(PlacedGlacierButtress{
        GlacierButtress{Vec3{glacier_centre(x), height_units(p.base), glacier_centre(z)}}, quarter_turns});
  }
  clear_caches();
  return std::move(*this);
}

namespace {

// Which half of a diagonal tile is open, and the turn its solid gets.
bool diagonal_open_side(std::uint8_t kind, int r, int k) {
  // Kinds 9 and 11 split the tile along one diagonal, 10 and 12 along the other. The sub-cells on
  // the dividing line count as open for 11 and 12 only, so those have 36 open sub-cells and 9 and
  // 10 have 28. The default is kind 12; the caller has already rejected values outside 9 to 12.
  switch (kind) {
    case 9: return r + k > 7;
    case 10: return k < r;
    case 11: return r + k < 8;
    default: return k >= r;
  }
}

// Each kind is one quarter turn back from the one before, modulo 4, so the opposite halves 9 and
// 11 lie two turns apart.
std::uint8_t diagonal_turns(std::uint8_t kind) {
  switch (kind) {
    case 9: return 0;
    case 10: return 3;
    case 11: return 2;
    default: return 1;
  }
}

}  // namespace

// Like the buttress batch, checks all cells before writing. Each tile must hold the half-open
// pattern of its kind; afterwards all 64 columns are open from 13 to 18, and the closed half is
// expressed by the placed solid instead.
TileGrid TileGrid::with_diagonal_batch(std::span<const DiagonalCell> cells) && {
  require_glacier_frame(origin_, width_, height_);
  // Once a non-empty batch has been placed, no further one is accepted, so all diagonals must come
  // in one call.
  require(diagonals_.empty(), "diagonal batch already restored");
  for (std::size_t i = 1; i < cells.size(); ++i)
    require(std::pair(cells[i - 1].row, cells[i - 1].col) < std::pair(cells[i].row, cells[i].col),
            "duplicate or unordered diagonal cells");
  const IntervalList open_list{kDiagonalOpen};
  for (const DiagonalCell& c : cells) {
    const std::int32_t x = c.col;
    const std::int32_t z = c.row;
    require(x >= 0 && x < 128 && z >= 0 && z < 128 && (tile_flags(x, z) & kTilePassable) != 0,
            "glacier solid cell lies inside open terrain");
    require(c.tile >= 9 && c.tile <= 12, "diagonal tile kind lies in 9 to 12");
    for (const auto& b : buttresses_)
      require(!(b.shape.origin.x == glacier_centre(x) && b.shape.origin.z == glacier_centre(z)),
              "diagonal overlaps restored buttress cell");
    for (int r = 0; r < 8; ++r) {
      for (int k = 0; k < 8; ++k) {
        const SubCell sub{8 * x + k, 8 * z + r};
        const auto it = open_columns_.find(sub);
        require(it != open_columns_.end(), "diagonal column missing");
        const bool expected_open = diagonal_open_side(c.tile, r, k);
        // The closed half must be present as columns with empty lists; a missing column has
        // already failed above. For kind 9 in row r = 3, k = 5 to 7 must be open and k = 0 to 4
        // empty.
        if (it->second != (expected_open ? open_list : IntervalList{}))
          fail(fmt::format("TILE{} sampled column or another contributor changed at ({}, {})", c.tile,
                           sub.x, sub.z));
      }
    }
  }
  for (const DiagonalCell& c : cells) {
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) open_columns_[SubCell{8 * c.col + k, 8 * c.row + r}] = open_list;
    diagonals_.push_back(PlacedGlacierDiagonal{
        GlacierDiagonal{Vec3{glacier_centre(c.col), 13.0f, glacier_centre(c.row)}}, diagonal_turns(c.tile)});
  }
  clear_caches();
  return std::move(*this);
}

// Runs count through packed addresses and wrap into the next row at x = 1024: start 1022 with
// count 3 gives (1022, 0), (1023, 0), (0, 1). Each column gets its own copy of the list. Grid
// bounds and duplicates are left to with_open_columns.
std::vector<OpenColumn> open_column_runs(std::span<const OpenColumnRun> runs,
                                         std::span<const IntervalList> lists) {
  std::vector<OpenColumn> out;
  std::size_t total = 0;
  for (const auto& run : runs) total += run.count;
  out.reserve(total);
  for (const auto& run : runs) {
    require(run.list < lists.size(), "open column run names a list of its table");
    for (std::uint32_t j = 0; j < run.count; ++j) {
      const std::uint32_t packed = run.start + j;
      out.push_back(OpenColumn{SubCell{static_cast<std::int32_t>(packed % 1024),
                                       static_cast<std::int32_t>(packed / 1024)},
                               lists[run.list]});
    }
  }
  return out;
}

// Needed after any step that changes heights, columns or solids, since the caches are derived from
// them. with_levitators changes only a flag that the surface table ignores, so it drops the
// navigation terrain alone.
void TileGrid::clear_caches() {
  cache_.table.reset();
  cache_.nav_terrain.reset();
  cache_.tile_shapes.reset();
}

// Solids are compared in the order they were placed, so the same buttresses added through batches
// in another order make unequal grids. Profiles that no record uses count too.
bool operator==(const TileGrid& a, const TileGrid& b) {
  return a.width_ == b.width_ && a.height_ == b.height_ && a.origin_ == b.origin_ && a.tiles_ == b.tiles_ &&
         a.heights_ == b.heights_ && a.profiles_ == b.profiles_ && a.open_columns_ == b.open_columns_ &&
         a.buttresses_ == b.buttresses_ && a.diagonals_ == b.diagonals_;
}

// ---------------------------------------------------------------------------------------------
// Caches

void TileGrid::prepare() const {
  (void)surface_table();
  (void)tile_shapes();
}

// The navigation terrain is left out because prepare() doesn't build it; it is stored from outside
// through set_nav_terrain.
bool TileGrid::prepared() const {
  return cache_.table.get() != nullptr && cache_.tile_shapes.get() != nullptr;
}

const SurfaceTable& TileGrid::surface_table() const {
  return cache_.table.get_or_init([this] { return build_surface_table(); });
}

const TileShapes& TileGrid::tile_shapes() const {
  return cache_.tile_shapes.get_or_init([this] { return build_tile_shapes(); });
}

// Works out the surfaces of each sub-cell, stores each distinct list once, and records the
// sub-cells with a single surface. A second pass then finds the tiles whose 64 sub-cells all share
// one surface.
SurfaceTable TileGrid::build_surface_table() const {
  const std::size_t w8 = std::size_t{width_} * 8;
  const std::size_t h8 = std::size_t{height_} * 8;

  // The walk below is row-major; the open columns are keyed by x first, so index them densely.
  std::vector<const IntervalList*> open(w8 * h8, nullptr);
  // The pointers refer to lists inside the map, which stays unchanged during the build. A null
  // pointer means no open column, which is not the same as a column with an empty list.
  for (const auto& [cell, list] : open_columns_)
    open[static_cast<std::size_t>(cell.z) * w8 + static_cast<std::size_t>(cell.x)] = &list;

  SurfaceTable table;
  table.cell_lists.reserve(w8 * h8);
  // The leading 0 lets list i end at list_starts[i + 1], so the number of lists stored is the size
  // minus one.
  table.list_starts.push_back(0);
  std::unordered_map<std::vector<std::uint32_t>, std::uint32_t, BitsHash> index_of;
  std::vector<Surface> list;
  std::vector<std::uint32_t> key;
  std::vector<std::uint32_t> last_key;
  std::uint32_t last_index = 0;
  // An empty last_key can't stand for "nothing yet", because it is also the key of a sub-cell
  // without surfaces. Without this flag a solid first sub-cell would take index 0 before any list
  // was stored there.
  bool have_last = false;

  for (std::size_t z = 0; z < h8; ++z) {
    const std::size_t tile_row = z / 8;
    const std::size_t r = z % 8;
    std::uint8_t flags = 0;
    const HeightRecord* record = nullptr;
    const Profile* profile = nullptr;
    for (std::size_t x = 0; x < w8; ++x) {
      const std::size_t k = x % 8;
      // Tile data is fetched once per eight sub-cells. The profile stays null on a solid tile,
      // which is fine because the height branch below is reached only for passable ones.
      if (k == 0) {
        const std::size_t tile = tile_row * width_ + x / 8;
        flags = tiles_[tile];
        record = heights_.empty() ? nullptr : &heights_[tile];
        profile = nullptr;
        if (record && (flags & kTilePassable) != 0) {
          const auto it = profiles_.find((*record)[2]);
          if (it == profiles_.end()) fail("no entry found for key");
          profile = &it->second;
        }
      }
      list.clear();
      // An open column wins over everything else about its tile, even when its list is empty and
      // leaves no surface.
      if (const IntervalList* col = open[z * w8 + x]) {
        for (const ColumnInterval& iv : *col) list.push_back(Surface{height_units(iv.floor), top_units(iv.top)});
      } else if ((flags & kTilePassable) == 0) {
        // solid tile: no surface
      } else if (!record) {
        list.push_back(Surface{0.0f, kInf});
      } else {
        const auto f = static_cast<float>((*record)[0]);
        const std::int16_t c = (*record)[1];
        // Sub-cell r = 2, k = 3 reads entries 19 and 83. With tile floor 64 and raise 16 the floor
        // is 80 / 32 = 2.5; with ceiling 320 and lowering 32 the top is 288 / 32 = 9. An open
        // ceiling ignores the lowering.
        const float raise = static_cast<float>((*profile)[r * 8 + k]);
        const float lower = static_cast<float>((*profile)[64 + r * 8 + k]);
        const float floor = (f + raise) / 32.0f;
        const float top = c == kOpenTop ? kInf : (static_cast<float>(c) - lower) / 32.0f;
        list.push_back(Surface{floor, top});
      }

      key.clear();
      for (const Surface& s : list) {
        key.push_back(float_bits(s.floor));
        key.push_back(float_bits(s.top));
      }
      // Neighbouring sub-cells often share a list, so comparing with the previous key saves the
      // hash lookup.
      if (!(have_last && key == last_key)) {
        // The 0 is a placeholder. For a new list it is overwritten below with the list's index,
        // taken before list_starts grows.
        auto [it, fresh] = index_of.try_emplace(key, 0);
        if (fresh) {
          require(table.list_starts.size() - 1 < std::numeric_limits<std::uint32_t>::max(),
                  "surface lists fit u32");
          require(table.surfaces.size() + list.size() <= std::numeric_limits<std::uint32_t>::max(),
                  "surfaces fit u32");
          it->second = static_cast<std::uint32_t>(table.list_starts.size() - 1);
          table.surfaces.insert(table.surfaces.end(), list.begin(), list.end());
          table.list_starts.push_back(static_cast<std::uint32_t>(table.surfaces.size()));
        }
        last_index = it->second;
        last_key = key;
        have_last = true;
      }
      table.cell_lists.push_back(last_index);
      table.sole.push_back(list.size() == 1 && !std::isnan(list[0].floor) ? list[0] : Surface{kNaN, kNaN});
    }
  }
  table.tile_sole.assign(std::size_t{width_} * height_, Surface{kNaN, kNaN});
  for (std::size_t row = 0; row < height_; ++row) {
    for (std::size_t col = 0; col < width_; ++col) {
      const Surface first = table.sole[row * 8 * w8 + col * 8];
      // A negative zero would make the room's bits depend on the order cells are read in.
      const auto negative_zero = [](float v) { return v == 0.0f && std::signbit(v); };
      // A NaN floor here means the first sub-cell has no surface or several, so the tile can't
      // have a shared one. As the rest must match the first bit for bit, checking it alone for
      // negative zero is enough.
      if (std::isnan(first.floor) || negative_zero(first.floor) || negative_zero(first.top)) continue;
      bool alike = true;
      for (std::size_t r = 0; r < 8 && alike; ++r)
        for (std::size_t k = 0; k < 8 && alike; ++k)
          alike = same_bits(table.sole[(row * 8 + r) * w8 + col * 8 + k], first);
      if (alike) table.tile_sole[row * width_ + col] = first;
    }
  }
  return table;
}

// Gathers the solids near each tile into flat arrays, with ranges given by the start arrays.
// Without any solids even the start arrays stay empty, so a reader must not index them by tile in
// that case.
TileShapes TileGrid::build_tile_shapes() const {
  TileShapes shapes;
  if (buttresses_.empty() && diagonals_.empty()) return shapes;
  const std::size_t tiles = std::size_t{width_} * height_;
  shapes.buttress_starts.reserve(tiles + 1);
  shapes.diagonal_starts.reserve(tiles + 1);
  shapes.buttress_starts.push_back(0);
  shapes.diagonal_starts.push_back(0);
  // Tests a square of half-size 1.01 around the solid's origin against the widened tile, 4 units
  // wide: the 2-unit tile plus one on each side. Height plays no part. A solid centred on a tile
  // reaches that tile and its direct neighbours, but not the next ones out.
  auto near = [](float g, float h, Vec3 o) {
    return g <= o.x + 1.01f && o.x - 1.01f <= g + 4.0f && h <= o.z + 1.01f && o.z - 1.01f <= h + 4.0f;
  };
  for (std::uint32_t row = 0; row < height_; ++row) {
    for (std::uint32_t col = 0; col < width_; ++col) {
      // The tile widened by one unit on every side.
      const float g = origin_.x + 2.0f * static_cast<float>(col) - 1.0f;
      const float h = origin_.y + 2.0f * static_cast<float>(row) - 1.0f;
      // Solids are visited in index order, so the ids within a tile ascend. The same solid is
      // copied into several tiles, and its id is what identifies those copies as one.
      for (std::uint32_t i = 0; i < buttresses_.size(); ++i) {
        if (!near(g, h, buttresses_[i].shape.origin)) continue;
        shapes.buttresses.push_back(buttresses_[i]);
        shapes.buttress_ids.push_back(i);
      }
      for (std::uint32_t i = 0; i < diagonals_.size(); ++i) {
        if (!near(g, h, diagonals_[i].shape.origin)) continue;
        shapes.diagonals.push_back(diagonals_[i]);
        shapes.diagonal_ids.push_back(i);
      }
      // Written for every tile, even one with no solids: its start then repeats and its range is
      // empty. The arrays end with one entry more than there are tiles.
      shapes.buttress_starts.push_back(static_cast<std::uint32_t>(shapes.buttresses.size()));
      shapes.diagonal_starts.push_back(static_cast<std::uint32_t>(shapes.diagonals.size()));
    }
  }
  return shapes;
}

}  // namespace brindlemar::sim
