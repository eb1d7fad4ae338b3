// The healer matrix's observer, after each fixed step's clean-up: the actors' identity, the real
// casts, the buff admissions, Transfer I's healing, the five buffs persisting together and the
// death that clears them.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/lab_text.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Effects are a required reference here, unlike in the driver's row, so an actor without them is
// not found and counts as missing.
struct Observed {
  using Fields = ecs::Fields<const sim::Team&, const scene::Transform&, const sim::Health&, const sim::Power&,
                             const sim::StatusEffects&, ecs::Has<sim::Respawning>>;
  const sim::Team& team;
  const scene::Transform& transform;
  const sim::Health& health;
  const sim::Power& power;
  const sim::StatusEffects& effects;
  bool respawning;
};

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::optional<std::size_t> family_of(const HealerMatrix& matrix, std::uint8_t slot, std::size_t count) {
  for (std::size_t f = 0; f < count; ++f)
    if (matrix.slots[f] == slot) return f;
  return std::nullopt;
}

bool near(float a, float b) { return std::isfinite(a) && std::isfinite(b) && std::abs(a - b) < 0.01f; }

}  // namespace

// Turns the step's messages into the flags that passed() reads. It works on state after clean-up,
// so an effect counted as live has outlasted the step.
void observe_healer_matrix(ecs::World& world) {
  auto& matrix = world.resource<HealerMatrix>();
  // All three cursors advance before the readiness test. Otherwise messages from the loading phase
  // would be counted in the first ready step.
  const auto casts = world.read_messages<sim::SpellCast>(matrix.cast_cursor);
  const auto buffs = world.read_messages<sim::BuffApplied>(matrix.buff_cursor);
  const auto heals = world.read_messages<sim::HealingApplied>(matrix.heal_cursor);
  if (!matrix.ready || matrix.finished) return;
  const float t = world.resource<LabClock>().elapsed;

  auto players = ecs::query<Observed, ecs::With<sim::Player>>(world);
  auto caster = players.get(matrix.caster);
  auto target = players.get(matrix.target);
  if (!caster || !target) return matrix.fail("matrix actors missing after cleanup");
  // The finite checks also protect the health and power comparisons below, which would be
  // meaningless with NaN.
  const bool context = caster->team == matrix.team && target->team == caster->team &&
                       finite(caster->transform.translation) && finite(target->transform.translation) &&
                       std::isfinite(target->health.current) && std::isfinite(target->health.max) &&
                       std::isfinite(target->power.current) && std::isfinite(target->power.max);
  if (!context) return matrix.fail("matrix identity/team/finite state changed");
  const auto& effects = target->effects.active;

  for (const sim::SpellCast& cast : casts) {
    if (cast.caster != matrix.caster) continue;
    const auto f = family_of(matrix, cast.spell, kMatrixSpells);
    if (!f) continue;
    // Stopping at 255 keeps the count from wrapping to zero, which would make the family look
    // uncast and select it again.
    if (matrix.casts[*f] < 255) ++matrix.casts[*f];
    matrix.cast_at[*f] = t;
    // The count is raised first, so a requested first cast reads 1 here. A second cast reads 2 and
    // fails, as does a cast nobody requested.
    if (!matrix.cast_requested[*f] || matrix.casts[*f] != 1) matrix.fail("unexpected/duplicate real matrix cast");
    spdlog::info("healer-matrix: actual SpellCast {} t={:.3f}", kMatrixSpellNames[*f], t);
  }
  // Must follow the cast loop, because a buff is admitted only when its cast is already counted,
  // and both messages can arrive in the same step.
  for (const sim::BuffApplied& buff : buffs) {
    if (buff.caster != matrix.caster || buff.target != matrix.target) continue;
    const auto f = family_of(matrix, buff.spell, kMatrixBuffs);
    if (!f) continue;
    // The message alone is not enough: the matching effect must also be live on the target.
    if (matrix.cast_requested[*f] && matrix.casts[*f] == 1 && matrix_live(effects, *f)) {
      matrix.buff_admissions[*f] = true;
      spdlog::info("healer-matrix: actual live BuffApplied {} t={:.3f}", kMatrixSpellNames[*f], t);
    } else {
      matrix.fail("buff outcome lacks requested cast/live matching effect");
    }
  }
  // Taken with the live effects, so it reaches the expected 24 only while the buffs that raise it
  // hold.
  const float health_max = target->health.maximum(&target->effects);
  for (const sim::HealingApplied& heal : heals) {
    if (heal.caster != matrix.caster || heal.target != matrix.target || heal.spell != matrix.slots[kTransfer]) continue;
    // With a partial health of 9.6 and a maximum of 24, the heal must be 14.4 and leave the target
    // at 24, each within 0.01. Requiring the amount as well as the end value rules out health
    // gained some other way.
    const bool full = matrix.partial_reset && matrix.cast_requested[kTransfer] && matrix.casts[kTransfer] == 1 &&
                      near(health_max, 24.0f) && near(heal.amount, health_max - matrix.partial_health) &&
                      near(target->health.current, health_max);
    if (!full) {
      matrix.fail("Transfer I did not restore expected partial target to full");
      continue;
    }
    matrix.transfer_healed_full = true;
    spdlog::info("healer-matrix: actual Transfer I healed {:.3f} to {:.3f}/{:.3f} t={:.3f}", heal.amount,
                 target->health.current, health_max, t);
  }

  const float power_max = target->power.maximum(&target->effects);
  // The window closes when the driver lowers health at 21.0. One step in which everything holds is
  // enough, since the flag is not cleared again here.
  if (t >= 20.3f && t < 21.0f) {
    bool together = near(health_max, 24.0f) && near(power_max, 32.04f);
    for (std::size_t f = 0; f < kMatrixBuffs; ++f) together = together && matrix.buff_admissions[f] && matrix_live(effects, f);
    if (together) matrix.five_persisted = true;
  }
  // Requires the driver's lethal input, so an earlier death does not count, and an empty effect
  // list, so dying with buffs left over does not count either.
  if (target->health.current <= 0.0f && matrix.lethal && target->respawning && effects.empty())
    matrix.death_cleared = true;

  // Truncation gives one log line per whole second: 12.1 and 12.9 both yield 12. Zero or negative
  // time is handled apart because a negative float must not be converted to unsigned.
  const auto second = t > 0.0f ? static_cast<std::uint32_t>(t) : 0u;
  if (matrix.last_logged_second != second) {
    matrix.last_logged_second = second;
    spdlog::info("healer-matrix: t={:.3f} target={} pos={} HP={:.3f}/{:.3f} PP={:.3f}/{:.3f} ghost={} actual_effects={}",
                 t, matrix.target, vec_text(target->transform.translation), target->health.current, health_max,
                 target->power.current, power_max, target->respawning, effects_text(effects));
  }
}

}  // namespace brindlemar::client::spell_lab
