/*
 * Turns experience into a level and a level into pool sizes. Both directions of the conversion
 * read one ascending table, and level_up writes Level, whose change is one of the triggers of
 * refresh_pools.
 */
#include "sim/level.hpp"

#include <algorithm>

namespace brindlemar::sim {

std::uint8_t level_for_xp(std::uint32_t xp) {
  std::uint8_t level = 1;
  // The last threshold met wins, so the table must stay ascending: 4999 experience gives level 2,
  // 5000 gives 3.
  for (std::size_t i = 1; i < kLevelXpHundreds.size(); ++i)
    if (xp >= kLevelXpHundreds[i] * 100) level = static_cast<std::uint8_t>(i + 1);
  return level;
}

std::uint32_t min_xp_for_level(std::uint8_t level) {
  const std::size_t l = std::clamp<std::size_t>(level, 1, 30);
  return kLevelXpHundreds[l - 1] * 100;
}

namespace level {

void level_up(Query<const Xp&, Level&> players) {
  for (auto [xp, level] : players) {
    const std::uint8_t stored = level.read().value;
    const std::uint8_t derived = level_for_xp(xp.value);
    // A stored 5 with experience for level 2 stays 5; a stored 40 with no experience becomes 30.
    const std::uint8_t next = stored == 0 ? derived : std::max(derived, std::min<std::uint8_t>(stored, 30));
    level.set_if_neq(Level{next});
  }
}

void refresh_pools(Query<const ClassKind&, const Attributes&, const Level&, Health&, Power&, Has<Respawning>,
                         Or<Changed<ClassKind>, Changed<Attributes>, Changed<Level>>>
                       players) {
  for (auto [kind, attributes, level, health, power, respawning] : players) {
    const PoolMaxima m = attributes.pools(kind, level.value);
    // A change that leaves both maxima equal must not refill the pools, or it would act as a free
    // heal.
    if (health.read().max == m.health && power.read().max == m.power) continue;
    health->max = m.health;
    power->max = m.power;
    // The dead and ghosts keep their values; respawn restores them.
    if (health.read().current <= 0.0f || respawning) continue;
    health->current = m.health;
    power->current = m.power;
  }
}

}  // namespace level
}  // namespace brindlemar::sim
