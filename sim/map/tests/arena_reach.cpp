#include "sim/map/tests/arena_reach.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace brindlemar::sim::test {

namespace {

constexpr float kProbe = 0.45f;

std::optional<Vec3> settle(const TileGrid& grid, Vec3 p, const Surface& s) {
  const auto c = grid.clearance_at(p, kProbe);
  if (!c || c->top - c->floor < 2.0f) return std::nullopt;
  const Vec3 q{p.x, c->floor + 1.0f, p.z};
  const auto column = grid.surface_at(q);
  if (!column || !(*column == s)) return std::nullopt;
  const auto again = grid.clearance_at(q, kProbe);
  if (!again || std::fabs(again->floor - c->floor) > 1e-5f || again->top - again->floor < 2.0f) return std::nullopt;
  return q;
}

}  // namespace

const MapDef& built_arena(MapId id) {
  static const std::vector<MapDef> all = [] {
    std::vector<MapDef> defs;
    for (MapId m : kMapIds) defs.push_back(map_def(m));
    return defs;
  }();
  return all[static_cast<std::size_t>(id)];
}

std::optional<Vec3> standing_centre(const TileGrid& grid, Vec3 p) {
  const auto s = grid.surface_at(p);
  if (!s) return std::nullopt;
  if (auto q = settle(grid, p, *s)) return q;
  const auto c = grid.clearance_at(p, kProbe);
  if (!c) return std::nullopt;
  for (const PlacedGlacierButtress& b : grid.glacier_buttresses()) {
    if (b.shape.origin.x != p.x || b.shape.origin.z != p.z) continue;
    if (!b.overlaps_box(Vec3{p.x, c->floor + 1.0f, p.z}, kProbe, 1.0f)) continue;
    static constexpr float kFacing[4][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {-1.0f, 0.0f}};
    const auto& f = kFacing[b.quarter_turns & 3];
    for (float push : {0.25f, 0.125f}) {
      const Vec3 q{p.x + f[0] * push, p.y, p.z + f[1] * push};
      const auto room = grid.clearance_at(q, kProbe);
      if (!room || room->top - room->floor < 2.0f) continue;
      // The pushed place must still belong to the candidate's column.
      const auto column = grid.surface_at(Vec3{p.x, room->floor + 1.0f, p.z});
      if (!column || !(*column == *s)) continue;
      const Vec3 stand{q.x, room->floor + 1.0f, q.z};
      const auto again = grid.clearance_at(stand, kProbe);
      if (again && std::fabs(again->floor - room->floor) <= 1e-5f && again->top - again->floor >= 2.0f) return stand;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

Reach::Reach(const TileGrid& grid, StepRule rule) : grid_(grid), rule_(rule) {
  for (std::int32_t r = 0; r < grid.height(); ++r) {
    for (std::int32_t c = 0; c < grid.width(); ++c) {
      tile_starts_.push_back(static_cast<std::uint32_t>(nodes_.size()));
      if (!grid.passable(c, r)) continue;
      if (rule == StepRule::Tiles) {
        nodes_.push_back(grid.tile_center(c, r));
        node_tiles_.push_back({c, r});
        continue;
      }
      const TileStanding t = grid.tile_centers(c, r);
      for (const Surface& s : t.intervals) {
        if (!(s.top - s.floor >= 2.0f)) continue;
        if (auto p = standing_centre(grid, Vec3{t.position.x, s.floor + 1.0f, t.position.z})) {
          nodes_.push_back(*p);
          node_tiles_.push_back({c, r});
        }
      }
    }
  }
  tile_starts_.push_back(static_cast<std::uint32_t>(nodes_.size()));
  edges_.resize(nodes_.size());
}

std::optional<std::uint32_t> Reach::node_at(Vec3 site) const {
  const auto col = static_cast<std::int32_t>(std::floor((site.x - grid_.origin().x) * 0.5f));
  const auto row = static_cast<std::int32_t>(std::floor((site.z - grid_.origin().y) * 0.5f));
  if (col < 0 || row < 0 || col >= grid_.width() || row >= grid_.height()) return std::nullopt;
  const std::size_t tile = static_cast<std::size_t>(row) * grid_.width() + static_cast<std::size_t>(col);
  std::vector<std::uint32_t> here;
  for (std::uint32_t i = tile_starts_[tile]; i < tile_starts_[tile + 1]; ++i) here.push_back(i);
  if (rule_ == StepRule::Tiles) return here.empty() ? std::nullopt : std::optional(here.front());
  std::stable_sort(here.begin(), here.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::fabs(nodes_[a].y - site.y) < std::fabs(nodes_[b].y - site.y);
  });
  for (std::uint32_t i : here)
    if (grid_.walk_edge(site, nodes_[i]) && grid_.walk_edge(nodes_[i], site)) return i;
  return std::nullopt;
}

std::vector<std::uint32_t> Reach::tile_nodes(std::int32_t col, std::int32_t row) const {
  std::vector<std::uint32_t> out;
  if (col < 0 || row < 0 || col >= grid_.width() || row >= grid_.height()) return out;
  const std::size_t tile = static_cast<std::size_t>(row) * grid_.width() + static_cast<std::size_t>(col);
  for (std::uint32_t i = tile_starts_[tile]; i < tile_starts_[tile + 1]; ++i) out.push_back(i);
  return out;
}

const std::vector<std::uint32_t>& Reach::edges(std::uint32_t n) {
  if (edges_[n]) return *edges_[n];
  std::vector<std::uint32_t> out;
  const auto [c, r] = node_tiles_[n];
  for (auto [dc, dr] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    if (!grid_.passable(c + dc, r + dr)) continue;
    const std::size_t tile = static_cast<std::size_t>(r + dr) * grid_.width() + static_cast<std::size_t>(c + dc);
    for (std::uint32_t m = tile_starts_[tile]; m < tile_starts_[tile + 1]; ++m) {
      const bool step = rule_ == StepRule::Tiles || grid_.lift_exit(nodes_[n], nodes_[m]).has_value() ||
                        grid_.walk_edge(nodes_[n], nodes_[m]);
      if (step) out.push_back(m);
    }
  }
  edges_[n] = std::move(out);
  return *edges_[n];
}

std::vector<bool> Reach::from(std::uint32_t start) {
  std::vector<bool> seen(nodes_.size(), false);
  std::deque<std::uint32_t> open{start};
  seen[start] = true;
  while (!open.empty()) {
    const std::uint32_t n = open.front();
    open.pop_front();
    for (std::uint32_t m : edges(n))
      if (!seen[m]) seen[m] = true, open.push_back(m);
  }
  return seen;
}

std::vector<bool> Reach::reaching(std::span<const std::uint32_t> goals) {
  std::vector<std::vector<std::uint32_t>> back(nodes_.size());
  for (std::uint32_t n = 0; n < nodes_.size(); ++n)
    for (std::uint32_t m : edges(n)) back[m].push_back(n);
  std::vector<bool> seen(nodes_.size(), false);
  std::deque<std::uint32_t> open;
  for (std::uint32_t g : goals)
    if (!seen[g]) seen[g] = true, open.push_back(g);
  while (!open.empty()) {
    const std::uint32_t n = open.front();
    open.pop_front();
    for (std::uint32_t m : back[n])
      if (!seen[m]) seen[m] = true, open.push_back(m);
  }
  return seen;
}

std::optional<Vec3> grounded(const TileGrid& grid, Vec3 p) {
  const auto c = grid.clearance_at(p, kProbe);
  if (!c || !std::isfinite(c->floor) || std::isnan(c->top) || c->top - c->floor < 2.0f) return std::nullopt;
  p.y = c->floor + 1.0f;
  const auto again = grid.clearance_at(p, kProbe);
  if (!again) return std::nullopt;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
  if (std::fabs(again->floor - c->floor) > 0.001f || c->floor + 2.0f > again->top + 0.001f) return std::nullopt;
  if (grid.analytic_overlap(p, kProbe, 1.0f)) return std::nullopt;
  return p;
}

std::optional<Vec3> place_avatar(const MapDef& map, std::size_t team, Vec3 desired, std::span<const Vec3> placed) {
  const TileGrid& grid = *map.grid;
  const Vec3 anchor = map.spawns[team];
  const auto g = grounded(grid, anchor);
  if (!g || std::fabs(g->y - anchor.y) > 1.1885f) return std::nullopt;
  auto accept = [&](Vec3 c) -> std::optional<Vec3> {
    if ((c.x - g->x) * (c.x - g->x) + (c.z - g->z) * (c.z - g->z) > 144.0f) return std::nullopt;
    for (const Vec3& q : placed)
      if ((c.x - q.x) * (c.x - q.x) + (c.z - q.z) * (c.z - q.z) < 15.992002f) return std::nullopt;
    c.y = g->y;
    const auto h = grounded(grid, c);
    if (!h || std::fabs(h->y - g->y) > 1.1885f) return std::nullopt;
    if (!grid.walk_edge(*g, *h) || !grid.walk_edge(*h, *g)) return std::nullopt;
    return h;
  };
  if (auto h = accept(desired)) return h;
  std::vector<Vec3> candidates;
  for (int j = -48; j <= 48; ++j)
    for (int k = -48; k <= 48; ++k) {
      const float dx = static_cast<float>(k) / 4.0f, dz = static_cast<float>(j) / 4.0f;
      if (dx * dx + dz * dz <= 144.0f) candidates.push_back(Vec3{g->x + dx, g->y, g->z + dz});
    }
  auto dist = [&](const Vec3& c) { return (c.x - desired.x) * (c.x - desired.x) + (c.z - desired.z) * (c.z - desired.z); };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Vec3& a, const Vec3& b) {
    if (dist(a) != dist(b)) return dist(a) < dist(b);
    if (a.x != b.x) return a.x < b.x;
    return a.z < b.z;
  });
  for (const Vec3& c : candidates)
    if (auto h = accept(c)) return h;
  return std::nullopt;
}

