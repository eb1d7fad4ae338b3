#include "sim/death.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/num.hpp"
#include "sim/bias.hpp"

namespace brindlemar::sim {
namespace {

bool in_square(Vec3 at, Vec3 centre, float w) {
  const float dx = at.x - centre.x;
  const float dz = at.z - centre.z;
  return -w <= dx && dx < w && -w <= dz && dz < w;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

float respawn_delay(const MapDef* map) { return is_channel_map(map) ? kRespawnDelayChannelSecs : kRespawnDelaySecs; }

bool in_return_zone(const MapDef& map, Team team, std::span<const Pool> pools, Vec3 at) {
  if (!finite(at)) return false;
  if (in_square(at, map.nodes[static_cast<std::uint8_t>(team)], kNodeReturnZone)) return true;
  for (const PoolSite& site : map.pools) {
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
  for (const KillingBlow& blow : blows.read()) first_blow.try_emplace(blow.victim, blow.attacker);

  const bool channel_map = map && is_channel_map((*map)->id);
  const float delay = respawn_delay(map ? &map->get() : nullptr);
  for (auto [victim, health, score, move, cast, bias_intent, effects, fatigue, charge, velocity, nav] : victims) {
    if (!(health.current <= 0.0f)) continue;
    std::optional<Entity> killer;
    if (const auto it = first_blow.find(victim); it != first_blow.end()) killer = it->second;
    killed.write(PlayerKilled{victim, killer});
    if (channel_map) {
      if (velocity) velocity = Velocity{};
      if (nav) nav = BotNav{};
    }
    bias::queue_cancel(commands, victim);
    if (fatigue) fatigue = Fatigue{0.0f};
    if (charge) charge = RunemageCharge{};
    if (effects) effects->active.clear();
    commands.entity(victim).insert(Respawning{delay}).remove<Casting>();
    if (score) score->add_death();
    if (move) move = MoveIntent{};
    if (cast) cast = CastIntent{};
    if (bias_intent) bias_intent = BiasIntent{};
  }
}

void respawn(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
             Query<const BiasNode&> nodes, Query<const Pool&> pools, std::optional<ResMut<SimRng>> rng,
             Ghosts ghosts, Local<std::vector<Entity>> order, Local<std::vector<Pool>> pool_scratch,
             Commands commands) {
  const float dt = time->delta_secs();
  const MapDef* map_def = map ? &map->get() : nullptr;
  const bool channel_map = is_channel_map(map_def);

  order->clear();
  for (auto [entity, remaining, team, health, transform, velocity, fatigue, power, carry] : ghosts)
    order->push_back(entity);
  std::sort(order->begin(), order->end());  // the spawn draws follow entity order, not storage order
  if (order->empty()) return;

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

  for (Entity entity : *order) {
    auto [e, remaining, team, health, transform, velocity, fatigue, power, carry] = *ghosts.get(entity);
    remaining.set_if_neq(Respawning{core::max_num(remaining.read().remaining - dt, 0.0f)});
    if (remaining.read().remaining > 0.0f) continue;

    if (channel_map) {
      const bool may_return = team && health && health.read().current <= 0.0f &&
                              own_stands[static_cast<std::uint8_t>(*team)] && transform &&
                              in_return_zone(*map_def, *team, *pool_scratch, transform.read().translation);
      if (!may_return) continue;
    }
    if (team) {
      const auto t = static_cast<std::uint8_t>(*team);
      if (holds[t] && !any_standing[t]) continue;
    }

    if (health) health->current = health.read().max;
    bias::queue_cancel(commands, entity);
    if (carry) carry.set_if_neq(PowerRegenCarry{});
    if (team && holds[static_cast<std::uint8_t>(*team)] && power) power->current = power.read().max / 2.0f;
    if (fatigue) fatigue = Fatigue{0.0f};
    // One draw per returning ghost with spawn sites, whether or not it has a transform to move.
    Vec3 at(0.0f, 1.0f, 0.0f);
    if (map_def && team) {
      const auto t = static_cast<std::uint8_t>(*team);
      const std::vector<Vec3>& sites = map_def->team_points[t];
      if (sites.empty()) {
        at = map_def->spawns[t];
      } else {
        const std::uint32_t draw = rng ? (*rng)->next_u32() : 0;
        at = sites[draw % sites.size()];
      }
    }
    if (transform) transform->translation = at;
    if (velocity) velocity = Velocity{};
    commands.entity(entity).remove<Respawning>().insert(ValhallaProtection{kSpawnProtectionSecs});
  }
}

void tick_valhalla(Res<engine::app::Time<engine::app::Fixed>> time, Query<Entity, ValhallaProtection&> protected_,
                   Commands commands) {
  const float dt = time->delta_secs();
  for (auto [entity, protection] : protected_) {
    protection->remaining -= dt;
    if (protection.read().remaining <= 0.0f) commands.entity(entity).remove<ValhallaProtection>();
  }
}

}  // namespace combat
}  // namespace brindlemar::sim
