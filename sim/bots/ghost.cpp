/*
 * Steers dead bots on channel maps to a place where their side can revive them. Each run copies
 * nodes and pools into the local state, blanks each ghost's intents, and then, for ghosts whose
 * respawn time has run out, picks a site from revival_sites and turns the result of steer into
 * movement. The pick starts from the goal and route already held in BotNav, so a ghost does not
 * change its mind each time another site becomes nearer.
 */
#include "sim/bots/ghost.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "core/num.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/bots/steer.hpp"
#include "sim/bots/tuning.hpp"

namespace brindlemar::sim::bots {

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

std::vector<RevivalSite> revival_sites(const MapDef& map, Team team, std::span<const Pool> pools) {
  std::vector<RevivalSite> sites;
  // The holder is not tested here; ghost_return checks that the node is held with bias above 0
  // before it calls this.
  sites.push_back(RevivalSite{map.nodes[static_cast<std::uint8_t>(team)], 3.0f});
  for (const PoolSite& site : map.pools) {
    const bool held = std::any_of(pools.begin(), pools.end(), [&](const Pool& p) {
      return p.id == site.id && p.owner == team && p.bias > 0;
    });
    if (held) sites.push_back(RevivalSite{site.position, 2.0f});
  }
  return sites;
}

bool inside_site(Vec3 p, const RevivalSite& s) {
  const float dx = p.x - s.position.x;
  const float dz = p.z - s.position.z;
  const float h = s.half_size;
  // With a half size of 3 and a site at x 10, 7 is inside and 13 is not.
  return dx >= -h && dx < h && dz >= -h && dz < h;
}

void ghost_return(Res<FixedTime> time, Res<MapDef> map_res, Res<WallGeometry> walls_res, Query<const BiasNode&> nodes,
                  Query<const Pool&> pools, Ghosts ghosts, Local<GhostState> local) {
  GhostState& st = *local;
  const float dt = time->delta_secs();
  const MapDef& map = *map_res;
  const WallGeometry& walls = *walls_res;
  const TileGrid* grid = map.grid ? &*map.grid : nullptr;
  std::uint32_t budget = kReplanBudget;
  const bool changed = map_res.is_changed();
  if (changed) st.graph.reset();
  st.nodes.clear();
  for (const BiasNode& n : nodes) st.nodes.push_back(n);
  st.pools.clear();
  for (const Pool& p : pools) st.pools.push_back(p);

  for (auto g : ghosts) {
    BotNav& nav = g.nav.get_mut();
    MoveIntent& move = g.move.get_mut();
    if (changed) nav.replan_timer = 0.0f;
    // Intents are blanked before the checks, so a ghost skipped by any of them stands still and
    // neither casts nor biases.
    move = MoveIntent{};
    g.cast->fire = false;
    g.bias->request = false;
    const Team team = g.team;

    // The negated comparisons also skip a ghost whose timer or health is NaN.
    if (!is_channel_map(map.id) || !(g.respawning.remaining <= 0.0f) || !(g.health.current <= 0.0f)) continue;
    const bool home = std::any_of(st.nodes.begin(), st.nodes.end(), [&](const BiasNode& n) {
      return n.id == static_cast<std::uint8_t>(team) && n.team == team && n.bias > 0;
    });
    if (!home) {
      nav = BotNav{};
      continue;
    }
    std::vector<RevivalSite> sites = revival_sites(map, team, st.pools);
    const Vec3 p = g.at.translation;
    if (finite(p) && std::any_of(sites.begin(), sites.end(), [&](const RevivalSite& s) {
          return finite(s.position) && inside_site(p, s);
        }))
      continue;

    // Squared distance decides first; x and then z settle ties, so equally distant sites do not
    // depend on list order.
    auto key = [&](const RevivalSite& s) {
      const float dx = s.position.x - p.x;
      const float dz = s.position.z - p.z;
      return std::make_tuple(core::total_order_key(dx * dx + dz * dz), core::total_order_key(s.position.x),
                             core::total_order_key(s.position.z));
    };
    std::stable_sort(sites.begin(), sites.end(),
                     [&](const RevivalSite& a, const RevivalSite& b) { return key(a) < key(b); });

    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < sites.size(); ++i)
      if (sites[i].position == nav.goal) {
        found = i;
        break;
      }
    // A goal that is not among the sites, such as a pool since lost, gives way to the nearest
    // site, at index 0.
    std::size_t pick = found.value_or(0);
    if (nav.next >= nav.route.size() && grid && found) {
      const bool straight =
          grid->walk_edge(p, nav.goal) && (walls.shapes.empty() || walls.actor_edge_clear(p, nav.goal));
      // With the route used up, a replan due this run and no straight walk left, the next site in
      // distance order is tried, wrapping round: of three sites, index 2 leads to 0. A single site
      // leads back to itself.
      if (nav.replan_timer <= dt && !straight) pick = (*found + 1) % sites.size();
    }
    const Vec3 goal = sites[pick].position;
    if (!(goal == nav.goal)) nav.replan_timer = 0.0f;

    MoverSpeeds speeds;
    speeds.walk = g.config.speed;
    // A walking speed of 5.5 gives a running speed of 9.6.
    speeds.run = g.config.speed * 192.0f / 110.0f;
    const Vec3 w = steer(nav, st.graph, grid, p, goal, g.velocity.value, walls, dt, speeds, budget);
    move.wish_dir = Vec3(w.x, 0.0f, w.z);
    move.run = w.x * w.x + w.z * w.z > 0.000001f;
    move.jump = w.y > 0.0f;
    move.descend = w.y < 0.0f && grid && grid->in_levitator(p);
    // Yaw 0 faces negative z. Without a horizontal wish the angle is left as the blank intent set
    // it, since atan2 would have no direction to work from.
    if (w.x != 0.0f || w.z != 0.0f) move.yaw = std::atan2(-w.x, -w.z);
  }
}

}  // namespace brindlemar::sim::bots
