#include "sim/bias.hpp"

#include <algorithm>
#include <cmath>

#include "core/num.hpp"

namespace brindlemar::sim::bias {
namespace {

bool within(float actor, float site, float reach) {
  const float d = actor - site;
  return -reach <= d && d < reach;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float distance_sq(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Feet within [floor - 0.00001, floor + 3) of the walkable floor under the actor's footprint.
bool on_ground(const MapDef* map, Vec3 at) {
  if (!map || !map->grid) return false;
  const auto room = map->grid->clearance_at(at, kGroundProbeRadius);
  if (!room) return false;
  const float feet = at.y - 1.0f;
  return room->floor - 0.00001f <= feet && feet < room->floor + 3.0f;
}

bool stunned(const StatusEffects* effects) {
  if (!effects) return false;
  return std::any_of(effects->active.begin(), effects->active.end(), [](const ActiveEffect& e) {
    return e.effect.kind() == StatusEffectKind::Stun && e.remaining > 0.0f;
  });
}

bool may_channel(const MoveIntent* intent) {
  return !intent || (!intent->jump && finite(intent->wish_dir));
}

// The nearest eligible Nexus, else the nearest eligible pool; squared 3D distance in the total order
// of floats, the lower id on an exact tie.
std::optional<BiasTarget> pick_target(Team team, Vec3 at, std::span<const NodeAt> nodes,
                                      std::span<const PoolAt> pools) {
  std::optional<BiasTarget> best;
  std::int32_t best_key = 0;
  std::uint8_t best_id = 0;
  const auto offer = [&](const BiasTarget& target, std::uint8_t id, Vec3 position) {
    if (!eligible(target, team, nodes, pools, at.x, at.z)) return;
    const std::int32_t key = core::total_order_key(distance_sq(at, position));
    if (best && (key > best_key || (key == best_key && id >= best_id))) return;
    best = target;
    best_key = key;
    best_id = id;
  };
  for (const NodeAt& n : nodes) offer(BiasTarget::Nexus{n.node.id, n.node.team}, n.node.id, n.position);
  if (best) return best;
  for (const PoolAt& p : pools) offer(BiasTarget::Earthnode{p.pool.id}, p.pool.id, p.position);
  return best;
}

void remove_shadows(StatusEffects& effects) {
  std::erase_if(effects.active, [](const ActiveEffect& e) { return e.effect.kind() == StatusEffectKind::Shadow; });
}

bool has_shadow(const StatusEffects& effects) {
  return std::any_of(effects.active.begin(), effects.active.end(),
                     [](const ActiveEffect& e) { return e.effect.kind() == StatusEffectKind::Shadow; });
}

}  // namespace

bool eligible(const BiasTarget& target, Team team, std::span<const NodeAt> nodes, std::span<const PoolAt> pools,
              float x, float z) {
  if (const auto* nexus = target.get_if<BiasTarget::Nexus>()) {
    const auto it = std::find_if(nodes.begin(), nodes.end(), [&](const NodeAt& n) {
      return n.node.team == nexus->team && n.node.id == nexus->id;
    });
    if (it == nodes.end()) return false;
    if (!within(x, it->position.x, kNexusReach) || !within(z, it->position.z, kNexusReach)) return false;
    return nexus->team != team ? it->node.bias > 0 : it->node.bias < 100;
  }
  const auto& pool_target = std::get<BiasTarget::Earthnode>(target.value);
  const auto it =
      std::find_if(pools.begin(), pools.end(), [&](const PoolAt& p) { return p.pool.id == pool_target.id; });
  if (it == pools.end()) return false;
  if (!within(x, it->position.x, kPoolReach) || !within(z, it->position.z, kPoolReach)) return false;
  return !(it->pool.owner == team && it->pool.bias == 100);
}

void cancel_now(engine::ecs::World& world, Entity entity) {
  auto channel = world.get_mut<BiasChannel>(entity);
  if (channel && !channel.read().is_idle()) channel = BiasChannel{};
}

void queue_cancel(Commands& commands, Entity entity) {
  commands.queue([entity](engine::ecs::World& world) { cancel_now(world, entity); });
}

void advance(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
             std::optional<Res<MatchState>> match, Query<Entity, With<Player>> players,
             Query<const BiasNode&, const Transform&> nodes, Query<const Pool&, const Transform&> pools,
             ChannelActors actors, ResMut<ReadyBias> ready, Local<AdvanceScratch> scratch, Commands commands) {
  if (!ready.read().ready.empty()) ready->ready.clear();
  const std::uint64_t dt = time->delta_ns;
  const MapDef* map_def = map ? &map->get() : nullptr;
  const bool channel_map = is_channel_map(map_def);
  const bool ended = match && (*match)->ended();
  const bool disabled = !channel_map || ended || players.count() < kPlayersNeeded;

  scratch->nodes.clear();
  scratch->pools.clear();
  if (!disabled) {
    for (auto [node, at] : nodes) scratch->nodes.push_back(NodeAt{node, at.translation});
    for (auto [pool, at] : pools) scratch->pools.push_back(PoolAt{pool, at.translation});
  }

  for (auto a : actors) {
    const bool wants = a.intent.read().request;
    if (channel_map && wants) a.intent->request = false;  // consumed every tick

    const BiasChannel current = a.channel ? a.channel.read() : BiasChannel{};
    const Vec3 at = a.transform.translation;
    const Vec3 v = a.velocity.value;
    const bool allowed = !disabled && !a.respawning && a.health.current > 0.0f && !a.casting &&
                         may_channel(a.move) && finite(at) && finite(v) && v.y == 0.0f &&
                         !stunned(a.effects ? &a.effects.read() : nullptr) && on_ground(map_def, at);

    BiasChannel next;
    if (allowed) {
      if (current.is_idle()) {
        if (wants) {
          if (const auto target = pick_target(a.team, at, scratch->nodes, scratch->pools)) {
            next = BiasChannel{target, a.team, at, kChannelCycleNs};
            if (a.effects && has_shadow(a.effects.read())) remove_shadows(a.effects.get_mut());
          }
        }
      } else if (current.team == a.team &&
                 eligible(*current.target, a.team, scratch->nodes, scratch->pools, at.x, at.z)) {
        next = current;
      }
      if (!next.is_idle()) {
        const std::uint64_t r =
            next.remaining_ns >= 1 && next.remaining_ns <= kChannelCycleNs ? next.remaining_ns : kChannelCycleNs;
        if (r <= dt) {
          ready->ready.insert_or_assign(a.entity, *next.target);
          next.remaining_ns = kChannelCycleNs;
        } else {
          next.remaining_ns = r - dt;
        }
      }
    }

    if (a.channel) {
      a.channel.set_if_neq(next);
    } else if (!next.is_idle()) {
      commands.entity(a.entity).try_insert(next);
    }
  }
}

}  // namespace brindlemar::sim::bias
