#pragma once
// The particle trail of a projectile without a flight effect: emitted at its look's rate along the
// path it covered since the last frame, shaped by the look's trail style (ember stream, double helix,
// drifting mist, support shimmer, or a vortex for whirling models under a review motion mode), with
// twinkling glints behind ice projectiles under a review mode.
#include <optional>

#include "client/effects/spell_motion/motion_mode.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {

// The style, vortex radius and rate a projectile trails with under `mode`.
struct TrailShape {
  std::uint32_t style = 1;
  float radius = 0;
  float rate = 0;  // emissions per second
};
TrailShape trail_shape(const SpellLook& look, std::string_view model_id, spell_motion::MotionMode mode);

struct TrailingProjectile {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const sim::Velocity&, TrailEmitter&,
                                     const ProjectileVisual&>;
  const engine::scene::Transform& transform;
  const sim::Velocity& velocity;
  engine::ecs::Mut<TrailEmitter> emitter;
  const ProjectileVisual& visual;
};

// A projectile at rest emits nothing and keeps what it owes.
void emit_trails(engine::ecs::Res<engine::app::Time<>> time, std::optional<engine::ecs::Res<spell_motion::MotionMode>> mode,
                 VfxSpawner spawner, engine::ecs::Query<TrailingProjectile, engine::ecs::With<sim::Projectile>> projectiles);

}  // namespace brindlemar::client::vfx
