#include "sim/pools.hpp"

#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "sim/bias.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::sim {

std::vector<engine::ecs::Entity> spawn_map_pools(engine::ecs::Commands& commands, const MapDef& map) {
  std::vector<engine::ecs::Entity> out;
  out.reserve(map.pools.size());
  for (const PoolSite& site : map.pools) {
    // Difficulties are small; saturate rather than wrap should a map ever carry a huge one.
    const auto strength = static_cast<std::int16_t>(std::min<std::uint16_t>(site.difficulty, 32767));
    out.push_back(commands
                      .spawn(Pool{strength, site.id, 0, std::nullopt},
                             engine::scene::Transform::from_translation(site.position))
                      .id());
  }
  return out;
}

namespace pools {
namespace {

// One column per class: level-gap divisor, roll bonus, amount maximum, amount minimum, and the divisor
// of the pool's strength.
struct PoolColumn {
  std::int32_t gap_divisor, bonus, max_amount, min_amount, strength_divisor;
};
constexpr PoolColumn kPoolTable[] = {
    {2, 50, 60, 35, 4},  // Wizard
    {3, 40, 45, 25, 3},  // Psionic
    {3, 35, 50, 30, 2},  // Eldritch
    {3, 30, 25, 10, 2},  // Healer
};

// After a level gap the amounts never fall below these.
constexpr std::int32_t kGapMinAmount = 5;
constexpr std::int32_t kGapMaxAmount = 10;

// What a successful roll does to the pool.
void apply_success(Pool& pool, Team team, ClassKind class_kind, std::int32_t amount, bool hostile) {
  const std::int32_t bias = pool.bias;
  if (!hostile) {
    pool.owner = team;
    pool.bias = static_cast<std::uint8_t>(std::min(bias + amount, 100));
    return;
  }
  const std::int32_t left = bias - amount;
  if (left >= 1) {
    pool.bias = static_cast<std::uint8_t>(left);
  } else if (class_kind == ClassKind::Wizard) {
    // A wizard turns the pool over instead of merely neutralising it.
    pool.owner = team;
    pool.bias = static_cast<std::uint8_t>(std::min(std::max(amount - bias, 1), 100));
  } else {
    pool.owner = std::nullopt;
    pool.bias = 0;
  }
}

}  // namespace

void pool_bias_attempts(std::optional<Res<MapDef>> map, Res<ReadyBias> ready,
                        Query<const Level&, With<Player>> players, Query<CaptureTarget<Pool>> pools,
                        CaptureRollers actors, ResMut<SimRng> rng, MessageWriter<PoolBiasOutcome> outcomes) {
  if (pools.is_empty()) return;
  const bool channel_mode = map && is_channel_map((*map)->id);

  std::uint32_t count = 0;
  std::uint64_t level_sum = 0;
  for (const Level& level : players) {
    ++count;
    level_sum += level.value;
  }
  const std::int32_t average = count == 0 ? 1 : static_cast<std::int32_t>(level_sum / count);

  for (auto a : actors) {
    if (!(a.health.current > 0.0f)) continue;
    if (!channel_mode && (!a.intent.request || a.cooldown.read().seconds > 0.0f)) continue;

    const BiasTarget::Earthnode* wanted = nullptr;
    if (channel_mode) {
      const auto it = ready->ready.find(a.entity);
      if (it == ready->ready.end()) continue;
      wanted = it->second.get_if<BiasTarget::Earthnode>();
      if (!wanted) continue;
    }
    const Vec3 from = a.transform.translation;
    const auto chosen = nearest_capture_target(from, pools, [&](const Pool& p, Vec3 at) {
      if (!wanted) return within_bias_reach(from, at);
      return !(p.id != wanted->id || (p.owner == a.team && p.bias == 100));
    });
    if (!chosen) continue;
    if (!channel_mode) a.cooldown = BiasCooldown{nodes::kBiasCooldownSecs};

    Mut<Pool> pool = pools.get(*chosen)->target;
    const bool hostile = pool.read().owner.has_value() && pool.read().owner != a.team;
    const PoolColumn& col = kPoolTable[static_cast<std::uint8_t>(a.class_kind)];
    const std::int32_t lvl = a.level.value;
    std::int32_t bonus = std::max(col.bonus + lvl - pool.read().strength / col.strength_divisor, 0);
    std::int32_t lo = col.min_amount;
    std::int32_t hi = col.max_amount;
    if (average > lvl) {
      const std::int32_t d = (average + 3 - lvl) / col.gap_divisor;
      lo = std::max(lo - d, kGapMinAmount);
      hi = std::max(hi - d, kGapMaxAmount);
      bonus -= d;
    }
    const auto amount = static_cast<std::int32_t>(
        rng->between(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)));
    const auto roll = static_cast<std::int32_t>(rng->below(100));
    const bool success = roll + bonus > kPoolRollThreshold;
    if (success) {
      // Paid on every success, whether or not the pool changes.
      const float gain = (static_cast<float>(lvl) / 9.2f + 0.48f) * static_cast<float>(amount);
      a.xp->add(core::sat_cast<std::uint32_t>(gain));
      Pool next = pool.read();
      apply_success(next, a.team, a.class_kind, amount, hostile);
      pool.set_if_neq(next);
    }
    outcomes.write(PoolBiasOutcome{a.entity, pool.read().id, static_cast<std::uint8_t>(success ? amount : 0),
                                   pool.read().bias, pool.read().owner, success, hostile});
  }
}

void tally_pools(Query<const Pool&> pools, ResMut<PoolTally> tally) {
  PoolTally next;
  for (const Pool& pool : pools)
    if (pool.owner && pool.bias == 100) ++next.held[static_cast<std::uint8_t>(*pool.owner)];
  tally.set_if_neq(next);
}

void plugin(engine::app::App& app) {
  app.init_resource<PoolTally>();
  app.add_message<PoolBiasOutcome>();
}

}  // namespace pools
}  // namespace brindlemar::sim
