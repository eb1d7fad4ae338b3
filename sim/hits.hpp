#pragma once
// What the hit rules (projectiles, beams, splash) share: the actor box, the slab test of a ray against
// a box, and what a hit does to the actor besides damage.
#include <cstdint>
#include <optional>

#include "engine/ecs/change.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/world.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {

namespace combat {

// An actor is struck inside x and z within 0.75 of its translation, from its feet (1 below it) up 2.125,
// or 0.875 while crouched.
inline constexpr float kActorHalfWidth = 0.75f;
inline constexpr float kActorFeet = 1.0f;
inline constexpr float kActorHeight = 2.125f;
inline constexpr float kCrouchedHeight = 0.875f;
// At or below this size a direction component counts as parallel in the slab tests.
inline constexpr float kParallelDir = 1e-9f;

struct Box {
  Vec3 lo{0.0f};
  Vec3 hi{0.0f};
};

// A player as projectiles, beams and splashes strike it.
struct HitActor {
  using Fields = engine::ecs::Fields<Entity, const Transform&, Health&, const Team*, const Level*, StatusEffects*,
                                     LastCombat*, Has<ValhallaProtection>, Casting*, BiasIntent*, const Posture*>;
  Entity entity;
  const Transform& at;
  Mut<Health> health;
  const Team* team;
  const Level* level;
  Mut<StatusEffects> effects;
  Mut<LastCombat> last_combat;
  bool spawn_protected;
  Mut<Casting> casting;
  Mut<BiasIntent> bias_intent;
  const Posture* posture;
};
using HitActors = Query<HitActor, With<Player>>;

Box actor_box(Vec3 translation, const Posture* posture);

// Entry distance of the ray origin + t dir, 0 <= t <= max_t, into the box [lo, hi]; an axis whose
// direction component is at most kParallelDir in size needs the origin inside that slab. None for a
// miss or an origin that is not finite.
std::optional<float> slab_entry(Vec3 origin, Vec3 dir, float max_t, Vec3 lo, Vec3 hi);

// An active Resistance of exactly this element.
bool resists(const StatusEffects* effects, std::uint8_t element);

// A damaging hit throws an actor out of its cast time and its capture wish.
void interrupt(engine::ecs::Mut<Casting> casting, engine::ecs::Mut<BiasIntent> intent);

}  // namespace combat
}  // namespace brindlemar::sim
