/*
 * Works out health and power maxima from class, level and attributes, and keeps the small player
 * counters and the set of active teams within bounds. The maxima are computed in whole hundredths
 * and become floats only at the end, so every rounding step is integer truncation. The two tables
 * here are indexed by the numeric value of ClassKind, so their rows must stay in the order of its
 * enumerators.
 */
#include "sim/components.hpp"

#include <algorithm>

#include "core/num.hpp"
#include "engine/base/fatal.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {
namespace {

struct ClassSteps {
  // Steps are (num * L) / den, rounded down.
  std::int32_t health_num, health_den, power_num, power_den;
  // The score that scales this class's power; health uses Constitution for all classes.
  Attributes::Score power_score;
};

constexpr ClassSteps kClassSteps[] = {
    {9, 2, 6, 1, Attributes::Empathy},    // Wizard
    {5, 1, 11, 2, Attributes::Presence},  // Psionic
    {11, 2, 5, 1, Attributes::Empathy},   // Eldritch
    {6, 1, 9, 2, Attributes::Intuition},  // Healer
};

constexpr std::array<std::uint16_t, 7> kStandardAttributes[] = {
    {70, 50, 70, 50, 50, 70, 50},  // Wizard
    {70, 50, 50, 50, 70, 50, 70},  // Psionic
    {50, 70, 50, 50, 70, 70, 50},  // Eldritch
    {50, 70, 50, 70, 50, 50, 70},  // Healer
};

// Integer bonus in hundredths; truncates toward zero, so scores below 50 take a negative bonus.
std::int32_t attribute_bonus(std::int32_t base, std::uint16_t score) {
  // Scores above 150 count as 150, so the bonus runs from -10% of the base at score 0 to +20% at
  // 150.
  const std::int32_t t = std::min<std::int32_t>(score, 150) - 50;
  return base * t / 500;
}

float hundredths(std::int32_t value) { return static_cast<float>(value) / 100.0f; }

}  // namespace

Attributes Attributes::standard(ClassKind kind) {
  return Attributes{kStandardAttributes[static_cast<std::uint8_t>(kind)]};
}

// A level 10 wizard with the standard scores has a health base of 1500 + 100 * 45 = 6000 and
// neutral Constitution, giving 60.00. Its power base is 2000 + 100 * 60 = 8000, and Empathy 70
// adds 8000 * 20 / 500 = 320, giving 83.20.
PoolMaxima Attributes::pools(ClassKind kind, std::uint8_t level) const {
  const std::int32_t l = std::clamp<std::int32_t>(level, 1, 30);
  const ClassSteps& steps = kClassSteps[static_cast<std::uint8_t>(kind)];
  const std::int32_t base_health = 1500 + 100 * (steps.health_num * l / steps.health_den);
  const std::int32_t base_power = 2000 + 100 * (steps.power_num * l / steps.power_den);
  return PoolMaxima{
      hundredths(base_health + attribute_bonus(base_health, scores[Constitution])),
      hundredths(base_power + attribute_bonus(base_power, scores[steps.power_score])),
  };
}

float Health::maximum(const StatusEffects* effects) const {
  return effects ? max + effects->capacity_bonus(StatusEffectKind::HealthCapacity) : max;
}

float Power::maximum(const StatusEffects* effects) const {
  return effects ? max + effects->capacity_bonus(StatusEffectKind::PowerCapacity) : max;
}

void Xp::add(std::uint32_t amount) { value = core::sat_add(value, amount); }

void Score::add_kill() { kills = core::sat_add(kills, std::uint32_t{1}); }
void Score::add_death() { deaths = core::sat_add(deaths, std::uint32_t{1}); }

ActiveTeams ActiveTeams::from_teams(std::span<const Team> teams) {
  ActiveTeams out;
  // The default has all flags set, so they must be cleared before the listed teams are marked.
  out.flags = {false, false, false};
  for (Team t : teams) out.flags[static_cast<std::uint8_t>(t)] = true;
  if (out.count() < 2) engine::fatal_invariant("a match needs at least two teams");
  return out;
}

void register_player_components(engine::app::App& app) {
  app.register_required_components<Power, PowerRegeneration>();
  app.register_required_components<Power, PowerRegenCarry>();
  app.register_required_components<Fatigue, CastCooldown>();
  app.register_required_components<Fatigue, ReadiedSpell>();
  app.register_required_components<ClassKind, RunemageCharge>();
}

}  // namespace brindlemar::sim
