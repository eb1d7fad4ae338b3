/*
 * Places a shipped map's grid inside a 128 x 128 tile domain and records the result as a snapshot.
 * One whole-tile offset, worked out at the start, links domain tiles to grid tiles throughout. The
 * tile pass writes the rows and heights; the sub-column pass then reads those rows to find solid
 * cells, so it must come second. Lifts, spawns, pools and links are copied last.
 */
#include "tools/gen_t_candidates/layout.hpp"

#include <cmath>
#include <map>
#include <stdexcept>

#include "sim/map/map_def.hpp"

namespace brindlemar::gen_t_candidates {

using client::t_map_review::Interval16;
using client::t_map_review::Snapshot;

namespace {

constexpr int kDomain = 128;

// Heights are stored in 1/32 units, so 1.5 becomes 48. Infinity is caught first because lround has
// no defined result for it.
std::int16_t units32(float v) {
  if (std::isinf(v)) return sim::kOpenTop;
  return static_cast<std::int16_t>(std::lround(v * 32.0f));
}

// The order is the priority: an impassable tile is '#' whatever marks it carries, and '~' wins
// over '!'.
char tile_char(std::uint8_t flags) {
  if ((flags & sim::kTilePassable) == 0) return '#';
  if (flags & sim::kTileMarkTilde) return '~';
  if (flags & sim::kTileMarkBang) return '!';
  return '.';
}

}  // namespace

Layout lay_out(const client::t_map_review::CandidateDescriptor& d) {
  const sim::MapDef shipped = sim::map_def(d.map);
  const sim::TileGrid& grid = *shipped.grid;
  // A tile is two units wide. With a domain origin of -128 and a grid origin of -96, shift is 16
  // tiles.
  const float shift = (grid.origin().x - d.origin) * 0.5f;
  const int off = static_cast<int>(shift);
  // The cast drops any fraction, so a half-tile shift fails the comparison. One offset serves both
  // axes, hence the equal origins.
  if (static_cast<float>(off) != shift || grid.origin().x != grid.origin().y || off < 0 || off + grid.width() > kDomain ||
      off + grid.height() > kDomain)
    throw std::runtime_error("the shipped grid does not fit the candidate domain on whole tiles");

  Layout out;
  Snapshot& s = out.snapshot;
  s.schema = "BRINDLEMAR_T_LAYER_CANDIDATE_V1";
  s.width = s.height = kDomain;
  s.origin = {d.origin, d.origin};
  const auto shipped_tile = [&](int col, int row) -> std::optional<std::size_t> {
    const int c = col - off, r = row - off;
    if (c < 0 || r < 0 || c >= grid.width() || r >= grid.height()) return std::nullopt;
    return static_cast<std::size_t>(r) * grid.width() + static_cast<std::size_t>(c);
  };
  for (int row = 0; row < kDomain; ++row) {
    std::string line(kDomain, '#');
    for (int col = 0; col < kDomain; ++col) {
      const auto t = shipped_tile(col, row);
      if (t) line[static_cast<std::size_t>(col)] = tile_char(grid.tiles()[*t]);
      Interval16 h{0, 0};
      // The height list may be shorter than the tile list; tiles beyond its end keep {0, 0}.
      if (t && *t < grid.heights().size()) {
        const sim::HeightRecord& rec = grid.heights()[*t];
        h = {std::min(rec[0], rec[1]), std::max(rec[0], rec[1])};
      }
      s.heights.push_back(h);
    }
    s.rows.push_back(std::move(line));
  }

  // Profile 0 is the solid sub-column; identical interval lists share one profile.
  std::map<std::vector<Interval16>, std::uint32_t> profile_ids{{{}, 0}};
  s.profiles.push_back({});
  const std::uint32_t row_cells = 8 * kDomain;
  // An open run holds its first sub-column index, its length and its profile id.
  std::optional<std::array<std::uint32_t, 3>> run;
  const auto flush = [&] {
    if (run) s.column_runs.push_back(*run);
    run.reset();
  };
  for (std::uint32_t z = 0; z < row_cells; ++z)
    for (std::uint32_t x = 0; x < row_cells; ++x) {
      // Solid cells are neither stored nor counted; they show up only as gaps between runs.
      if (s.rows[z / 8][x / 8] == '#') {
        flush();
        continue;
      }
      std::vector<Interval16> profile;
      const auto surfaces = grid.cached_surfaces(static_cast<std::int32_t>(x) - 8 * off, static_cast<std::int32_t>(z) - 8 * off);
      for (const sim::Surface& surface : *surfaces) {
        const Interval16 next{units32(surface.floor), units32(surface.top)};
        // Only the last interval is compared, so this relies on surfaces arriving by rising floor.
        // {0, 32} then {32, 64} gives {0, 64}.
        if (!profile.empty() && profile.back()[1] >= next[0])
          profile.back()[1] = std::max(profile.back()[1], next[1]);  // touching: one interval
        else
          profile.push_back(next);
      }
      // The new id is the list size before the push, which keeps ids equal to positions in
      // s.profiles.
      const auto [it, fresh] = profile_ids.try_emplace(profile, static_cast<std::uint32_t>(s.profiles.size()));
      if (fresh) s.profiles.push_back(profile);
      const std::uint32_t n = z * row_cells + x;
      ++out.explicit_columns;
      if (profile.empty()) ++out.empty_columns;
      // Indices run on from one row to the next, so a run may cross a row end. At length 65535 a
      // new run starts.
      if (run && (*run)[2] == it->second && (*run)[0] + (*run)[1] == n && (*run)[1] < 65535) {
        ++(*run)[1];
      } else {
        flush();
        run = std::array<std::uint32_t, 3>{n, 1, it->second};
      }
    }
  flush();

  for (int row = 0; row < grid.height(); ++row)
    for (int col = 0; col < grid.width(); ++col)
      if (grid.tiles()[static_cast<std::size_t>(row) * grid.width() + static_cast<std::size_t>(col)] & sim::kTileLevitator)
        s.lifts.push_back({col + off, row + off});

  for (std::size_t i = 0; i < 3; ++i) {
    s.spawns[i] = {shipped.spawns[i].x, shipped.spawns[i].y, shipped.spawns[i].z};
    s.nexuses[i] = {shipped.nodes[i].x, shipped.nodes[i].y, shipped.nodes[i].z};
  }
  for (const sim::PoolSite& p : shipped.pools)
    s.pools.push_back({p.id, p.position.x, p.position.y, p.position.z, static_cast<std::int16_t>(p.difficulty)});
  const sim::PoolLinks& links = *shipped.pool_links;
  for (std::size_t t = 0; t < 3; ++t)
    for (std::size_t i = 0; i < 5; ++i) s.nexus_links[t][i] = static_cast<std::int16_t>(links.home_pools[t][i]);
  for (const sim::PoolLink& l : links.links) {
    client::t_map_review::SnapshotPoolLink link{static_cast<std::uint8_t>(l.id), {}};
    for (std::size_t i = 0; i < 5; ++i) link.links[i] = static_cast<std::int16_t>(l.neighbours[i]);
    s.pool_links.push_back(link);
  }
  s.team_order = {"chaos", "order", "balance"};
  s.source_nexus_ids = {2, 1, 0};
  return out;
}

}  // namespace brindlemar::gen_t_candidates
