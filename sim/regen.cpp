/*
 * Refills fatigue, health and power once per fixed step. Fatigue turns slows, strength and a
 * nearby Nexus into a refill time; health counts the seconds since combat and pays out in shared
 * ticks; power asks for a modifier per actor and either adds regen times dt or runs
 * exact_power_step. That step works in whole hundredths and hands unused nanoseconds and
 * thousandths on through the carry, which is stored on the actor and dropped when its conditions
 * no longer match.
 */
#include "sim/regen.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/num.hpp"
#include "sim/bias.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/power_sites.hpp"

namespace brindlemar::sim {
namespace {

constexpr float kHealerNodeRange = 32.0f;
constexpr std::uint64_t kNsPerMs = 1'000'000;
constexpr std::uint32_t kMaxHundredths = 4'294'967'295u;

// Height is left out; offsets of 10 in x and 4 in z give 10.
float chebyshev(Vec3 a, Vec3 b) { return core::max_num(std::fabs(a.x - b.x), std::fabs(a.z - b.z)); }

// The strongest slowing of fatigue recovery now active, in percent; 0 without one.
float fatigue_slow(const StatusEffects* effects) {
  float s = 0.0f;
  if (!effects) return s;
  for (const ActiveEffect& e : effects->active) {
    if (!(e.remaining > 0.0f)) continue;
    const auto* slow = std::get_if<StatusEffect::FatigueRecoverySlow>(&e.effect.value);
    if (!slow) continue;
    const float p = slow->percent;
    // Slows do not add up. Keeping the percentage under 100 keeps the divisor in fatigue_period_ms
    // positive.
    if (p > 0.0f && std::isfinite(p) && p < 100.0f && p > s) s = p;
  }
  return s;
}

// For a healer with a position on a map: whether the nearest active Nexus (Chebyshev, red first on a
// tie) within 32 is its own; none when no Nexus is that near.
std::optional<bool> healer_near_own(const MapDef& map, const ActiveTeams* active, Team team, Vec3 at) {
  std::optional<Team> nearest;
  float best = 0.0f;
  for (Team t : kTeams) {
    // Without an ActiveTeams resource every Nexus counts.
    if (active && !active->contains(t)) continue;
    const float d = chebyshev(at, map.nodes[static_cast<std::uint8_t>(t)]);
    if (!nearest || d < best) {
      nearest = t;
      best = d;
    }
  }
  // Exactly 32 away is not near.
  if (!nearest || !(best < kHealerNodeRange)) return std::nullopt;
  return *nearest == team;
}

}  // namespace

std::int64_t fatigue_period_ms(float slow_percent, const Attributes* attributes, std::optional<bool> healer_near) {
  // Unslowed, strength 100 gives 3000 - 3000 * 50 / 500 = 2700, and a healer's own Nexus then
  // makes it 2025. The divisions truncate, so the order of the steps can affect the result.
  // Strength below 50 lengthens the time, and the cap at 150 limits the gain to a fifth.
  std::int64_t p = core::sat_cast<std::int64_t>(300000.0f / (100.0f - slow_percent));
  if (attributes) {
    const std::int64_t t = std::min<std::int64_t>((*attributes)[Attributes::Strength], 150) - 50;
    p -= p * t / 500;
  }
  if (healer_near) p = *healer_near ? p * 75 / 100 : p * 125 / 100;
  return p;
}

ExactPowerStep exact_power_step(float current, float maximum, const PowerRegenCarry& carry, std::int32_t k,
                                MapId map, ClassKind class_kind, Team team, std::uint64_t step_ns, float step_secs) {
  ExactPowerStep out{current, carry, 0.0f};
  const double m100 = std::round(static_cast<double>(maximum) * 100.0);
  // k within -25 to 50 keeps the divisor 70 - k between 20 and 95. Input that fails here leaves
  // current untouched and drops the carry.
  if (!is_channel_map(map) || k < -25 || k > 50 || !std::isfinite(m100) || m100 < 1.0 ||
      m100 > static_cast<double>(kMaxHundredths) || !std::isfinite(current) || current < 0.0f) {
    out.carry = PowerRegenCarry{};
    return out;
  }
  const auto m = core::sat_cast<std::uint32_t>(m100);  // checked above: 1 to 4294967295
  const PowerRegenSource source{m, map, class_kind, team, static_cast<std::int8_t>(k)};
  // Remainders belong to one maximum, map, class and team; k is left out of the comparison, so a
  // changed modifier keeps them.
  const bool valid = carry.source && carry.source->max == m && carry.source->map == map &&
                     carry.source->class_kind == class_kind && carry.source->team == team &&
                     carry.nanos < kNsPerMs && carry.thousandths <= 999;
  if (!valid) {
    out.carry.nanos = 0;
    out.carry.thousandths = 0;
  }
  out.carry.source = source;
  if (step_ns == 0) return out;

  const std::uint64_t c = std::min<std::uint64_t>(
      core::sat_round<std::uint64_t>(static_cast<double>(current) * 100.0), m);
  if (c >= m) {
    out.carry.nanos = 0;
    out.carry.thousandths = 0;
    out.current = static_cast<float>(static_cast<double>(c) / 100.0);
    return out;
  }
  using u128 = unsigned __int128;
  // 128 bits are needed: 2 * m * ms can reach about 77 bits for the largest maximum and step.
  const u128 total_ns = static_cast<u128>(step_ns) + out.carry.nanos;
  const u128 ms = total_ns / kNsPerMs;
  out.carry.nanos = static_cast<std::uint32_t>(total_ns % kNsPerMs);
  // For a maximum of 100, k 0 and 16666667 ns: 16 ms and 666667 ns carried, x = 320000 / 70 =
  // 4571, so 4 hundredths are added and 571 thousandths of one carried. A refill from empty takes
  // about 500 * (70 - k) ms, here 35 s.
  const u128 x = (u128{2} * m * ms) / static_cast<u128>(70 - k);
  const u128 y = x + out.carry.thousandths;
  u128 g = y / 1000;
  out.carry.thousandths = static_cast<std::uint16_t>(y % 1000);
  // A step below full adds at least 0.01, and the carry is not charged for it.
  if (g < 1) g = 1;

  const u128 s = u128{c} + g;
  const u128 next = std::min<u128>(s, m);
  out.current = static_cast<float>(static_cast<double>(static_cast<std::uint64_t>(next)) / 100.0);
  if (s >= m) {
    out.carry.nanos = 0;
    out.carry.thousandths = 0;
  }
  // Reports the gain before the cut at the maximum.
  out.rate = static_cast<float>(static_cast<double>(g) / 100.0) / step_secs;
  return out;
}

namespace combat {

void regen_fatigue(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
                   std::optional<Res<ActiveTeams>> active,
                   Query<FatigueActor, Without<Respawning>> actors) {
  const float dt = time->delta_secs();
  const ActiveTeams* teams = active ? &active->get() : nullptr;
  for (auto a : actors) {
    if (a.health && a.health->current <= 0.0f) continue;
    std::optional<bool> near_own;
    if (a.class_kind && *a.class_kind == ClassKind::Healer && a.team && a.transform && map)
      near_own = healer_near_own(**map, teams, *a.team, a.transform->translation);
    const std::int64_t period = fatigue_period_ms(fatigue_slow(a.effects), a.attributes, near_own);
    const float next = core::clamp_f(a.fatigue.read().value + dt * 100.0f * 1000.0f / static_cast<float>(period),
                                     0.0f, 100.0f);
    a.fatigue.set_if_neq(Fatigue{next});
  }
}

void regen_health(Res<engine::app::Time<engine::app::Fixed>> time, ResMut<RegenClock> clock,
                  Query<Health&, LastCombat*, const StatusEffects*, With<Player>> players) {
  const float dt = time->delta_secs();
  for (auto [health, last, effects] : players)
    if (last) last->value += dt;

  clock->seconds += dt;
  // A long step pays several ticks: 1.6 s from zero gives two and keeps 0.1 s.
  while (clock.read().seconds >= kHealthTickSecs) {
    clock->seconds -= kHealthTickSecs;
    for (auto [health, last, effects] : players) {
      const float m = health.read().maximum(effects);
      const float now = health.read().current;
      if (!(now > 0.0f && now < m)) continue;
      // A player without LastCombat counts as out of combat.
      if (last && !(last.read().value >= kOutOfCombatSecs)) continue;
      health->current = core::min_num(now + std::ceil(m / 100.0f), m);
    }
  }
}

void regen_power(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
                 Query<const BiasNode&> nodes, Query<const Pool&> pools, std::optional<Res<ActiveTeams>> active,
                 PowerActors actors) {
  const float dt = time->delta_secs();
  const MapDef* map_def = map ? &map->get() : nullptr;
  std::vector<BiasNode> node_list;
  for (const BiasNode& n : nodes) node_list.push_back(n);
  std::vector<Pool> pool_list;
  for (const Pool& p : pools) pool_list.push_back(p);
  const PowerNetwork network = power_network(map_def, node_list, pool_list, active ? &active->get() : nullptr);

  for (auto a : actors) {
    const float m = a.power.read().maximum(a.effects);
    PowerActor actor;
    if (a.class_kind) actor.class_kind = *a.class_kind;
    if (a.team) actor.team = *a.team;
    if (a.transform) actor.position = a.transform->translation;
    actor.health = a.health;
    actor.respawning = a.respawning;
    std::optional<RunemageCharge> charge_now;
    if (a.charge) charge_now = a.charge.read();
    // Works on a copy of the charge, written back below only if it changed.
    const auto k =
        power_modifier(actor, charge_now ? &*charge_now : nullptr, time->delta_secs_f64(), map_def, network);
    if (a.charge) a.charge.set_if_neq(*charge_now);

    if (!k) {
      // Leaving the exact rule clears the carry, so old remainders cannot return with it.
      a.carry.set_if_neq(PowerRegenCarry{});
      const Power& p = a.power.read();
      a.power.set_if_neq(Power{core::min_num(p.current + dt * p.regen, m), p.max, p.regen});
      a.regen.set_if_neq(PowerRegeneration{std::nullopt, a.power.read().regen});
      continue;
    }
    // A modifier comes only with a map, a class and a team.
    const ExactPowerStep step = exact_power_step(a.power.read().current, m, a.carry.read(), *k, map_def->id,
                                                 *a.class_kind, *a.team, time->delta_ns, dt);
    // Compared by bits, so a NaN that stays the same does not count as a change.
    if (std::bit_cast<std::uint32_t>(step.current) != std::bit_cast<std::uint32_t>(a.power.read().current))
      a.power->current = step.current;
    a.carry.set_if_neq(step.carry);
    a.regen.set_if_neq(PowerRegeneration{*k, step.rate});
  }
}

}  // namespace combat
}  // namespace brindlemar::sim
