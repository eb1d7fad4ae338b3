#include "sim/support.hpp"

#include <spdlog/spdlog.h>

#include <cmath>

#include "core/num.hpp"
#include "core/vec.hpp"
#include "engine/base/log.hpp"
#include "sim/damage.hpp"
#include "sim/ecs.hpp"
#include "sim/rng.hpp"

namespace brindlemar::sim {
namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

// Zero is a valid amount or cost; a negative one would wound or pay the wrong way, and not a number
// would spread into health.
bool usable(float v) { return v >= 0.0f && std::isfinite(v); }

void warn_dropped_once() {
  static bool warned = false;
  if (warned) return;
  warned = true;
  ENGINE_WARN("combat: dropped a heal or transfer whose amount or cost is negative or not finite (logged once)");
}

// Turns the actor by a random whole number of degrees from -d/2 to +d/2.
void twist_heading(World& world, Entity target, std::uint16_t degrees) {
  float angle = 0.0f;
  if (degrees != 0) {
    const std::uint32_t d = degrees;
    const std::uint32_t r = world.resource<SimRng>().next_u32() % (d + 1);
    angle = (static_cast<float>(r) - static_cast<float>(d) / 2.0f) * kRadiansPerDegree;
  }
  if (auto intent = world.get_mut<MoveIntent>(target)) {
    intent->yaw += angle;
    intent->wish_dir = core::rotate_y(intent.read().wish_dir, angle);
  }
  if (auto velocity = world.get_mut<Velocity>(target)) velocity->value = core::rotate_y(velocity.read().value, angle);
  world.write_message(HeadingTwisted{target, angle});
}

}  // namespace

bool apply_buff(World& world, Entity target, const StatusEffect& effect, float duration) {
  if (!world.exists(target)) return false;
  const StatusEffects* before = world.get<StatusEffects>(target);
  const Health* health = world.get<Health>(target);
  const Power* power = world.get<Power>(target);
  const float old_health_max = health ? health->maximum(before) : 0.0f;
  const float old_power_max = power ? power->maximum(before) : 0.0f;

  if (auto effects = world.get_mut<StatusEffects>(target)) {
    if (!effects.bypass_change_detection().apply(effect, duration)) return false;
    effects.set_changed();
  } else {
    StatusEffects fresh;
    const bool applied = fresh.apply(effect, duration);
    world.insert(target, std::move(fresh));  // inserted even when empty
    if (!applied || !world.exists(target)) return false;
  }

  const StatusEffects* after = world.get<StatusEffects>(target);
  if (auto h = world.get_mut<Health>(target)) {
    const float gain = core::max_num(h.read().maximum(after) - old_health_max, 0.0f);
    if (gain > 0.0f) h->current += gain;
  }
  if (auto p = world.get_mut<Power>(target)) {
    const float gain = core::max_num(p.read().maximum(after) - old_power_max, 0.0f);
    if (gain > 0.0f) p->current += gain;
  }
  if (const auto* twist = effect.get_if<StatusEffect::HeadingTwist>()) twist_heading(world, target, twist->degrees);
  return true;
}

void apply_sourced_effect(World& world, Entity target, const ProjectileEffect& effect, const EffectSource& source) {
  if (!apply_buff(world, target, effect.effect, effect.duration)) return;
  if (auto effects = world.get_mut<StatusEffects>(target)) {
    auto& list = effects.bypass_change_detection().active;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->effect == effect.effect && it->remaining > 0.0f) {
        it->source = source;
        effects.set_changed();
        break;
      }
    }
  }
  if (const auto owner = source_owner(source)) world.write_message(BuffApplied{*owner, target, source.spell});
}

void queue_self_buff(engine::ecs::Commands& commands, Entity caster, const StatusEffect& effect, float duration) {
  commands.queue([caster, effect, duration](World& world) { apply_buff(world, caster, effect, duration); });
}

void queue_ally_buff(engine::ecs::Commands& commands, Entity caster, Entity target, const StatusEffect& effect,
                     float duration, std::uint8_t spell) {
  commands.queue([caster, target, effect, duration, spell](World& world) {
    if (apply_buff(world, target, effect, duration)) world.write_message(BuffApplied{caster, target, spell});
  });
}

void queue_sourced_effect(engine::ecs::Commands& commands, Entity target, const ProjectileEffect& effect,
                          const EffectSource& source) {
  commands.queue([target, effect, source](World& world) { apply_sourced_effect(world, target, effect, source); });
}

namespace combat {
namespace {

// Healing up to the effective maximum, never negative.
float room(const Health& health, const StatusEffects* effects) {
  return core::max_num(health.maximum(effects) - health.current, 0.0f);
}

}  // namespace

void resolve_support(engine::ecs::MessageReader<SupportRequest> requests,
                     engine::ecs::MessageWriter<HealingApplied> healed, SupportActors actors,
                     engine::ecs::Commands commands) {
  for (const SupportRequest& req : requests.read()) {
    if (const auto* t = req.delivery.get_if<SpellDelivery::Transfer>()) {
      if (req.caster == req.target) continue;
      if (!usable(t->amount) || !usable(t->health_cost)) {
        warn_dropped_once();
        continue;
      }
      auto caster = actors.get(req.caster);
      auto target = actors.get(req.target);
      if (!caster || !target) continue;
      auto [caster_health, caster_combat, caster_effects] = *caster;
      auto [target_health, target_combat, target_effects] = *target;
      const float c = caster_health.read().current;
      if (!(c > 0.0f) || !(target_health.read().current > 0.0f)) continue;
      // A free transfer is limited only by the amount; nothing healed costs nothing, even of an amount of 0.
      const float affordable = t->health_cost > 0.0f ? t->amount * c / t->health_cost : t->amount;
      const float amount =
          core::min_num(core::min_num(t->amount, room(target_health.read(), target_effects)), affordable);
      const float paid = amount > 0.0f ? core::min_num(t->health_cost * amount / t->amount, c) : 0.0f;
      if (paid != 0.0f) caster_health->current -= paid;
      if (amount != 0.0f) target_health->current += amount;
      if (paid > 0.0f && caster_combat) caster_combat.set_if_neq(LastCombat{0.0f});
      healed.write(HealingApplied{req.caster, req.target, amount, req.spell});
    } else if (const auto* h = req.delivery.get_if<SpellDelivery::SelfHeal>()) {
      if (!usable(h->amount)) {
        warn_dropped_once();
        continue;
      }
      auto target = actors.get(req.target);
      if (!target) continue;
      auto [health, last_combat, effects] = *target;
      if (!(health.read().current > 0.0f)) continue;
      const float amount = core::min_num(h->amount, room(health.read(), effects));
      if (amount != 0.0f) health->current += amount;
      healed.write(HealingApplied{req.caster, req.target, amount, req.spell});
    } else if (const auto* b = req.delivery.get_if<SpellDelivery::AllyBuff>()) {
      auto target = actors.get(req.target);
      if (!target) continue;
      auto [health, last_combat, effects] = *target;
      if (!(health.read().current > 0.0f)) continue;
      queue_ally_buff(commands, req.caster, req.target, b->effect, b->duration, req.spell);
    }
  }
}

}  // namespace combat
}  // namespace brindlemar::sim
