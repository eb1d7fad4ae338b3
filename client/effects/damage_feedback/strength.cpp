/*
 * Turns health into a raw flash strength, which the caller divides by kStrengthDivisor to get an
 * opacity.
 */
#include "client/effects/damage_feedback/strength.hpp"

#include <cmath>

#include "sim/components.hpp"

namespace brindlemar::client::damage_feedback {

std::optional<float> raw_strength(const sim::StatusEffects* effects, float current, float base_maximum) {
  // Status effects can raise the maximum: 100 health of a base 100 raised by 50 is only two thirds
  // full.
  const float maximum = sim::Health{current, base_maximum}.maximum(effects);
  const bool usable = std::isfinite(current) && current > 0.0f && std::isfinite(maximum) && maximum > 0.0f;
  if (!usable) return std::nullopt;
  float r = current / maximum;
  // Health above the maximum would otherwise push the strength below its full-health value.
  if (r > 1.0f) r = 1.0f;
  return ((1.0f - r) * kStrengthSpan + kStrengthBase) * kMaxAlpha;
}

}  // namespace brindlemar::client::damage_feedback
