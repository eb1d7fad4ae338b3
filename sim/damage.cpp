/*
 * Turns a hit into lost health and into the attacker's reward. A raw amount comes from dice or a
 * flat value, mitigate reduces it by the victim's effects and drains shields as it goes, and
 * apply_hit_rewards later settles the collected records in the order they happened.
 */
#include "sim/damage.hpp"

#include <variant>

#include "core/num.hpp"

namespace brindlemar::sim {

float roll_damage(const DamageDice& dice, SimRng& rng) {
  if (dice.sides == 0 || dice.count == 0) return 0.0f;
  std::uint32_t total = dice.base;
  // Each roll is 1 to sides, so 2 dice of 6 with base 3 give 5 to 15.
  for (std::uint8_t i = 0; i < dice.count; ++i) total += rng.below(dice.sides) + 1;
  return static_cast<float>(total);
}

float raw_damage(const DamageDice* dice, float flat, SimRng& rng) { return dice ? roll_damage(*dice, rng) : flat; }

// Only the strongest effect in each of the three groups counts, and the three maxima are then
// added. With 20% to all elements, 30% and 25% to this one and a 10% arcane shield, 60% is taken
// off and a raw 50 leaves 20.
float mitigate(float raw, std::uint8_t element, StatusEffects& effects) {
  float every = 0.0f;  // resistances to all elements
  float own = 0.0f;    // resistances to this element
  float arcane = 0.0f;
  for (const ActiveEffect& e : effects.active) {
    if (!(e.remaining > 0.0f)) continue;
    if (const auto* r = e.effect.get_if<StatusEffect::Resistance>()) {
      if (r->element == 0) every = core::max_num(every, r->percent);
      else if (r->element == element) own = core::max_num(own, r->percent);
    } else if (const auto* a = e.effect.get_if<StatusEffect::ArcaneShield>()) {
      arcane = core::max_num(arcane, a->percent);
    }
  }
  // Percentages can add up to more than 100; the floor keeps that from turning damage into
  // healing.
  float x = core::max_num(raw * (1.0f - (every + own + arcane) / 100.0f), 0.0f);
  for (ActiveEffect& e : effects.active) {
    if (!(x > 0.0f)) break;
    auto* shield = std::get_if<StatusEffect::Shield>(&e.effect.value);
    // A shield that holds nothing (or not a number) soaks nothing and must not turn into damage.
    if (!shield || !(shield->amount > 0.0f)) continue;
    // 20 damage against shields of 15 and 10 empties the first and leaves 5 in the second.
    const float soaked = core::min_num(x, shield->amount);
    shield->amount -= soaked;
    x -= soaked;
  }
  return core::max_num(x, 0.0f);
}

std::optional<Entity> source_owner(const EffectSource& source) {
  const Entity owner = Entity::from_bits(source.owner);
  if (owner.is_placeholder()) return std::nullopt;
  return owner;
}

void pay_hit_reward(const HitReward& reward, engine::ecs::Mut<Xp> xp, std::uint8_t attacker_level,
                    engine::ecs::Mut<Score> score, engine::ecs::Mut<LastCombat> last_combat) {
  const auto gain = core::sat_cast<std::uint32_t>(core::max_num(reward.damage * 1.8f, 0.0f));
  if (gain > 0) xp->add(gain);
  if (last_combat) last_combat.set_if_neq(LastCombat{0.0f});
  if (!reward.killed) return;
  const std::uint32_t victim = reward.victim_level;
  const std::uint32_t attacker = attacker_level;
  // A level 7 attacker killing a level 10 victim earns 75 + 140 + 54 = 269. The levels are
  // compared before subtracting because the unsigned difference would wrap for a lower victim.
  xp->add(75 + 14 * victim + 18 * (victim > attacker ? victim - attacker : 0));
  if (score) score->add_kill();
}

void apply_hit_rewards(RewardQuery& rewards, std::span<const HitReward> records,
                       engine::ecs::MessageWriter<KillingBlow>& kills, engine::ecs::MessageWriter<HitReward>& written) {
  for (const HitReward& r : records)
    if (r.attacker && r.killed && *r.attacker != r.victim) kills.write(KillingBlow{r.victim, *r.attacker});
  for (const HitReward& r : records) {
    // Written before the attacker is looked up, so damage without a payable attacker is still
    // reported.
    written.write(r);
    if (!r.attacker) continue;
    auto row = rewards.get(*r.attacker);
    if (!row) continue;  // gone, or not a player with experience
    auto [xp, level, score, last_combat] = *row;
    pay_hit_reward(r, xp, level ? level->value : std::uint8_t{1}, score, last_combat);
  }
}

}  // namespace brindlemar::sim
