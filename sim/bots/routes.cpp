/*
 * Plans walking routes for bots and grades lines of fire. route_from_actual first asks for a route
 * from the bot's own position, then tries standing centres nearby, and last a longer drop onto a
 * lower one. What it finds passes through simplify_ground_route, which cuts corners. Standing
 * points lie one unit above their floor, hence the many additions and subtractions of 1. The graph
 * and its walk memo belong to the caller and are reused between plans.
 */
#include "sim/bots/routes.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>

#include "core/num.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::sim::bots {

namespace {

constexpr float kEps = 0.00001f;
// Largest height difference between neighbouring waypoints that a corner cut may span, and between
// the bot's floor and its snapped point for it to count as standing.
constexpr float kStep = 1.1875f;
constexpr float kRadius = 0.45f;
constexpr Vec3 kActorHalf{0.45f, 1.0f, 0.45f};

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float hd2(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  return dx * dx + dz * dz;
}
float d2(Vec3 a, Vec3 b) {
  const Vec3 d = b - a;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Samples over a horizontal distance at 8 per unit, at least 1, at most kMaxSamples.
std::uint32_t samples(float horizontal_d2) {
  // A distance of 1.5 gives 12 samples. A distance of 0 gives 0, which the last line raises to 1
  // because callers divide by the result.
  const float n = std::ceil(std::sqrt(horizontal_d2) * 8.0f);
  // Written as a negated comparison so that NaN and infinity also land here and never reach the
  // integer cast.
  if (!(n <= static_cast<float>(kMaxSamples))) {
    static std::atomic<bool> logged{false};
    // The atomic exchange lets one caller through, so the warning appears once per process even
    // with several threads.
    if (!logged.exchange(true)) ENGINE_WARN("bots: a drop test was cut to {} samples", kMaxSamples);
    return kMaxSamples;
  }
  return std::max(static_cast<std::uint32_t>(n), 1u);
}

// Holds the grid by reference and the walls as a span, so it must not outlive either.
struct Ctx {
  const TileGrid& grid;
  std::span<const WallShape> walls;
  bool lev(Vec3 p) const { return grid.in_levitator(p); }
  bool walk(Vec3 p, Vec3 q) const { return grid.walk_edge(p, q); }
  bool clear(Vec3 p, Vec3 q) const { return walls.empty() || WallGeometry::actor_edge_clear(walls, p, q); }
  std::optional<Surface> clearance(Vec3 p) const { return grid.clearance_at(p, kRadius); }
};

// Ascending by squared 3-D distance from a, then x, z, y, all in the total order of floats.
void sort_from(std::vector<Vec3>& points, Vec3 a) {
  using core::total_order_key;
  // Comparing order keys instead of raw floats keeps the ordering valid even for NaN, and the
  // coordinate tie-breaks make the result independent of the order in which points were gathered.
  std::stable_sort(points.begin(), points.end(), [&](Vec3 p, Vec3 q) {
    return std::make_tuple(total_order_key(d2(a, p)), total_order_key(p.x), total_order_key(p.z),
                           total_order_key(p.y)) < std::make_tuple(total_order_key(d2(a, q)), total_order_key(q.x),
                                                                   total_order_key(q.z), total_order_key(q.y));
  });
}

// An off-ground bot may drop from a to c: same surface, at most 2 down, never rising on the way.
bool short_drop(const Ctx& x, Vec3 a, Vec3 c) {
  if (!finite(a) || !finite(c)) return false;
  const float h2 = hd2(a, c);
  // Squared distance: the points may be at most 2 apart horizontally. The negated form refuses NaN
  // as well.
  if (!(h2 <= 4.0f) || x.lev(a) || x.lev(c)) return false;
  const auto sa = x.grid.surface_at(a);
  const auto sc = x.grid.surface_at(c);
  if (!sa || !sc || !(*sa == *sc)) return false;
  const auto ca = x.clearance(a);
  const auto cc = x.clearance(c);
  if (!ca || !cc) return false;
  const float L = ca->floor;
  const float M = cc->floor;
  // Both points must be standing points, one unit above their own floor within kEps; a bot in
  // mid-air fails here.
  if (!(std::abs(a.y - L - 1.0f) <= kEps) || !(std::abs(c.y - M - 1.0f) <= kEps)) return false;
  // From floor 3, a landing floor of 1.5 passes, 3 fails because nothing drops, and 0.5 fails
  // because 2.5 is too far.
  if (!(L - M <= 2.0f) || !(L > M + kEps)) return false;
  if (!(ca->top - ca->floor >= 2.0f) || !(cc->top - cc->floor >= 2.0f)) return false;
  if (!x.walk(a, c) || !x.clear(a, c)) return false;
  const std::uint32_t n = samples(h2);
  // Carries the floor height along the line. Each sample is looked up from the last floor found,
  // which may stay level or sink but not rise or go below M. Going from 3 to 1.5, floors 3, 3, 1.5
  // pass, while 3, 1, 1.5 fail at 1.
  float current = L;
  for (std::uint32_t j = 1; j <= n; ++j) {
    const float f = static_cast<float>(j) / static_cast<float>(n);
    const Vec3 p{a.x + (c.x - a.x) * f, current + 1.0f, a.z + (c.z - a.z) * f};
    const auto sp = x.grid.surface_at(p);
    if (!sp || !(*sp == *sa)) return false;
    const auto cp = x.clearance(p);
    if (!cp || !std::isfinite(cp->floor)) return false;
    const float O = cp->floor;
    if (!(O <= current + kEps) || !(O >= M - kEps) || !(cp->top - O >= 2.0f)) return false;
    current = O;
  }
  return std::abs(current - M) <= kEps;
}

// A drop of more than 2 from a onto t that stays under open room all the way down.
bool long_drop(const Ctx& x, Vec3 a, Vec3 t, Vec3 g) {
  // Leaves out a, which route_from_actual checks before it gathers any drops.
  if (!finite(t) || !finite(g)) return false;
  const float h2 = hd2(a, t);
  if (!(h2 <= 4.0f) || x.lev(a) || x.lev(t)) return false;
  const auto sa = x.grid.surface_at(a);
  const auto st = x.grid.surface_at(t);
  if (!sa || !st || !(*sa == *st)) return false;
  const auto ca = x.clearance(a);
  const auto ct = x.clearance(t);
  if (!ca || !ct) return false;
  const float L = ca->floor;
  const float M = ct->floor;
  // Starts just where short_drop ends: the fall must be more than 2.
  if (!(std::abs(a.y - L - 1.0f) <= kEps) || !(L - M > 2.0f) || !(std::abs(t.y - M - 1.0f) <= kEps)) return false;
  // The room at both ends must reach the bot's head at take-off height, since the samples below
  // cross the gap at a.y before going down.
  if (!(ca->top >= a.y + 1.0f) || !(ct->top >= a.y + 1.0f)) return false;
  if (!walking_leg_clear(x.grid, x.walls, a, t)) return false;
  const std::uint32_t n = samples(h2);
  float current = L;
  // Starts at 0, unlike short_drop, so the column at the take-off point is tested too. For each
  // sample the box is swept from take-off height down to the local floor, so the fall is clear
  // wherever on the line it begins.
  for (std::uint32_t k = 0; k <= n; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(n);
    const Vec3 p{a.x + (t.x - a.x) * f, a.y, a.z + (t.z - a.z) * f};
    const Vec3 q{p.x, current + 1.0f, p.z};
    const auto sq = x.grid.surface_at(q);
    if (!sq || !(*sq == *sa)) return false;
    const auto cq = x.clearance(q);
    if (!cq || !std::isfinite(cq->floor)) return false;
    const float w = cq->floor;
    if (!(w <= current + kEps) || !(w >= M - kEps) || !(cq->top >= a.y + 1.0f)) return false;
    const Vec3 landing{q.x, w + 1.0f, q.z};
    if (!x.clear(p, landing) || !x.grid.analytic_motion_clear(p, landing, kRadius, 1.0f)) return false;
    current = w;
  }
  return std::abs(current - M) <= kEps;
}

}  // namespace

std::optional<TileCell> tile_under(const TileGrid& grid, Vec3 p) {
  // Tiles are 2 units wide, and the origin's y holds the world z. With an origin x of -10, a point
  // at x -3.5 gives 6.5 / 2 = 3.25, so column 3.
  const float fc = std::floor((p.x - grid.origin().x) / 2.0f);
  const float fr = std::floor((p.z - grid.origin().y) / 2.0f);
  // Range checks run on the floats, before the casts, so NaN and huge values give no tile instead
  // of an undefined conversion.
  if (!(fc >= 0.0f) || !(fr >= 0.0f) || !(fc < static_cast<float>(grid.width())) ||
      !(fr < static_cast<float>(grid.height())))
    return std::nullopt;
  return TileCell{static_cast<std::int32_t>(fc), static_cast<std::int32_t>(fr)};
}

// Grows each wall by the actor's half extents, which turns the moving box into a ray from s to c.
// The end point is tested separately, so a move of zero length can still be blocked.
bool wall_box_blocks(std::span<const WallShape> walls, Vec3 s, Vec3 c) {
  const Vec3 delta = c - s;
  const float d = std::sqrt(d2(s, c));
  const bool can_sweep = std::isfinite(d) && d > 0.0f;
  const Vec3 u = can_sweep ? delta / d : Vec3(0.0f);
  for (const WallShape& w : walls) {
    // The wall's position is at its base, so its top is two half heights up. With a base at 0 and
    // a half height of 1.5, actors centred at 4 or more at both ends have their feet at 3 and pass
    // over.
    const float top = w.position.y + 2.0f * w.half_extents.y - kEps;
    if (s.y - 1.0f >= top && c.y - 1.0f >= top) continue;
    const Vec3 grown = w.half_extents + kActorHalf;
    const Vec3 lc = w.to_local(c);
    // Shrinking by kEps means that merely touching a face does not count as being inside.
    if (std::abs(lc.x) < grown.x - kEps && std::abs(lc.y) < grown.y - kEps && std::abs(lc.z) < grown.z - kEps)
      return true;
    const Vec3 ls = w.to_local(s);
    // Adding the centre cancels the translation in to_local, which leaves the travel direction in
    // the wall's own axes.
    const Vec3 lu = w.to_local(w.centre() + u);
    bool leaves_face = false;
    for (int i = 0; i < 3; ++i) {
      // A start on a face, moving outward or along it, cannot enter the box. Without this
      // exception an actor pressed against a wall could be held there by a hit at distance 0.
      if (std::abs(std::abs(ls[i]) - grown[i]) <= kEps && (ls[i] < 0.0f ? -1.0f : 1.0f) * lu[i] >= -kEps)
        leaves_face = true;
    }
    if (leaves_face) continue;
    if (can_sweep && w.ray(s, u, kActorHalf, d)) return true;
  }
  return false;
}

bool walking_leg_clear(const TileGrid& grid, std::span<const WallShape> walls, Vec3 from, Vec3 to) {
  return grid.walk_edge(from, to) && (walls.empty() || WallGeometry::actor_edge_clear(walls, from, to));
}

std::uint8_t bot_shot_visibility(const TileGrid* grid, std::span<const WallShape> walls, Vec3 from, Vec3 to) {
  const Vec3 a = from + Vec3(0.0f, 0.4f, 0.0f);
  const Vec3 b = to + Vec3(0.0f, 0.4f, 0.0f);
  if (!finite(a) || !finite(b)) return kShotBlocked;
  const float d = std::sqrt(d2(a, b));
  // Two finite points can still be so far apart that the squared distance overflows.
  if (!std::isfinite(d)) return kShotBlocked;
  // Nearly coincident points count as clear, which also avoids dividing by a length close to zero.
  if (d <= 0.001f) return kShotClear;
  const Vec3 u = (b - a) / d;
  if (grid) {
    // A hit in the last 0.001 is at the target itself and does not block. Terrain is tested first,
    // so a line crossing both a wall and terrain is graded blocked.
    if (const auto hit = grid->ray_impact(a, u, d); hit && hit->distance < d - 0.001f) return kShotBlocked;
  }
  const auto wall = WallGeometry::ray(walls, a, u, d);
  if (!wall || wall->distance >= d - 0.001f) return kShotClear;
  return kShotWalled;
}

std::vector<Vec3> simplify_ground_route(const TileGrid& grid, std::span<const WallShape> walls, Vec3 start,
                                        std::vector<Vec3> route, WalkMemo* memo) {
  const Ctx x{grid, walls};
  std::vector<Vec3> out;
  Vec3 cursor = start;
  const std::size_t n = route.size();
  std::size_t i = 0;
  while (i < n) {
    // The window ends at a lift or a high step; the farthest waypoint in it that a straight walk
    // reaches wins, so testing from the far end finds it first.
    std::size_t end = i;
    // The window holds at most 8 waypoints. If the very first one is a lift or a high step, the
    // window is empty and that waypoint is kept as it is.
    while (end < n && end < i + 8) {
      const Vec3 prev = end == i ? cursor : route[end - 1];
      if (x.lev(prev) || x.lev(route[end]) || std::abs(route[end].y - prev.y) > kStep) break;
      ++end;
    }
    // Past the first window the cursor is a route point too, and the same pairs come back plan after plan.
    auto walk = [&](Vec3 p, Vec3 q) { return memo && i > 0 ? memo->walk(grid, p, q) : x.walk(p, q); };
    // Starting at i means the loop moves on by at least one waypoint each round, even when no test
    // succeeds; that waypoint is then kept. If route[3] is the farthest reachable from i = 0,
    // points 0 to 2 are dropped and the next round starts at 4.
    std::size_t best = i;
    for (std::size_t j = end; j-- > i;) {
      // The walk back must also hold, so a shortcut never replaces waypoints with a leg that works
      // one way only.
      if (walk(cursor, route[j]) && !wall_box_blocks(walls, cursor, route[j]) && walk(route[j], cursor)) {
        best = j;
        break;
      }
    }
    out.push_back(route[best]);
    cursor = route[best];
    i = best + 1;
  }
  return out;
}

std::vector<Vec3> route_from_actual(const TileGrid& grid, NavGraph& graph, const WallGeometry& walls, Vec3 a,
                                    Vec3 g) {
  const Ctx x{grid, walls.shapes};
  auto route = [&](Vec3 p) { return find_path_with_graph(grid, graph, p, g, walls.shapes); };

  bool standing = true;
  if (!x.lev(a)) {
    const auto c = x.clearance(a);
    const auto s = snap_to_passable(grid, a);
    // Standing means that the nearest passable point is within a step of the bot's own standing
    // height. A bot in a lift skips this test and counts as standing.
    standing = c && s && std::abs(c->floor + 1.0f - s->y) <= kStep;
  }
  if (standing) {
    if (auto r = route(a)) {
      // An empty route means going straight to the goal, so the goal is then the first leg to
      // test.
      const Vec3 first = r->empty() ? g : r->front();
      // The first leg is tested from the bot's real position. If it fails, the search goes on to
      // the nearby centres.
      if (x.lev(a) || (x.walk(a, first) && x.clear(a, first)))
        return simplify_ground_route(grid, walls.shapes, a, std::move(*r), &graph.walks);
    }
  }

  const auto under = tile_under(grid, a);
  if (!under || x.lev(a)) return {};

  // Every standing centre of the window, nearest first; the first that qualifies and has a route wins,
  // so the costly qualification runs only until then.
  std::vector<Vec3> candidates;
  const std::int32_t w = grid.width();
  const std::int32_t h = grid.height();
  // Up to 6 tiles each way, clipped to the grid: at most 13 by 13 tiles.
  for (std::int32_t row = std::max((*under)[1] - 6, 0); row <= std::min((*under)[1] + 6, h - 1); ++row) {
    for (std::int32_t col = std::max((*under)[0] - 6, 0); col <= std::min((*under)[0] + 6, w - 1); ++col) {
      for (const Vec3 c : graph.tile_nodes(static_cast<std::size_t>(row) * static_cast<std::size_t>(w) +
                                           static_cast<std::size_t>(col)))
        candidates.push_back(c);
    }
  }
  sort_from(candidates, a);
  for (const Vec3 c : candidates) {
    if (!x.walk(a, c) || wall_box_blocks(walls.shapes, a, c)) continue;
    // A bot that is not standing needs a centre it could walk back from, or one that short_drop
    // accepts.
    if (!standing && !x.walk(c, a) && !short_drop(x, a, c)) continue;
    auto r = route(c);
    if (!r) continue;
    // With no waypoints between c and the goal, nothing has vouched for that last straight leg
    // yet, so it is tested here.
    if (r->empty() && !(x.walk(c, g) && x.clear(c, g))) continue;
    r->insert(r->begin(), c);
    return simplify_ground_route(grid, walls.shapes, a, std::move(*r), &graph.walks);
  }

  if (!finite(a)) return {};
  std::vector<Vec3> drops;
  // One tile each way is enough, because long_drop reaches at most 2 units horizontally and a tile
  // is 2 wide.
  for (std::int32_t row = std::max((*under)[1] - 1, 0); row <= std::min((*under)[1] + 1, h - 1); ++row)
    for (std::int32_t col = std::max((*under)[0] - 1, 0); col <= std::min((*under)[0] + 1, w - 1); ++col)
      for (const Vec3 t : graph.tile_nodes(static_cast<std::size_t>(row) * static_cast<std::size_t>(w) +
                                           static_cast<std::size_t>(col)))
        drops.push_back(t);
  sort_from(drops, a);
  for (const Vec3 t : drops) {
    if (!long_drop(x, a, t, g)) continue;
    auto r = route(t);
    // The goal must also have a route back to the landing point, so the bot does not drop into a
    // place connected in one direction only.
    if (!r || !find_path_with_graph(grid, graph, g, t, walls.shapes)) continue;
    if (r->empty() && !walking_leg_clear(grid, walls.shapes, t, g)) continue;
    r->insert(r->begin(), t);
    return simplify_ground_route(grid, walls.shapes, a, std::move(*r), &graph.walks);
  }
  return {};
}

}  // namespace brindlemar::sim::bots
