#pragma once
// Timed effects on actors: the per-actor list with its admission rule, and the status module's
// systems (stun enforcement, the per-tick countdown with damage over time and bleeding pulses, and the
// capacity clamp).
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/model/status_effect.hpp"

namespace brindlemar::sim {

// Who caused an effect.
struct EffectSource {
  std::optional<std::uint16_t> rune_reference;  // reference spell of the rune; none for spells
  std::uint64_t owner = 0;                       // entity bits; the placeholder bits mean no owner
  std::uint8_t spell = 0;                        // spellbook slot of the causing spell
  std::uint8_t element = 0;
  friend bool operator==(const EffectSource&, const EffectSource&) = default;
};

struct ActiveEffect {
  StatusEffect effect;
  float remaining = 0.0f;            // seconds; the entry goes when it reaches 0
  std::uint64_t pulse_elapsed = 0;   // ns since the last whole-second pulse (bleeding only)
  std::uint64_t pulse_remaining = 0; // ns still to run; drives a bleeding's `remaining`
  std::optional<EffectSource> source;
  friend bool operator==(const ActiveEffect&, const ActiveEffect&) = default;
};

// Component: the active effects in insertion order. Shields drain in list order and several rules
// take the first matching entry, so the order matters.
struct StatusEffects {
  std::vector<ActiveEffect> active;

  // Adds or replaces an entry; false when refused (nothing changed). Dot, Slow, Stun and Shield
  // stack; Bleeding is refused while one runs; other kinds keep one entry (Resistance one per
  // element), refreshed unless the running one is stronger. Non-finite or negative payloads and
  // durations are refused for every kind.
  bool apply(const StatusEffect& effect, float duration);

  // The smallest sight range of the active tunnel visions, none without one.
  std::optional<float> tunnel_vision_range() const;

  // Largest `amount` of the active entries of a capacity kind, 0 when there is none.
  float capacity_bonus(StatusEffectKind kind) const;

  bool has(StatusEffectKind kind) const;

  friend bool operator==(const StatusEffects&, const StatusEffects&) = default;
};

// One damaging bleeding pulse that has a source.
struct PeriodicHit {
  EffectSource source;
  engine::ecs::Entity target;
  Vec3 point{0.0f};          // the target's translation
  float damage = 0.0f;       // dealt this tick, after mitigation and shields
  bool killed = false;       // health at or below 0 after it
  std::uint8_t target_level = 1;
  friend bool operator==(const PeriodicHit&, const PeriodicHit&) = default;
};

namespace status {

// A stunned actor loses its movement and cast intents, every tick.
void enforce_stun(Query<const StatusEffects&, MoveIntent*, CastIntent*> actors);

// An actor under status effects.
struct Afflicted {
  using Fields = engine::ecs::Fields<Entity, StatusEffects&, Health*, LastCombat*, Casting*, const Level*,
                                     const Transform*>;
  Entity entity;
  Mut<StatusEffects> effects;
  Mut<Health> health;
  Mut<LastCombat> last_combat;
  Mut<Casting> casting;
  const Level* level;
  const Transform* transform;
};

// Bleeding pulses and damage over time, then countdown and expiry.
void tick_status_effects(
    Res<engine::app::Time<engine::app::Fixed>> time,
    Query<Afflicted> actors,
    MessageWriter<PeriodicHit> hits);

// Pools above their effective maximum (a capacity effect ended) are cut back to it.
void clamp_capacity(Query<const StatusEffects&, Health*, Power*> actors);

void plugin(engine::app::App& app);

}  // namespace status
}  // namespace brindlemar::sim
