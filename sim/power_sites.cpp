#include "sim/power_sites.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/num.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::sim {
namespace {

constexpr float kWizardNodeRadius = 8.0f;
constexpr float kWizardFalloff = 32.0f;
constexpr float kHealerFullWithin = 32.0f;
constexpr float kHealerFalloff = 40.0f;
constexpr float kNodeSquare = 3.0f;
constexpr float kPoolSquare = 2.0f;

float chebyshev(Vec3 a, Vec3 b) { return core::max_num(std::fabs(a.x - b.x), std::fabs(a.z - b.z)); }

bool in_square(Vec3 at, Vec3 centre, float w) {
  const float dx = at.x - centre.x;
  const float dz = at.z - centre.z;
  return -w <= dx && dx < w && -w <= dz && dz < w;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

const PoolSite* site_of(const MapDef& map, std::uint8_t id) {
  const auto it = std::find_if(map.pools.begin(), map.pools.end(), [&](const PoolSite& s) { return s.id == id; });
  return it == map.pools.end() ? nullptr : &*it;
}

const PoolLink* link_of(const PoolLinks& links, std::uint16_t id) {
  const auto it =
      std::find_if(links.links.begin(), links.links.end(), [&](const PoolLink& l) { return l.id == id; });
  return it == links.links.end() ? nullptr : &*it;
}

void reset_charge(RunemageCharge* charge) {
  if (charge && *charge != RunemageCharge{}) *charge = RunemageCharge{};
}

std::optional<std::int32_t> eldritch(const PowerActor& actor, RunemageCharge* charge, double dt,
                                     const MapDef* map, const PowerNetwork& net) {
  if (!actor.team || !net.exists || !map || !charge || !actor.position || !has_power_sites(map->id) ||
      !finite(*actor.position) || !std::isfinite(dt) || dt < 0.0) {
    reset_charge(charge);
    return std::nullopt;
  }
  const bool alive = !actor.respawning && (!actor.health || actor.health->current > 0.0f);
  if (!alive) {
    reset_charge(charge);
    return 0;
  }
  const Team team = *actor.team;
  const Vec3 at = *actor.position;
  double base = charge->team == team && std::isfinite(charge->current) ? charge->current : 0.0;
  base = core::clamp_f(base, 0.0, kRunemageChargeMax);

  bool gathering = net.stands(team) && in_square(at, map->nodes[static_cast<std::uint8_t>(team)], kNodeSquare);
  if (!gathering) {
    gathering = std::any_of(net.pools.begin(), net.pools.end(), [&](const Pool& p) {
      if (p.owner != team || p.bias == 0 || !power_site_radius(map->id, p.id)) return false;
      const PoolSite* site = site_of(*map, p.id);
      return site && in_square(at, site->position, kPoolSquare);
    });
  }
  const double rate =
      gathering ? (static_cast<double>(net.value(team)) + 50.0) * 40.0 / 7.0 : kRunemageDrainPerSec;
  const RunemageCharge next{core::clamp_f(base + dt * rate, 0.0, kRunemageChargeMax), team};
  if (*charge != next) *charge = next;
  if (!std::isfinite(charge->current)) return 0;
  return std::min<std::int32_t>(core::sat_cast<std::int32_t>(std::floor(charge->current / 100.0)), 50);
}

std::optional<std::int32_t> wizard(Team team, Vec3 at, const MapDef& map, const PowerNetwork& net) {
  if (!has_power_sites(map.id)) return std::nullopt;
  const auto t = static_cast<std::uint8_t>(team);
  std::optional<float> best_distance;
  float best_radius = 0.0f;
  if (net.stands(team)) {
    best_distance = chebyshev(at, map.nodes[t]);
    best_radius = kWizardNodeRadius;
  }
  for (const PoolSite& site : map.pools) {
    if (site.id >= 100 || !net.connected[t].test(site.id)) continue;
    // A held pool outside the site table leaves the wizard on the flat rule.
    const auto radius = power_site_radius(map.id, site.id);
    if (!radius) return std::nullopt;
    const float d = chebyshev(at, site.position);
    if (!best_distance || d < *best_distance) {
      best_distance = d;
      best_radius = *radius;
    }
  }
  float f = 0.0f;
  if (best_distance)
    f = core::clamp_f(1.0f - core::max_num(*best_distance - best_radius, 0.0f) / kWizardFalloff, 0.0f, 1.0f);
  return core::sat_cast<std::int32_t>(core::min_num(f * static_cast<float>(net.value(team)), 50.0f));
}

std::optional<std::int32_t> healer(Team team, Vec3 at, const MapDef& map, const PowerNetwork& net) {
  if (!is_channel_map(map.id)) return std::nullopt;
  std::optional<Team> nearest;
  float nearest_distance = 0.0f;
  for (Team t : kTeams) {
    if (!net.stands(t)) continue;
    const float d = chebyshev(at, map.nodes[static_cast<std::uint8_t>(t)]);
    if (!nearest || d < nearest_distance) {
      nearest = t;
      nearest_distance = d;
    }
  }
  if (!nearest) return 0;
  const auto b = std::min<std::uint8_t>(net.standing[static_cast<std::uint8_t>(*nearest)], 100);
  const float base = *nearest == team ? static_cast<float>(net.value(team)) + 25.0f : -25.0f;
  const float f =
      core::clamp_f(1.0f - core::max_num(nearest_distance - kHealerFullWithin, 0.0f) / kHealerFalloff, 0.0f, 1.0f);
  const float k = core::clamp_f(base * static_cast<float>(b) / 100.0f * f, -25.0f, 50.0f);
  return core::sat_cast<std::int32_t>(k);
}

}  // namespace

std::optional<float> power_site_radius(MapId map, std::uint8_t id) {
  if (const ArenaTraits* row = arena_traits(map))
    for (const PowerSites& sites : row->power_sites)
      if (sites.first <= id && id <= sites.last) return sites.radius;
  return std::nullopt;
}

// A byte that names no arena keeps the site rule, and then finds no site.
bool has_power_sites(MapId map) {
  const ArenaTraits* row = arena_traits(map);
  return !row || !row->power_sites.empty();
}

PowerNetwork power_network(const MapDef* map, std::span<const BiasNode> nodes, std::span<const Pool> pools,
                           const ActiveTeams* active) {
  PowerNetwork net;
  const ArenaTraits* row = map ? arena_traits(map->id) : nullptr;
  if (!map || (row && !row->capture_network) || !map->pool_links) return net;
  net.exists = true;

  for (const BiasNode& node : nodes) {
    const auto t = static_cast<std::uint8_t>(node.team);
    if (t >= 3 || (active && !active->contains(node.team))) continue;
    net.standing[t] = std::max(net.standing[t], node.bias);
  }
  for (const Pool& pool : pools)
    if (site_of(*map, pool.id)) net.pools.push_back(pool);

  std::vector<std::uint16_t> stack;
  for (Team team : kTeams) {
    if (!net.stands(team)) continue;
    const auto t = static_cast<std::uint8_t>(team);
    std::bitset<100> visited;
    stack.assign(map->pool_links->home_pools[t].begin(), map->pool_links->home_pools[t].end());
    while (!stack.empty()) {
      const std::uint16_t id = stack.back();
      stack.pop_back();
      if (id > 99 || visited.test(id)) continue;
      visited.set(id);
      const auto held = std::find_if(net.pools.begin(), net.pools.end(),
                                     [&](const Pool& p) { return p.id == id && p.owner == team; });
      if (held == net.pools.end()) continue;
      const PoolLink* link = link_of(*map->pool_links, id);
      if (!link) continue;
      net.connected[t].set(id);
      if (held->strength >= 0)
        net.worth[t] += static_cast<std::uint32_t>(held->strength) * static_cast<std::uint32_t>(held->bias);
      stack.insert(stack.end(), link->neighbours.begin(), link->neighbours.end());
    }
  }
  return net;
}

std::optional<std::int32_t> power_modifier(const PowerActor& actor, RunemageCharge* charge, double dt_secs,
                                           const MapDef* map, const PowerNetwork& net) {
  if (actor.class_kind == ClassKind::Eldritch) return eldritch(actor, charge, dt_secs, map, net);
  reset_charge(charge);
  if (!actor.class_kind || !actor.team || !net.exists || !map) return std::nullopt;
  const Team team = *actor.team;
  if (*actor.class_kind == ClassKind::Psionic)
    return std::min<std::int32_t>(static_cast<std::int32_t>(net.worth[static_cast<std::uint8_t>(team)] / 200), 25) +
           13;
  if (!actor.position) return std::nullopt;
  if (*actor.class_kind == ClassKind::Wizard) return wizard(team, *actor.position, *map, net);
  return healer(team, *actor.position, *map, net);
}

}  // namespace brindlemar::sim
