// The lifecycle review's target: a walk out and back, a step onto a placed rune, a lethal health
// fixture at 10.8 s and one state line a second.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/content.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/lab_text.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

struct LifecycleTarget {
  using Fields = ecs::Fields<sim::MoveIntent&, sim::Health&, const scene::Transform&, const sim::StatusEffects&>;
  ecs::Mut<sim::MoveIntent> intent;
  ecs::Mut<sim::Health> health;
  const scene::Transform& transform;
  const sim::StatusEffects& effects;
};

}  // namespace

// Steers the dummy purely from the lab clock, so each run recomputes the wish from the current
// time and keeps no walk state.
void move_lifecycle_target(ecs::World& world) {
  const auto& config = world.resource<SpellLabConfig>();
  if (!config.lifecycle) return;
  auto dummy = ecs::query<LifecycleTarget, ecs::With<TargetDummy>>(world).single();
  if (!dummy) return;
  auto& clock = world.resource<LabClock>();
  const float t = clock.elapsed;

  Vec3 wish(0.0f);
  const data::SpellDef* named =
      clock.locked_slot ? slot_def(world.resource<LoadedContent>().content, config.class_kind, *clock.locked_slot)
                        : nullptr;
  // 1.5 s along +Z, then 1.5 s along -Z: equal halves, so at an even speed the dummy ends where it
  // began.
  if (t >= 2.0f && t < 5.0f) wish = Vec3(0.0f, 0.0f, t < 3.5f ? 1.0f : -1.0f);
  else if (named && named->kind == data::SpellKind::Rune && t >= 9.6f && t < 10.0f) wish = Vec3(0.0f, 0.0f, 1.0f);
  // Written on every run, zero included; otherwise the last direction would persist after its
  // window closes.
  dummy->intent->wish_dir = wish;

  // The flag makes this a single kill, so a dummy that regains health later is left alone. If
  // health is already zero at 10.8 s, the flag stays unset and the kill waits for positive health.
  if (t >= 10.8f && !clock.lethal_applied && dummy->health.read().current > 0.0f) {
    spdlog::info("spell-lab: lifecycle target lethal fixture at {:.2f}s", t);
    dummy->health->current = 0.0f;
    clock.lethal_applied = true;
  }
  auto& second = world.resource<LabMemory>().lifecycle_second;
  // Clamped because converting a negative float to unsigned is undefined.
  const auto whole = static_cast<std::uint32_t>(std::floor(std::max(t, 0.0f)));
  // A jump from 1.9 to 4.1 logs once, for second 4.
  if (whole != second) {
    second = whole;
    spdlog::info("spell-lab: lifecycle t={:.2f} position={} hp={:.1f} effects={}", t,
                 vec_text(dummy->transform.translation), dummy->health.read().current,
                 effects_text(dummy->effects.active));
  }
}

}  // namespace brindlemar::client::spell_lab
