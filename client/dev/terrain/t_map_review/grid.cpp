/*
 * Turns a snapshot's coarse tile masks and run-length coded sub-columns into a TileGrid, then
 * moves a map's sites to the heights the snapshot gives them. decode_grid checks shape, profiles,
 * runs and lifts in that order, since later steps index with values that earlier ones have
 * bounded. The grid it returns is what supported queries to decide whether an avatar fits at a
 * point, and install_sites puts spawns, nexuses and pools through that query. Failures come back
 * as a StartupError, and the map is written after the last check, so a refusal leaves it as it
 * was.
 */
#include "client/dev/terrain/t_map_review/grid.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

namespace brindlemar::client::t_map_review {

using engine::Vec3;

namespace {

// Everything but '#' counts as open, so '!', '.' and '~' tiles all need their 64 sub-columns
// spelled out in the runs.
bool open_char(char c) { return c != '#'; }

// A decoded sub-column keeps its profile's index; the intervals are copied only into the grid.
struct ColumnRecord {
  std::int32_t x = 0;
  std::int32_t z = 0;
  std::uint32_t profile = 0;
};

}  // namespace

Startup<DecodedGrid> decode_grid(const Snapshot& s) {
  if (s.schema != "BRINDLEMAR_T_LAYER_CANDIDATE_V1" || s.width < 1 || s.width > 128 || s.height < 1 ||
      s.height > 128 || !std::isfinite(s.origin[0]) || !std::isfinite(s.origin[1]))
    return StartupError("Invalid candidate schema/grid dimensions/origin");
  const std::uint64_t width = s.width, height = s.height;
  if (s.rows.size() != height ||
      !std::all_of(s.rows.begin(), s.rows.end(), [&](const std::string& row) {
        return row.size() == width && row.find_first_not_of("!#.~") == std::string::npos;
      }))
    return StartupError("Malformed candidate masks");
  if (s.heights.size() != width * height ||
      !std::all_of(s.heights.begin(), s.heights.end(), [](const Interval16& h) { return h[0] <= h[1]; }))
    return StartupError("Malformed candidate coarse heights");
  // Profile 0 is the explicit solid column: it has to exist and hold no free interval.
  if (s.profiles.empty() || s.profiles.size() > 65536 || !s.profiles[0].empty())
    return StartupError("Missing explicit solid profile");
  for (const auto& profile : s.profiles) {
    bool ok = profile.size() <= 128;
    // Intervals must have positive length and leave a gap before the next one: {0,4},{5,8} passes,
    // while {0,4},{4,8} is refused as touching. The size test comes first so that the last
    // interval never looks at a successor.
    for (std::size_t i = 0; ok && i < profile.size(); ++i)
      ok = profile[i][0] < profile[i][1] && (i + 1 == profile.size() || profile[i][1] < profile[i + 1][0]);
    if (!ok) return StartupError("Invalid, overlapping or touching free intervals");
  }
  std::uint64_t open_tiles = 0;
  for (const std::string& row : s.rows) open_tiles += std::count_if(row.begin(), row.end(), open_char);

  // Sub-columns are numbered row by row over the whole grid, eight to a tile on both axes. With
  // width 100 a row holds 800 of them, so n = 1605 gives x = 5, z = 2, which lies in tile (0, 0).
  const std::uint64_t total = 64 * width * height;
  const std::uint64_t row_cells = 8 * width;
  std::vector<ColumnRecord> records;
  records.reserve(64 * open_tiles);
  std::uint64_t empty = 0, intervals = 0, previous_end = 0;
  for (const auto& [start, count, profile] : s.column_runs) {
    // Runs must ascend without overlap, so no sub-column can be listed twice. Testing start >
    // total first keeps total - start from wrapping; with total 6400 and start 6390, a count of 10
    // fits and 11 is refused.
    if (count < 1 || count > 65535 || start < previous_end || start > total || total - start < count ||
        profile >= s.profiles.size())
      return StartupError("Malformed/duplicate/out-of-range quarter-column run");
    // Charged before the run is expanded: a single run of 65535 columns with a 128-interval
    // profile already stands for 8388480 intervals, nearly twice the cap of 4194304.
    intervals += std::uint64_t{count} * s.profiles[profile].size();
    if (intervals > kMaxDecodedIntervals) return StartupError("Malformed/duplicate/out-of-range quarter-column run");
    for (std::uint64_t n = start; n < std::uint64_t{start} + count; ++n) {
      const auto x = static_cast<std::int32_t>(n % row_cells), z = static_cast<std::int32_t>(n / row_cells);
      if (!open_char(s.rows[static_cast<std::size_t>(z / 8)][static_cast<std::size_t>(x / 8)]))
        return StartupError("Quarter override on a closed coarse tile");
      records.push_back(ColumnRecord{x, z, profile});
      if (s.profiles[profile].empty()) ++empty;
    }
    previous_end = std::uint64_t{start} + count;
  }
  // The runs are disjoint and stay on open tiles, so equal counts prove that every open sub-column
  // was given. A gap in the runs is refused here, even where the column was meant to be solid.
  if (records.size() != 64 * open_tiles)
    return StartupError("Missing explicit quarter overrides would invent legacy fallback air");

  std::set<sim::TileCell> lifts;
  for (const auto& [x, z] : s.lifts) {
    const bool inside = x >= 0 && z >= 0 && static_cast<std::uint64_t>(x) < width && static_cast<std::uint64_t>(z) < height;
    // The bounds test has to come before the row lookup, and the insert last: its second result is
    // false for a tile already in the set, which is how duplicates are caught.
    if (!inside || !open_char(s.rows[static_cast<std::size_t>(z)][static_cast<std::size_t>(x)]) ||
        !lifts.insert(sim::TileCell{x, z}).second)
      return StartupError("Malformed/duplicate levitator tile");
  }

  // These views borrow the snapshot's strings and copy nothing, so s must stay alive while
  // from_rows reads them.
  const std::vector<std::string_view> rows(s.rows.begin(), s.rows.end());
  std::vector<sim::HeightRecord> heights;
  heights.reserve(s.heights.size());
  for (const Interval16& h : s.heights) heights.push_back(sim::HeightRecord{h[0], h[1], 0});
  const sim::ProfileEntry flat{0, {}};
  std::vector<sim::OpenColumn> columns;
  columns.reserve(records.size());
  // The intervals copied here add up to the sum counted over the runs, so the cap also bounds what
  // this loop allocates.
  for (const ColumnRecord& r : records) {
    sim::IntervalList list;
    list.reserve(s.profiles[r.profile].size());
    for (const Interval16& i : s.profiles[r.profile]) list.push_back(sim::ColumnInterval{i[0], i[1]});
    columns.push_back(sim::OpenColumn{sim::SubCell{r.x, r.z}, std::move(list)});
  }
  const std::vector<sim::TileCell> lift_cells(lifts.begin(), lifts.end());  // ascending (x, z)
  sim::TileGrid grid = sim::TileGrid::from_rows(rows, s.origin[0], s.origin[1])
                           .with_heights(std::move(heights), std::span(&flat, 1))
                           .with_open_columns(std::move(columns))
                           .with_levitators(lift_cells);
  return DecodedGrid{std::move(grid), records.size(), empty};
}

// A site sits one unit above its floor: over a floor at 2.0 it must be at 3.0, within 0.0001, and
// the top must be at 4.0 or higher. surface_at answers for the point itself, then clearance_at for
// the footprint around it.
Startup<void> supported(const sim::TileGrid& grid, Vec3 site) {
  const StartupError solid("Site origin is nonfinite or inside solid terrain");
  if (!std::isfinite(site.x) || !std::isfinite(site.y) || !std::isfinite(site.z)) return solid;
  const auto surface = grid.surface_at(site);
  if (!surface || !(surface->floor <= site.y && site.y <= surface->top)) return solid;
  const auto room = grid.clearance_at(site, 0.45f);
  if (!room) return StartupError("Site lacks complete avatar footprint support");
  // The comparisons are negated so that a NaN fails them instead of slipping through.
  if (!(room->top - room->floor >= 2.0f) || !(std::fabs(site.y - room->floor - 1.0f) <= 0.0001f))
    return StartupError("Site is not standing on candidate support with full avatar headroom");
  return {};
}

namespace {

// Values above 32767 turn negative, 65535 becoming -1, before they are compared with the
// snapshot's numbers.
std::int16_t as_i16(std::uint16_t v) { return static_cast<std::int16_t>(v); }

}  // namespace

Startup<void> install_sites(const Snapshot& s, const sim::TileGrid& grid, sim::MapDef& map) {
  if (s.team_order != std::array<std::string, 3>{"chaos", "order", "balance"} ||
      s.source_nexus_ids != std::array<std::uint8_t, 3>{2, 1, 0})
    return StartupError("Candidate team/source-Nexus ordering differs");
  if (!map.pool_links) return StartupError("T source map lacks a verified power graph");
  const sim::PoolLinks& links = *map.pool_links;
  // A size mismatch clears same_graph at once, which also keeps the loop over pools from indexing
  // the snapshot's list past its end.
  bool same_graph = s.pool_links.size() == links.links.size();
  for (std::size_t t = 0; t < 3; ++t)
    for (std::size_t i = 0; i < 5; ++i) same_graph = same_graph && s.nexus_links[t][i] == as_i16(links.home_pools[t][i]);
  for (std::size_t p = 0; same_graph && p < links.links.size(); ++p) {
    same_graph = s.pool_links[p].id == links.links[p].id;
    for (std::size_t i = 0; i < 5; ++i) same_graph = same_graph && s.pool_links[p].links[i] == as_i16(links.links[p].neighbours[i]);
  }
  if (!same_graph) return StartupError("Candidate aliases/drops/changes source graph identities");

  // X and Z are compared exactly, with no tolerance, because a candidate may change only the
  // height. The support test then combines the shipped X and Z with the candidate's Y.
  const auto check_site = [&](const Vec3f& candidate, const Vec3& shipped) -> Startup<void> {
    if (candidate[0] != shipped.x || candidate[2] != shipped.z)
      return StartupError("Candidate moved or permuted team site XZ");
    return supported(grid, Vec3{shipped.x, candidate[1], shipped.z});
  };
  for (std::size_t i = 0; i < 3; ++i)
    if (auto r = check_site(s.spawns[i], map.spawns[i]); !r) return r;
  for (std::size_t i = 0; i < 3; ++i)
    if (auto r = check_site(s.nexuses[i], map.nodes[i]); !r) return r;
  if (s.pools.size() != map.pools.size()) return StartupError("Candidate omitted/added source pools");
  // Pools are matched by position in the list, so the same pools in another order are refused.
  for (std::size_t i = 0; i < s.pools.size(); ++i) {
    const SnapshotPool& c = s.pools[i];
    const sim::PoolSite& p = map.pools[i];
    if (c.id != p.id || c.power != as_i16(p.difficulty) || c.x != p.position.x || c.z != p.position.z)
      return StartupError("Candidate pool ID/XZ/power differs from source");
    if (auto r = supported(grid, Vec3{c.x, c.y, c.z}); !r) return r;
  }
  // Nothing from here on can fail. Moving one of these writes up among the checks would leave the
  // map half updated after a refusal.
  for (std::size_t i = 0; i < 3; ++i) {
    map.spawns[i].y = s.spawns[i][1];
    map.nodes[i].y = s.nexuses[i][1];
  }
  for (std::size_t i = 0; i < s.pools.size(); ++i) map.pools[i].position.y = s.pools[i].y;
  return {};
}

}  // namespace brindlemar::client::t_map_review
