/*
 * Reduces an actor's active status effects to the speeds steering predicts with. Both public
 * queries take levitation from the same helper, so they agree on which effects count as lifting.
 */
#include "sim/bots/tuning.hpp"

#include <algorithm>

namespace brindlemar::sim::bots {

namespace {

float active_levitation(const StatusEffects* effects) {
  float best = 0.0f;
  if (!effects) return best;
  for (const ActiveEffect& e : effects->active) {
    const auto* lev = e.effect.get_if<StatusEffect::Levitate>();
    // Written as negated comparisons, so a NaN time counts as expired and is skipped.
    if (!lev || !(e.remaining > 0.0f) || !std::isfinite(lev->speed) || !(lev->speed > 0.0f)) continue;
    best = std::max(best, lev->speed);
  }
  return best;
}

}  // namespace

bool levitating(const StatusEffects* effects) { return active_levitation(effects) > 0.0f; }

MoverSpeeds mover_speeds(const MoveConfig& config, const StatusEffects* effects) {
  MoverSpeeds s;
  s.walk = config.speed;
  s.run = config.speed * 192.0f / 110.0f;
  // Without effects the lift and ground acceleration keep their struct defaults.
  if (!effects) return s;

  float slow = 1.0f;
  float bonus = 0.0f;
  for (const ActiveEffect& e : effects->active) {
    if (!(e.remaining > 0.0f)) continue;
    // A non-finite factor or bonus counts as inactive, as it does for movement.
    if (const auto* sl = e.effect.get_if<StatusEffect::Slow>(); sl && std::isfinite(sl->factor))
      slow *= std::clamp(sl->factor, 0.0f, 1.0f);
    if (const auto* sp = e.effect.get_if<StatusEffect::Speed>();
        sp && std::isfinite(sp->percent) && sp->percent > bonus)
      bonus = sp->percent;
  }
  slow = std::clamp(slow, 0.0f, 1.0f);
  const float boost = 1.0f + bonus / 100.0f;
  const float lev = active_levitation(effects);
  // Slows of 0.5 and 0.5 with bonuses of 20 and 50 give 0.25 * 1.5 = 0.375 of the configured
  // speed. The bonus also scales lift, but ground acceleration takes only the slow.
  s.walk = slow * boost * config.speed;
  s.lift = (lev > 0.0f ? lev : kGhostLiftSpeed) * slow * boost;
  s.ground_acceleration = kGhostGroundAcceleration * slow;
  s.run = s.walk * 192.0f / 110.0f;
  return s;
}

}  // namespace brindlemar::sim::bots
