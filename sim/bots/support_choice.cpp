/*
 * Picks at most one supporting cast for a bot. The options are tried in a fixed order, and the
 * first that yields a slot and an aim is returned: self-heal, health transfer, then ally buff.
 * Allies are filtered by team, health and range first, and the line of fire is tested only for one
 * that would beat the best so far. The actor list is only read, and equal candidates are settled
 * by entity order, so its order does not change the choice.
 */
#include "sim/bots/support_choice.hpp"

#include <cmath>

#include "sim/bots/routes.hpp"

namespace brindlemar::sim::bots {

namespace {

constexpr Vec3 kRaise{0.0f, 0.4f, 0.0f};

Vec3 unit_or_zero(Vec3 d) {
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (!(len > 0.0f) || !std::isfinite(len)) return Vec3(0.0f);
  return d / len;
}

// Same kind with time left; a resistance only counts for its own element.
bool carries(const StatusEffects* effects, const StatusEffect& wanted) {
  if (!effects) return false;
  for (const ActiveEffect& e : effects->active) {
    if (!(e.remaining > 0.0f) || e.effect.kind() != wanted.kind()) continue;
    if (const auto* r = wanted.get_if<StatusEffect::Resistance>()) {
      // The kinds were found equal just above, so this get_if cannot return null here.
      if (e.effect.get_if<StatusEffect::Resistance>()->element != r->element) continue;
    }
    return true;
  }
  return false;
}

}  // namespace

float health_fraction(const Health& health, const StatusEffects* effects) {
  // Capacity effects do not add up; the largest running one counts. With a maximum of 100 and
  // effects of 20 and 50, the divisor is 150.
  float capacity = 0.0f;
  if (effects) {
    for (const ActiveEffect& e : effects->active) {
      const auto* cap = e.effect.get_if<StatusEffect::HealthCapacity>();
      if (cap && e.remaining > 0.0f && cap->amount > capacity) capacity = cap->amount;
    }
  }
  const float max = health.max + capacity;
  if (!(max > 0.0f)) return 1.0f;
  return health.current / max;
}

std::optional<SupportChoice> choose_support(engine::ecs::Entity bot, Team team, Vec3 p, Vec3 forward,
                                            std::span<const EquippedSpell> spells,
                                            std::span<const SupportActor> actors, const TileGrid* grid,
                                            const WallGeometry& walls, bool skip_buffs) {
  // Stays null when the bot is missing from the list, and then nothing is chosen.
  const SupportActor* self = nullptr;
  for (const SupportActor& a : actors)
    if (a.entity == bot) self = &a;
  if (!self) return std::nullopt;

  const Vec3 raised = p + kRaise;
  // The slot is returned as a uint8_t, so only indices 0 to 255 may be considered.
  const std::size_t slots = std::min<std::size_t>(spells.size(), 256);
  // The line of fire is the costly test, so it comes last.
  auto in_reach = [&](const SupportActor& a, float range) {
    // The bot itself, other teams and players without health are left out. Range is measured in
    // three dimensions from the raised point.
    if (a.entity == bot || a.team != team || !(a.health.current > 0.0f)) return false;
    const Vec3 d = a.position - raised;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) <= range;
  };
  auto clear = [&](const SupportActor& a) {
    // Takes the unraised positions, because bot_shot_visibility adds its own 0.4 to both ends.
    return bot_shot_visibility(grid, walls.shapes, p, a.position) == kShotClear;
  };

  const float h = health_fraction(self->health, self->effects);
  if (h < 0.5f) {
    std::optional<std::size_t> best;
    float amount = 0.0f;
    for (std::size_t s = 0; s < slots; ++s) {
      const auto* heal = spells[s].delivery.get_if<SpellDelivery::SelfHeal>();
      if (!heal || !(heal->amount > 0.0f)) continue;
      // The largest heal wins and a tie goes to the later slot: 20 in slots 0 and 2 picks slot 2.
      if (!best || heal->amount >= amount) {
        best = s;
        amount = heal->amount;
      }
    }
    if (best) return SupportChoice{forward, static_cast<std::uint8_t>(*best)};
  }

  {
    std::optional<std::size_t> best;
    const SpellDelivery::Transfer* transfer = nullptr;
    for (std::size_t s = 0; s < slots; ++s) {
      const auto* t = spells[s].delivery.get_if<SpellDelivery::Transfer>();
      if (!t || !(t->amount > 0.0f) || !(t->health_cost > 0.0f)) continue;
      if (!best || t->amount >= transfer->amount) {
        best = s;
        transfer = t;
      }
    }
    // The bot must be at half health or more and hold strictly more than the cost, so the payment
    // leaves it above 0. A bot below half without a self-heal skips this step but can still buff.
    if (best && h >= 0.5f && self->health.current > transfer->health_cost) {
      const SupportActor* target = nullptr;
      float lowest = 0.0f;
      for (const SupportActor& a : actors) {
        if (!in_reach(a, transfer->range)) continue;
        const float f = health_fraction(a.health, a.effects);
        if (!(f < 0.7f)) continue;
        // Looks for the lowest health fraction below 0.7.
        if (!target || f < lowest || (f == lowest && a.entity < target->entity)) {
          if (!clear(a)) continue;
          target = &a;
          lowest = f;
        }
      }
      if (target) return SupportChoice{unit_or_zero(target->position - raised), static_cast<std::uint8_t>(*best)};
    }
  }

  if (spells.empty() || skip_buffs) return std::nullopt;

  // Counts down, testing before the decrement, so the unsigned index stops at slot 0 without
  // wrapping.
  for (std::size_t s = slots; s-- > 0;) {
    const auto* buff = spells[s].delivery.get_if<SpellDelivery::AllyBuff>();
    if (!buff) continue;
    const SupportActor* target = nullptr;
    float nearest = 0.0f;
    for (const SupportActor& a : actors) {
      if (!in_reach(a, buff->range) || carries(a.effects, buff->effect)) continue;
      const float dx = a.position.x - p.x;
      const float dz = a.position.z - p.z;
      // Nearness ignores height, although the range test in in_reach includes it.
      const float d = dx * dx + dz * dz;
      if (!target || d < nearest || (d == nearest && a.entity < target->entity)) {
        if (!clear(a)) continue;
        target = &a;
        nearest = d;
      }
    }
    if (target) return SupportChoice{unit_or_zero(target->position - raised), static_cast<std::uint8_t>(s)};
  }
  return std::nullopt;
}

}  // namespace brindlemar::sim::bots