std::optional<std::vector<Vec3>> place_rosters(const MapDef& map, std::size_t local_team, int size) {
  std::vector<Vec3> placed;
  const auto local = place_avatar(map, local_team, map.spawns[local_team], placed);
  if (!local) return std::nullopt;
  placed.push_back(*local);
  static constexpr float kLateral[8] = {-4, 4, -8, 8, -4, 4, -8, 8};
  static constexpr float kBack[8] = {0, 0, 0, 0, 4, 4, 4, 4};
  for (std::size_t team = 0; team < 3; ++team) {
    const int bots = size - (team == local_team ? 1 : 0);
    const Vec3 s = map.spawns[team];
    float dx = map.nodes[team].x, dz = map.nodes[team].z;
    const float inv = 1.0f / std::sqrt(dx * dx + dz * dz);
    if (std::isfinite(inv) && inv > 0.0f) dx *= inv, dz *= inv;
    else dx = dz = 0.0f;
    for (int c = 0; c < bots; ++c) {
      const float l = kLateral[c % 8], b = kBack[c % 8];
      const Vec3 desired{s.x - l * dz - b * dx, s.y, s.z + l * dx - b * dz};
      const auto p = place_avatar(map, team, desired, placed);
      if (!p) return std::nullopt;
      placed.push_back(*p);
    }
  }
  return placed;
}

}  // namespace brindlemar::sim::test
