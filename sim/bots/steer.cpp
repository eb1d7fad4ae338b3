/*
 * Turns a goal into one tick's movement wish. steer decides whether to keep or re-plan the route,
 * passes the waypoints already reached, then heads for the next one or returns zero to brake. The
 * BotNav carries route, index, goal, timer and wall revision between ticks, so each bot needs its
 * own. The budget is passed by reference and runs down across calls. inertial_turn_supported
 * simulates a turn ahead of time, so a moving bot brakes first when its momentum would carry it
 * off its footing.
 */
#include "sim/bots/steer.hpp"

#include <algorithm>
#include <cmath>

#include "sim/bots/routes.hpp"

namespace brindlemar::sim::bots {

namespace {

constexpr float kStep = 1.1875f;
constexpr float kRadius = 0.45f;

// Compares with a default-built BotNav, so no separate flag has to be kept in step.
bool never_planned(const BotNav& nav) { return nav == BotNav{}; }

float hd2(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  return dx * dx + dz * dz;
}

// Horizontal unit direction from a to b, zero when it is not defined.
Vec3 hdir(Vec3 a, Vec3 b) {
  const float dx = b.x - a.x;
  const float dz = b.z - a.z;
  const float len = std::sqrt(dx * dx + dz * dz);
  // Equal points give a length of 0, and NaN fails the comparison too; callers read the zero
  // vector as no direction.
  if (!(len > 0.0f) || !std::isfinite(len)) return Vec3(0.0f);
  const Vec3 d{dx / len, 0.0f, dz / len};
  if (!std::isfinite(d.x) || !std::isfinite(d.z)) return Vec3(0.0f);
  return d;
}

bool is_zero(Vec3 v) { return v.x == 0.0f && v.z == 0.0f; }
float hdot(Vec3 a, Vec3 b) { return a.x * b.x + a.z * b.z; }

bool same_tile(const TileGrid& grid, Vec3 a, Vec3 b) {
  const auto ta = tile_under(grid, a);
  const auto tb = tile_under(grid, b);
  return ta && tb && *ta == *tb;
}

}  // namespace

Vec3 steer(BotNav& nav, std::optional<NavGraph>& graph, const TileGrid* grid, Vec3 position, Vec3 goal,
           Vec3 velocity, const WallGeometry& walls, float dt, const MoverSpeeds& speeds, std::uint32_t& budget) {
  if (!grid) return hdir(position, goal);

  // The vertical speed is kept aside for the lift logic, then cleared so that everything after it
  // sees horizontal motion.
  const float vs = velocity.y;
  velocity.y = 0.0f;
  const float h = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
  // At rest this divides 0 by 0; the next line turns the NaN into a zero direction.
  Vec3 vdir{velocity.x / h, 0.0f, velocity.z / h};
  if (!std::isfinite(vdir.x) || !std::isfinite(vdir.z)) vdir = Vec3(0.0f);

  if (never_planned(nav)) {
    // Returns before nav is touched, so the bot stands still and asks again on its next call.
    if (budget == 0) return Vec3(0.0f);
    --budget;
  }

  const auto under = grid->clearance_at(position, kRadius);
  const bool grounded = under && position.y <= under->floor + 1.0f + 0.001f;

  nav.replan_timer -= dt;
  const Vec3 moved = goal - nav.goal;
  // The plan is kept while its timer runs and the goal has moved no more than 2 units (4 squared).
  // Re-planning for either of these reasons costs no budget.
  bool stays = nav.replan_timer > 0.0f && moved.x * moved.x + moved.y * moved.y + moved.z * moved.z <= 4.0f;
  // With no budget left the old route stays in use and the old revision stays stored, so the
  // mismatch is seen again next tick.
  if (stays && nav.wall_revision != walls.revision && budget != 0) {
    --budget;
    stays = false;
  }
  if (!stays) {
    if (!graph) graph.emplace(*grid);
    nav.route = route_from_actual(*grid, *graph, walls, position, goal);
    nav.next = 0;
    nav.goal = goal;
    nav.replan_timer = 1.0f;
    nav.wall_revision = walls.revision;
  }

  auto lev = [&](Vec3 p) { return grid->in_levitator(p); };
  auto open = [&](Vec3 p, Vec3 q) {
    return grid->walk_edge(p, q) && (walls.shapes.empty() || WallGeometry::actor_edge_clear(walls.shapes, p, q));
  };
  auto next_point = [&](std::size_t i) { return i + 1 < nav.route.size() ? nav.route[i + 1] : goal; };
  // Almost on top of the waypoint the direction to it is meaningless, so the direction of travel
  // stands in.
  auto current_dir = [&](Vec3 w) { return hd2(position, w) <= 0.000001f ? vdir : hdir(position, w); };

  // May pass several waypoints in one tick. A waypoint must be within 0.6 horizontally (0.36
  // squared) and near enough in height.
  while (nav.next < nav.route.size()) {
    const Vec3 w = nav.route[nav.next];
    if (hd2(position, w) > 0.36f) break;
    const float rise = w.y - position.y;
    if (lev(w)) {
      // In a lift the bot must have nearly stopped vertically, with the waypoint level with it or
      // at most a step above.
      if (std::abs(vs) > 0.3f || !(rise >= 0.0f && rise <= kStep)) break;
    } else if (std::abs(rise) > kStep) {
      break;
    }
    const Vec3 after = next_point(nav.next);
    if (lev(w) || lev(after)) {
      ++nav.next;
      continue;
    }
    // The following point must be reachable from where the bot is now, not just from the waypoint,
    // or passing early would cut into a wall or an edge.
    if (!open(position, after)) break;
    if (!grounded) {
      ++nav.next;
      continue;
    }
    const Vec3 cur = current_dir(w);
    const Vec3 nd = hdir(w, after);
    // On the ground a waypoint is passed when the turn is gentle, the bot is slow, or it already
    // moves towards the next point. A right-angle corner gives a dot of 0, so at speed 3 the bot
    // holds on to the waypoint, and at 0.5 it passes.
    if (is_zero(cur) || is_zero(nd) || hdot(cur, nd) >= 0.8f || h <= 0.5f ||
        hdot(vdir, hdir(position, after)) >= 0.995f) {
      ++nav.next;
      continue;
    }
    break;
  }

  if (nav.next >= nav.route.size()) {
    if (lev(position) || open(position, goal)) return hdir(position, goal);
    return Vec3(0.0f);
  }

  const Vec3 w = nav.route[nav.next];
  auto head_for = [&](Vec3 target) {
    const Vec3 dir = hdir(position, target);
    // A vertical wish is given only inside a lift whose tile also holds the target; elsewhere the
    // wish stays flat.
    if (lev(position) && same_tile(*grid, position, target)) {
      const float dy = target.y - 0.59375f - position.y;
      float y = 0.0f;
      // Coasting means the current speed already covers the remaining height, taking speeds.lift
      // as the deceleration. At speed 2 and lift 4 that is 4 / 8 = 0.5, so with 0.4 to go the wish
      // is 0 and with 0.8 it is 1.
      const bool coasting = (dy > 0.0f ? vs > 0.0f : vs < 0.0f) &&
                            vs * vs / (2.0f * std::max(speeds.lift, 0.01f)) >= std::abs(dy);
      if (std::abs(dy) > 0.1f && !coasting) y = dy > 0.0f ? 1.0f : -1.0f;
      if (hd2(position, target) < 0.01f) return Vec3(0.0f, y, 0.0f);
      return Vec3(dir.x, y, dir.z);
    }
    return dir;
  };

  // The braking rules below apply only to a grounded bot outside lifts that moves faster than 0.5.
  if (!grounded || lev(position) || lev(w) || h <= 0.5f) return head_for(w);

  const Vec3 dir_w = hdir(position, w);
  const Vec3 cur = current_dir(w);
  const Vec3 nd = hdir(w, next_point(nav.next));
  const bool sharp = !is_zero(cur) && !is_zero(nd) && hdot(cur, nd) < 0.8f;
  if (!is_zero(dir_w)) {
    const float align = hdot(vdir, dir_w);
    // Below 0.8 the bot brakes at once; from 0.8 up to 0.995 it may turn while moving, provided
    // the simulated turn keeps its footing.
    if (std::abs(w.y - position.y) <= kStep && align < 0.995f) {
      if (align < 0.8f || !inertial_turn_supported(*grid, walls.shapes, position, dir_w, velocity,
                                                    speeds.ground_acceleration, speeds.run, speeds.walk))
        return Vec3(0.0f);
    } else if (align < 0.8f) {
      return Vec3(0.0f);
    }
  }
  if (sharp) {
    // Stopping distance from walking speed at most, plus the 0.6 passing radius. With walk 3 and
    // acceleration 9 that is 9 / 18 + 0.6, so braking for a sharp corner starts 1.1 away.
    const float v = std::min(h, std::max(speeds.walk, 0.0f));
    if (std::sqrt(hd2(position, w)) <= v * v / (2.0f * std::max(speeds.ground_acceleration, 0.01f)) + 0.6f)
      return Vec3(0.0f);
  }
  return head_for(w);
}

bool inertial_turn_supported(const TileGrid& grid, std::span<const WallShape> walls, Vec3 p, Vec3 u, Vec3 v,
                             float a, float c, float e) {
  const auto start = grid.clearance_at(p, kRadius);
  if (!start) return false;
  const float acc = std::max(a, 0.01f);
  // Splits the velocity into a part along the wanted direction and a sideways part. For u (1, 0)
  // and v (3, 2) in x and z, along is 3 and lateral is 2.
  float along = v.x * u.x + v.z * u.z;
  float lateral = u.x * v.z - u.z * v.x;
  // Simulates until the sideways speed is gone or walking speed could be reached from rest,
  // whichever is longer, but at most one second. Lateral 5, acceleration 10 and walk 3 give 0.25
  // and 0.3, so 0.3.
  const float horizon = std::min(std::max(std::abs(lateral) / (2.0f * acc), e / acc), 1.0f);
  const float step = 1.0f / 60.0f;
  const float steps = std::ceil(horizon / step);
  if (!(steps > 0.0f)) return true;
  const auto n = static_cast<std::uint32_t>(std::min(steps, 60.0f));

  Vec3 prev = p;
  float prev_floor = start->floor;
  // Moves prev and prev_floor to the landing spot on success, so the probes form a chain and must
  // run in travel order.
  auto probe_to = [&](Vec3 probe) {
    const auto room = grid.clearance_at(probe, kRadius);
    if (!room || !(std::abs(room->floor - prev_floor) <= kStep) || !(room->top - room->floor >= 2.0f)) return false;
    if (!walls.empty() && !WallGeometry::movement_clear(walls, prev, probe)) return false;
    const Vec3 landed{probe.x, room->floor + 1.0f, probe.z};
    if (!grid.analytic_motion_clear(prev, landed, kRadius, 1.0f)) return false;
    prev = landed;
    prev_floor = room->floor;
    return true;
  };

  for (std::uint32_t i = 0; i < n; ++i) {
    // The forward speed closes on the run speed at the given acceleration, while the sideways
    // speed dies at twice that rate.
    along += std::clamp(c - along, -acc / 60.0f, acc / 60.0f);
    lateral += std::clamp(-lateral, -2.0f * acc / 60.0f, 2.0f * acc / 60.0f);
    float wx = u.x * along - u.z * lateral;
    float wz = u.z * along + u.x * lateral;
    const float len = std::sqrt(wx * wx + wz * wz);
    if (len > c && len > 0.0f) {
      wx *= c / len;
      wz *= c / len;
    }
    // Splits the tick so that neighbouring probes are at most an eighth of a unit apart, up to the
    // sample limit.
    const float reach = std::ceil(std::max(std::abs(wx), std::abs(wz)) * step * 8.0f);
    const std::uint32_t m =
        reach <= static_cast<float>(kMaxSamples) ? std::max(static_cast<std::uint32_t>(reach), 1u) : kMaxSamples;
    const float sx = wx * step / static_cast<float>(m);
    const float sz = wz * step / static_cast<float>(m);
    for (std::uint32_t k = 0; k < m; ++k) {
      // A diagonal is probed as an x leg and then a z leg, the second starting where the first
      // landed.
      if (!probe_to(Vec3{prev.x + sx, prev.y, prev.z})) return false;
      if (!probe_to(Vec3{prev.x, prev.y, prev.z + sz})) return false;
    }
  }
  return true;
}

}  // namespace brindlemar::sim::bots
