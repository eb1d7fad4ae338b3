// The protection review's evidence: the ordinary BuffApplied of each stage spell from the caster to
// the target, the cleared status after death and after revival, and a state line a second.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/lab_text.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Turns what the simulation did into the flags the verdict reads: buff messages set applied, and
// the target's status effects set death_cleared and later revived_clear. Both entities are seen
// through const views, and a flag once set stays set. The two later flags depend on
// move_protection_target, which marks the lethal moment and the revival.
struct WatchedTarget {
  using Fields = ecs::Fields<ecs::Entity, const scene::Transform&, const sim::Health&, const sim::StatusEffects&,
                             const sim::Velocity&, ecs::Has<sim::Respawning>>;
  ecs::Entity entity;
  const scene::Transform& transform;
  const sim::Health& health;
  const sim::StatusEffects& effects;
  const sim::Velocity& velocity;
  bool respawning;
};

struct WatchedCaster {
  using Fields = ecs::Fields<ecs::Entity, const sim::Power&, const sim::Fatigue&>;
  ecs::Entity entity;
  const sim::Power& power;
  const sim::Fatigue& fatigue;
};

// An entry counts only while time remains on it, so an expired one still in the list does not hold
// back the cleared flags.
bool resistance_active(const sim::StatusEffects& effects) {
  for (const auto& e : effects.active)
    if (e.effect.kind() == sim::StatusEffectKind::Resistance && e.remaining > 0.0f) return true;
  return false;
}

}  // namespace

void log_protection_review(ecs::World& world) {
  auto* sequence = world.resource_ptr<ProtectionSequence>();
  if (!sequence || !world.resource<SpellLabConfig>().protection) return;
  auto& memory = world.resource<LabMemory>();
  const auto& clock = world.resource<LabClock>();
  auto dummy = ecs::query<WatchedTarget, ecs::With<TargetDummy>>(world).single();
  auto caster = ecs::query<WatchedCaster, ecs::With<LocalPlayer>>(world).single();

  if (auto* buffs = world.messages<sim::BuffApplied>())
    for (const auto& buff : buffs->read(memory.protection_buff)) {
      // Only a buff from the local player on the dummy is evidence; a self-cast or another source
      // proves nothing. With either entity missing the message is passed over.
      if (!dummy || !caster || buff.caster != caster->entity || buff.target != dummy->entity) continue;
      // The message's spell is compared with the slots found at set-up, so a buff from another
      // slot leaves applied untouched.
      for (std::size_t i = 0; i < sequence->slots.size(); ++i)
        if (buff.spell == sequence->slots[i]) {
          sequence->applied[i] = true;
          spdlog::info("spell-lab: protection verified normal BuffApplied {} at {:.2f}s", kProtectionStageNames[i],
                       clock.elapsed);
        }
    }
  if (dummy) {
    const bool resisted = resistance_active(dummy->effects);
    // lethal_applied ties this to the review's own kill. One frame in respawn without an active
    // resistance is enough to set the flag.
    if (clock.lethal_applied && dummy->respawning && !resisted) sequence->death_cleared = true;
    // Judged apart from the death: the target must be back on its post, out of respawn and alive,
    // again without a resistance.
    if (sequence->revived && !dummy->respawning && !resisted && dummy->health.current > 0.0f)
      sequence->revived_clear = true;
  }
  // One state line per whole second: 7.2 and 7.9 both give 7, and 8.0 logs again. The flags above
  // are handled before this return, so they are checked on each call and not once a second.
  const auto whole = static_cast<std::int64_t>(std::floor(clock.elapsed));
  if (memory.protection_second == whole) return;
  memory.protection_second = whole;
  if (dummy)
    spdlog::info(
        "spell-lab: protection t={:.2f} target={} pos={} hp={:.1f}/{:.1f} velocity={} respawning={} actual_effects={}",
        clock.elapsed, dummy->entity, vec_text(dummy->transform.translation), dummy->health.current,
        dummy->health.max, vec_text(dummy->velocity.value), dummy->respawning, effects_text(dummy->effects.active));
  if (caster)
    spdlog::info("spell-lab: protection caster PP={:.2f}/{:.2f} FAT={:.2f}", caster->power.current, caster->power.max,
                 caster->fatigue.value);
}

}  // namespace brindlemar::client::spell_lab
