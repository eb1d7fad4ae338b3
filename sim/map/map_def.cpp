// The arena builders: each expands its compiled-in terrain and places its sites; map_def builds an
// arena from its row.
#include "sim/map/map_def.hpp"

#include "sim/map/arena_traits.hpp"
#include "sim/map/detail/check.hpp"

namespace brindlemar::sim {

using namespace map_detail;

namespace {

constexpr float kSiteRadius = 0.45f;

// Nodes, spawns, team points and pools without a given height stand on the floor under their
// footprint, probed from height 0.
Vec3 site(const TileGrid& grid, SiteXZ s) {
  const auto room = grid.clearance_at(Vec3{s.x, 0.0f, s.z}, kSiteRadius);
  require(room.has_value(), "map site has a walkable footprint");
  return Vec3{s.x, room->floor + 1.0f, s.z};
}

std::array<Vec3, 3> sites3(const TileGrid& grid, const std::array<SiteXZ, 3>& xz) {
  return {site(grid, xz[0]), site(grid, xz[1]), site(grid, xz[2])};
}

std::vector<IntervalList> interval_lists(const IntervalTable& table) {
  require(!table.list_starts.empty(), "interval table has list offsets");
  std::vector<IntervalList> lists;
  lists.reserve(table.list_starts.size() - 1);
  for (std::size_t i = 0; i + 1 < table.list_starts.size(); ++i) {
    const std::uint32_t begin = table.list_starts[i];
    const std::uint32_t end = table.list_starts[i + 1];
    require(begin <= end && end <= table.intervals.size(), "interval table offsets ascend within the table");
    lists.emplace_back(table.intervals.begin() + begin, table.intervals.begin() + end);
  }
  return lists;
}

TileGrid height_grid(const HeightTerrain& t, float origin) {
  return TileGrid::from_rows(t.rows, origin, origin).with_heights(height_records(t.height_runs), t.profiles);
}

TileGrid column_grid(const ColumnTerrain& t, const std::vector<IntervalList>& lists) {
  return TileGrid::from_rows(t.rows, -128.0f, -128.0f).with_open_columns(open_column_runs(t.runs, lists));
}

std::vector<ButtressPlacement> placements(std::span<const ButtressRecord> records,
                                          const std::vector<IntervalList>& lists) {
  std::vector<ButtressPlacement> out(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    out[i].cell = records[i].cell;
    out[i].base = records[i].base;
    for (std::size_t c = 0; c < 128; ++c) {
      const std::uint16_t list = records[i].columns[c];
      require(list < lists.size(), "buttress column names a list of the interval table");
      out[i].columns[c] = lists[list];
    }
  }
  return out;
}

std::vector<PoolSite> pool_sites(const TileGrid& grid, std::span<const PoolRecord> records) {
  std::vector<PoolSite> out;
  out.reserve(records.size());
  for (const PoolRecord& r : records) out.push_back(PoolSite{site(grid, {r.x, r.z}), r.difficulty, r.id});
  return out;
}

}  // namespace

std::string_view map_id_name(MapId id) {
  const ArenaTraits* traits = arena_traits(id);
  return traits ? traits->name : "MapId(?)";
}

std::vector<HeightRecord> height_records(std::span<const HeightRun> runs) {
  std::vector<HeightRecord> out;
  for (const HeightRun& run : runs) out.insert(out.end(), run.count, run.record);
  return out;
}

MapDef grid_map(MapId id, TileGrid grid, const std::array<SiteXZ, 3>& node_sites,
                const std::array<SiteXZ, 3>& spawn_sites, const std::array<SiteXZ, 15>& team_point_sites,
                std::span<const PoolRecord> pools) {
  MapDef def;
  def.id = id;
  def.nodes = sites3(grid, node_sites);
  def.spawns = sites3(grid, spawn_sites);
  for (std::size_t team = 0; team < 3; ++team)
    for (std::size_t i = 0; i < 5; ++i) def.team_points[team].push_back(site(grid, team_point_sites[team * 5 + i]));
  def.pools = pool_sites(grid, pools);
  def.grid = std::move(grid);
  return def;
}

MapDef map_def(MapId id) {
  MapDef def;
  if (const ArenaTraits* row = arena_traits(id)) {
    require(row->build != nullptr, "every arena's row names its builder");
    def = row->build();
    require(def.id == id && def.grid.has_value() == row->grid,
            "an arena's builder gives its id, and a grid where its row says so");
    if (row->pool_links) def.pool_links = *row->pool_links;
  }
  // Match set-up pays for the caches, not the first tick that queries the terrain.
  def.prepare();
  return def;
}

// Nodes 20 and spawns 24 units from the centre, 120 degrees apart; no terrain grid.
MapDef demo_map() {
  MapDef def;
  def.id = MapId::DemoArena;
  def.nodes = {Vec3{0.0f, 1.0f, -20.0f}, Vec3{17.32f, 1.0f, 10.0f}, Vec3{-17.32f, 1.0f, 10.0f}};
  def.spawns = {Vec3{0.0f, 1.0f, -24.0f}, Vec3{20.784077f, 1.0f, 12.000044f}, Vec3{-20.784077f, 1.0f, 12.000044f}};
  return def;
}

MapDef vezuviro_map() {
  TileGrid grid = height_grid(arenas::keep_terrain(), -95.0f);
  MapDef def;
  def.id = MapId::VezuviroKeep;
  def.nodes = sites3(grid, {{{-58, 12}, {8, -42}, {74, 12}}});
  def.spawns = sites3(grid, {{{-56, 8}, {4, -42}, {76, 8}}});
  const SiteXZ points[3][5] = {
      {{-68, 26}, {-40, 48}, {-34, 0}, {-2, 50}, {-10, 10}},
      {{14, -52}, {-16, -50}, {24, -20}, {6, 8}, {28, 18}},
      {{88, 24}, {64, 0}, {58, 42}, {20, 46}, {36, 20}},
  };
  for (std::size_t team = 0; team < 3; ++team)
    for (const SiteXZ& p : points[team]) def.team_points[team].push_back(site(grid, p));
  const PoolRecord pools[] = {
      {-49, -19, 0, 11}, {-1, -7, 1, 11}, {37, -21, 2, 11}, {69, -19, 3, 11}, {-19, -33, 5, 11},
      {45, 11, 6, 11},   {-27, 11, 7, 11}, {-17, 43, 8, 11}, {35, 43, 9, 11},
  };
  def.pools = pool_sites(grid, pools);
  def.grid = std::move(grid);
  return def;
}

// The keep rebuilt on the finer glacier-sized grid, shifted 13 units towards -x and -z.
MapDef vezuviro_lab_map() {
  const ColumnTerrain& terrain = arenas::keep_lab_terrain();
  MapDef def;
  def.id = MapId::VezuviroKeepLab;
  def.grid = column_grid(terrain, interval_lists(terrain.lists));
  def.nodes = {Vec3{-71.0f, 1.25f, -1.0f}, Vec3{-5.0f, 1.25f, -55.0f}, Vec3{61.0f, 1.25f, -1.0f}};
  def.spawns = {Vec3{-69.0f, 1.0f, -5.0f}, Vec3{-9.0f, 1.0f, -55.0f}, Vec3{63.0f, 1.0f, -5.0f}};
  def.pools = {
      {{-62.0f, 9.625f, -32.0f}, 11, 0}, {{-14.0f, 7.625f, -20.0f}, 11, 1}, {{24.0f, 5.625f, -34.0f}, 11, 2},
      {{56.0f, 9.625f, -32.0f}, 11, 3},  {{-32.0f, 14.625f, -46.0f}, 11, 5}, {{32.0f, 6.625f, -2.0f}, 11, 6},
      {{-40.0f, 6.625f, -2.0f}, 11, 7},  {{-30.0f, 1.625f, 30.0f}, 11, 8},  {{22.0f, 1.625f, 30.0f}, 11, 9},
  };
  return def;
}

MapDef vadarovo_map() {
  const std::vector<TileCell> lifts{{0, 42}, {108, 42}, {55, 102}};
  TileGrid grid = height_grid(arenas::temple_terrain(), -108.0f).with_levitators(lifts);
  const PoolRecord pools[] = {
      {-26, -46, 0, 9}, {30, -46, 1, 9},  {30, 2, 2, 9},   {30, 32, 3, 9},  {-26, 2, 4, 10},
      {-26, 32, 5, 9},  {-74, -22, 6, 15}, {74, -22, 7, 15}, {2, 62, 8, 15},
  };
  return grid_map(MapId::VadarovoTemple, std::move(grid), {{{3, 87}, {99, -23}, {-97, -23}}},
                  {{{3, 81}, {93, -23}, {-91, -23}}},
                  {{{17, 77}, {-33, 53}, {-9, 29}, {13, 7}, {-21, 83},
                    {97, -49}, {85, 1}, {49, -33}, {19, -23}, {15, -21},
                    {-83, -5}, {-91, -49}, {-45, -33}, {-15, -21}, {-7, -49}}},
                  pools);
}

MapDef rorivuzezi_map() {
  const std::vector<TileCell> lifts{{58, 6},  {58, 47}, {30, 58}, {49, 62}, {50, 62}, {66, 62},
                                    {67, 62}, {2, 66},  {55, 66}, {61, 66}, {87, 67}, {117, 69},
                                    {74, 72}, {75, 72}, {24, 79}, {49, 80}, {50, 80}};
  TileGrid grid = height_grid(arenas::ruins_terrain(), -120.0f).with_levitators(lifts);
  const PoolRecord pools[] = {
      {-4, -8, 0, 8},   {-32, 12, 1, 8}, {26, -4, 2, 8},   {-60, 20, 3, 8}, {56, 24, 4, 8},
      {4, -36, 5, 8},   {6, 70, 6, 9},   {34, 54, 7, 8},   {-38, 64, 8, 8}, {-42, -34, 9, 8},
      {46, -28, 10, 8}, {-86, 14, 11, 9}, {-4, -78, 12, 9}, {86, 20, 13, 9},
  };
  return grid_map(MapId::RorivuzeziRuins, std::move(grid), {{{-109, 13}, {109, 19}, {-3, -101}}},
                  {{{-111, 13}, {111, 19}, {-3, -103}}},
                  {{{-91, -7}, {-73, 17}, {-39, 61}, {-19, 13}, {3, 43},
                    {93, 35}, {73, -3}, {51, 73}, {15, 9}, {29, 29},
                    {17, -85}, {-3, -49}, {9, -25}, {-27, -39}, {9, 9}}},
                  pools);
}

MapDef dider_map() {
  const GlacierTerrain& terrain = arenas::glacier_terrain();
  const std::vector<IntervalList> lists = interval_lists(terrain.columns.lists);
  const std::vector<TileCell> lifts{{74, 32}, {46, 33}, {60, 33}, {62, 37}, {37, 38},
                                    {47, 40}, {80, 44}, {56, 48}, {70, 71}};
  TileGrid grid = column_grid(terrain.columns, lists).with_levitators(lifts);
  require(grid.glacier_buttresses().empty(), "glacier grid holds no buttress before its batches");
  constexpr std::uint8_t kBatchTurns[4] = {0, 2, 1, 3};
  for (std::size_t b = 0; b < 4; ++b)
    grid = std::move(grid).with_buttress_batch(placements(terrain.buttress_batches[b], lists), kBatchTurns[b]);

  MapDef def;
  def.id = MapId::DiderGlacier;
  def.nodes = {Vec3{-73.0f, 4.125f, -27.0f}, Vec3{-11.0f, 4.125f, 85.0f}, Vec3{63.0f, 4.125f, -13.0f}};
  def.spawns = {Vec3{-73.0f, 4.0f, -31.0f}, Vec3{-11.0f, 4.0f, 81.0f}, Vec3{63.0f, 4.0f, -17.0f}};
  def.pools = {
      {{-74.0f, 13.125f, -64.0f}, 5, 0},  {{-12.0f, 13.125f, 48.0f}, 5, 1},  {{62.0f, 13.125f, -50.0f}, 5, 2},
      {{-36.0f, -2.875f, -74.0f}, 6, 3},  {{-14.0f, -2.875f, -82.0f}, 6, 4}, {{18.0f, -2.875f, -78.0f}, 6, 5},
      {{-10.0f, -2.875f, -18.0f}, 6, 6},  {{-20.0f, -2.875f, -50.0f}, 6, 7}, {{8.0f, 6.125f, -48.0f}, 6, 8},
      {{-56.0f, 14.125f, -14.0f}, 4, 9},  {{-90.0f, 14.125f, -14.0f}, 4, 10}, {{-72.0f, 14.125f, -42.0f}, 4, 11},
      {{-10.0f, 14.125f, 68.0f}, 4, 12},  {{6.0f, 14.125f, 98.0f}, 4, 13},   {{-28.0f, 14.125f, 98.0f}, 4, 14},
      {{46.0f, 14.125f, 0.0f}, 4, 15},    {{80.0f, 14.125f, 0.0f}, 4, 16},   {{64.0f, 14.125f, -30.0f}, 4, 17},
  };
  def.grid = std::move(grid).with_diagonal_batch(terrain.diagonals);
  return def;
}

namespace maps::duel {

std::string tile_rows(std::uint32_t row) {
  std::string out(20, '.');
  out[0] = '#';
  out[19] = '#';
  if (row == 0 || row == 19) out.assign(20, '#');
  // The four pillars: 2 by 1 tiles each.
  if (row == 6 || row == 13)
    for (std::size_t c : {4u, 5u, 14u, 15u}) out[c] = '#';
  return out;
}

}  // namespace maps::duel

MapDef duel_map() {
  std::vector<std::string> rows;
  for (std::uint32_t r = 0; r < 20; ++r) rows.push_back(maps::duel::tile_rows(r));
  const std::vector<std::string_view> views(rows.begin(), rows.end());
  TileGrid grid = TileGrid::from_rows(views, -20.0f, -20.0f);
  MapDef def;
  def.id = MapId::DuelArena;
  def.nodes = sites3(grid, {{{0, -13}, {0, 13}, {0, 0}}});
  def.spawns = sites3(grid, {{{0, -17}, {0, 17}, {5, 0}}});
  def.grid = std::move(grid);
  return def;
}

}  // namespace brindlemar::sim
