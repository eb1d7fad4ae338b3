/*
 * Reduces an ally's active effects to one amount per badge. `earned` maps an effect to a badge
 * index, and buff_values keeps the largest valid amount for each. Without an effects component the
 * result is zero throughout, which shows no badges.
 */
#include "client/hud/healer_sight/buffs.hpp"

#include <cmath>
#include <optional>

namespace brindlemar::client::healer_sight {

namespace {

struct Earned {
  std::size_t kind;
  float amount;
};

std::optional<Earned> earned(const sim::StatusEffect& effect) {
  if (const auto* r = effect.get_if<sim::StatusEffect::Resistance>()) {
    // Elements count from 1 and kBadges from 0, so element 3 lands at index 2; the capacities
    // follow at 3 and 4.
    if (r->element < 1 || r->element > 3) return std::nullopt;
    return Earned{static_cast<std::size_t>(r->element - 1), r->percent};
  }
  if (const auto* h = effect.get_if<sim::StatusEffect::HealthCapacity>()) return Earned{3, h->amount};
  if (const auto* p = effect.get_if<sim::StatusEffect::PowerCapacity>()) return Earned{4, p->amount};
  return std::nullopt;
}

bool positive(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

BuffValues buff_values(const sim::StatusEffects* effects) {
  BuffValues values{};
  if (!effects) return values;
  for (const sim::ActiveEffect& active : effects->active) {
    if (!positive(active.remaining)) continue;
    const auto e = earned(active.effect);
    if (!e || !positive(e->amount)) continue;
    // Amounts of one kind do not add up: 20 and 35 give 35.
    if (e->amount > values[e->kind]) values[e->kind] = e->amount;
  }
  return values;
}

}  // namespace brindlemar::client::healer_sight
