#pragma once
// Lifetimes on the fixed step: every temporary thing (projectile, conjured wall, placed rune,
// presentation model) ages and is removed when its time is up; an expiring projectile publishes its
// end and releases its splash. Also the horizontal drag of projectiles.
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"

namespace brindlemar::sim::combat {

// Horizontal speed times max(0, 1 - drag dt); the vertical speed is left to gravity.
void apply_projectile_drag(Res<FixedTime> time, Query<Velocity&, const ProjectileDrag&, With<Projectile>> projectiles);

// A spent death ricochet falls outside the ageing; it gets a safety end of its own.
inline constexpr float kRicochetFrozenLimitSecs = 60.0f;
inline constexpr float kRicochetFloorY = -100.0f;

struct LifetimeScratch {
  // Seconds each spent ricochet has been frozen, in entity order: this step's and the last one's.
  std::vector<std::pair<Entity, float>> frozen, next_frozen;
};

// Anything with a lifetime, with what an expiring projectile reports.
struct TimedThing {
  using Fields = engine::ecs::Fields<Entity, Lifetime&, const Projectile*, const Transform*, const Velocity*,
                                     const DamageDice*, const ProjectileSplash*, const ProjectileEffect*,
                                     const ProjectileCastIdentity*, const DeathRicochet*>;
  Entity entity;
  Mut<Lifetime> life;
  const Projectile* projectile;
  const Transform* at;
  const Velocity* velocity;
  const DamageDice* dice;
  const ProjectileSplash* splash;
  const ProjectileEffect* effect;
  const ProjectileCastIdentity* identity;
  const DeathRicochet* ricochet;
};
using LifetimeQuery = Query<TimedThing>;

// Ages every lifetime in ascending entity order and despawns what ran out; an expiring projectile
// writes its splash request, death cue and end, in that order. A spent death ricochet does not age;
// once it has been frozen for 60 s or has fallen below y = -100 it is removed with the death cue and
// end of an expiry (no second splash), so one that never touches anything cannot live for ever.
void tick_lifetimes(Res<FixedTime> time, LifetimeQuery things, MessageWriter<SplashRequest> splashes,
                    MessageWriter<ProjectileDeathCue> cues, MessageWriter<SpellEnded> ended,
                    Local<LifetimeScratch> scratch, Commands commands);

}  // namespace brindlemar::sim::combat
