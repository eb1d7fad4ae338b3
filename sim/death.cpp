/*
 * Moves players between alive, ghost and protected. apply_death gives each dead player a
 * Respawning component, which takes it out of the DeathVictims query and into Ghosts, so one death
 * is handled once. respawn counts that component down, checks whether the map and the team's
 * Nexuses allow a return, then restores the player and swaps Respawning for ValhallaProtection,
 * which tick_valhalla removes when it runs out. These component changes go through Commands, while
 * the other fields are written directly.
 */
#include "sim/death.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/num.hpp"
#include "sim/bias.hpp"

namespace brindlemar::sim {
namespace {

// Height is ignored. The low edges belong to the square and the high edges do not, so with w = 3
// an offset of -3 is inside and +3 is outside.
bool in_square(Vec3 at, Vec3 centre, float w) {
  const float dx = at.x - centre.x;
  const float dz = at.z - centre.z;
  return -w <= dx && dx < w && -w <= dz && dz < w;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

float respawn_delay(const MapDef* map) { return is_channel_map(map) ? kRespawnDelayChannelSecs : kRespawnDelaySecs; }

bool in_return_zone(const MapDef& map, Team team, std::span<const Pool> pools, Vec3 at) {
  // in_square does not look at y, so a non-finite height has to be caught here.
  if (!finite(at)) return false;
  if (in_square(at, map.nodes[static_cast<std::uint8_t>(team)], kNodeReturnZone)) return true;
  for (const PoolSite& site : map.pools) {
    // The map supplies the position and the live Pool supplies owner and bias; the two are matched
    // by id.
    const bool held = std::any_of(pools.begin(), pools.end(), [&](const Pool& p) {
      return p.id == site.id && p.owner == team && p.bias > 0;
    });
    if (held && in_square(at, site.position, kPoolReturnZone)) return true;
  }
  return false;
}

namespace combat {

void apply_death(MessageReader<KillingBlow> blows, MessageWriter<PlayerKilled> killed,
                 std::optional<Res<MapDef>> map, DeathVictims victims, Commands commands) {
  // Looked up only, never iterated. A killer that has left since stays named: readers treat an
  // entity they cannot find as no one.
  std::unordered_map<Entity, Entity> first_blow;
  // try_emplace keeps the entry already there, so the first blow in message order names the
  // killer.
  for (const KillingBlow& blow : blows.read()) first_blow.try_emplace(blow.victim, blow.attacker);

  const bool channel_map = map && is_channel_map((*map)->id);
  const float delay = respawn_delay(map ? &map->get() : nullptr);
  for (auto v : victims) {
    const Entity victim = v.entity;
    // Written as a negated comparison, so a health that is not a number does not count as dead.
    if (!(v.health.current <= 0.0f)) continue;
    std::optional<Entity> killer;
    if (const auto it = first_blow.find(victim); it != first_blow.end()) killer = it->second;
    killed.write(PlayerKilled{victim, killer});
    // Here the ghost has to reach a return zone from where it died, so it starts at rest and with
    // fresh bot navigation. On other maps both are left as they are.
    if (channel_map) {
      if (v.velocity) v.velocity = Velocity{};
      if (v.nav) v.nav = BotNav{};
    }
    bias::queue_cancel(commands, victim);
    if (v.fatigue) v.fatigue = Fatigue{0.0f};
    if (v.charge) v.charge = RunemageCharge{};
    if (v.effects) v.effects->active.clear();
    commands.entity(victim).insert(Respawning{delay}).remove<Casting>();
    if (v.score) v.score->add_death();
    // Clearing the wishes keeps input given before death from acting on the ghost.
    if (v.move) v.move = MoveIntent{};
    if (v.cast) v.cast = CastIntent{};
    if (v.bias_intent) v.bias_intent = BiasIntent{};
  }
}

void respawn(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
             Query<const BiasNode&> nodes, Query<const Pool&> pools, std::optional<ResMut<SimRng>> rng,
             Ghosts ghosts, Local<std::vector<Pool>> pool_scratch, Commands commands) {
  const float dt = time->delta_secs();
  const MapDef* map_def = map ? &map->get() : nullptr;
  const bool channel_map = is_channel_map(map_def);

  // Without ghosts the pools and nodes need not be scanned.
  if (ghosts.is_empty()) return;

  // in_return_zone needs a contiguous span, so the query is copied once for all ghosts; the Local
  // buffer is reused from run to run.
  pool_scratch->clear();
  for (const Pool& pool : pools) pool_scratch->push_back(pool);
  // Per team: holds a Nexus at all, and whether one of them stands; own[t]: the Nexus with t's id stands.
  std::array<bool, 3> holds{}, any_standing{}, own_stands{};
  for (const BiasNode& node : nodes) {
    const auto t = static_cast<std::uint8_t>(node.team);
    holds[t] = true;
    if (node.bias > 0) {
      any_standing[t] = true;
      if (node.id == t) own_stands[t] = true;
    }
  }

  for (auto g : ghosts) {
    const Entity entity = g.entity;
    // A ghost held back after its delay stays at 0, and set_if_neq then leaves the component
    // unwritten.
    g.respawning.set_if_neq(Respawning{core::max_num(g.respawning.read().remaining - dt, 0.0f)});
    if (g.respawning.read().remaining > 0.0f) continue;

    if (channel_map) {
      // A ghost lacking a team, health or transform stays a ghost here. The presence tests must
      // come before the reads that depend on them.
      const bool may_return = g.team && g.health && g.health.read().current <= 0.0f &&
                              own_stands[static_cast<std::uint8_t>(*g.team)] && g.transform &&
                              in_return_zone(*map_def, *g.team, *pool_scratch, g.transform.read().translation);
      if (!may_return) continue;
    }
    if (g.team) {
      const auto t = static_cast<std::uint8_t>(*g.team);
      // Applies on every map: a team whose Nexuses have all fallen stays out, while a team that
      // has no Nexus at all is not held back.
      if (holds[t] && !any_standing[t]) continue;
    }

    // Restores the base maximum, without any capacity effect.
    if (g.health) g.health->current = g.health.read().max;
    bias::queue_cancel(commands, entity);
    if (g.carry) g.carry.set_if_neq(PowerRegenCarry{});
    // Power is set to half only for teams that have a Nexus on this map; otherwise it keeps its
    // value.
    if (g.team && holds[static_cast<std::uint8_t>(*g.team)] && g.power) g.power->current = g.power.read().max / 2.0f;
    if (g.fatigue) g.fatigue = Fatigue{0.0f};
    // One draw per returning ghost with spawn sites, whether or not it has a transform to move.
    Vec3 at(0.0f, 1.0f, 0.0f);
    // Without a map or a team the point above is used, and without sites the team's single spawn.
    // Otherwise a draw picks the site: 7 with 3 sites gives index 1. Without a random source the
    // first site is taken.
    if (map_def && g.team) {
      const auto t = static_cast<std::uint8_t>(*g.team);
      const std::vector<Vec3>& sites = map_def->team_points[t];
      if (sites.empty()) {
        at = map_def->spawns[t];
      } else {
        const std::uint32_t draw = rng ? (*rng)->next_u32() : 0;
        at = sites[draw % sites.size()];
      }
    }
    if (g.transform) g.transform->translation = at;
    if (g.velocity) g.velocity = Velocity{};
    commands.entity(entity).remove<Respawning>().insert(ValhallaProtection{kSpawnProtectionSecs});
  }
}

void tick_valhalla(Res<engine::app::Time<engine::app::Fixed>> time, Query<Entity, ValhallaProtection&> protected_,
                   Commands commands) {
  const float dt = time->delta_secs();
  for (auto [entity, protection] : protected_) {
    protection->remaining -= dt;
    // Tested after the subtraction, so protection goes in the same tick that uses it up.
    if (protection.read().remaining <= 0.0f) commands.entity(entity).remove<ValhallaProtection>();
  }
}

}  // namespace combat
}  // namespace brindlemar::sim
