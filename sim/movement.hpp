#pragma once
// Actor and projectile motion on the fixed step: posture, the movement wish turned into velocity,
// vertical forces (gravity, lifts, levitation, air walking, jumps), projectile gravity, and the
// integration that moves bodies through terrain and conjured walls and keeps them on the floor.
#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/status.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim {

namespace movement {

// What steering and other callers need to predict an actor's motion.
inline constexpr float kGroundAcceleration = 7.8125f;   // forward axis; lateral is twice this
inline constexpr float kCrouchAcceleration = 5.1875f;
inline constexpr float kAirAcceleration = 1.9375f;
inline constexpr float kAirSpeed = 3.4375f;
inline constexpr float kCrouchForwardSpeed = 2.28125f;
inline constexpr float kCrouchLateralSpeed = 2.2916667f;  // 55/24
inline constexpr float kBackwardFraction = 0.75f;
inline constexpr float kLiftSpeed = 5.46875f;               // also the lift's acceleration
inline constexpr float kActorRadius = 0.45f;
inline constexpr float kStandingHeight = 2.0f;
inline constexpr float kCrouchedHeight = 1.1875f;
inline constexpr float kStepHeight = 1.1875f;
inline constexpr float kStandUpRoom = 2.4375f;
inline constexpr float kGroundedTolerance = 0.001f;
// The running speed for a walking speed.
inline float run_speed(float walk_speed) { return walk_speed * 192.0f / 110.0f; }

// At most this many horizontal sub-steps in one tick, so no speed can stall the step; a body too
// fast for it moves in longer sub-steps (logged once).
inline constexpr std::uint32_t kMaxSubSteps = 256;

// The sub-steps of one tick's horizontal move: 8 per unit of the larger axis, at least 1, at most
// kMaxSubSteps.
std::uint32_t sub_steps(float dt, float vx, float vz);

// An actor as its movement wish moves it.
struct IntentMover {
  using Fields = engine::ecs::Fields<const MoveIntent&, const MoveConfig&, Velocity&, const Transform&, StatusEffects*,
                                     const Casting*, const Health*, const Respawning*, const Posture*,
                                     const BiasChannel*, const Attributes*>;
  const MoveIntent& intent;
  const MoveConfig& config;
  Mut<Velocity> velocity;
  const Transform& transform;
  Mut<StatusEffects> effects;
  const Casting* casting;
  const Health* health;
  const Respawning* respawning;
  const Posture* posture;
  const BiasChannel* channel;
  const Attributes* attributes;
};

// An actor under gravity, lifts and levitation.
struct VerticalMover {
  using Fields = engine::ecs::Fields<const MoveConfig&, const Transform&, Velocity&, const MoveIntent*,
                                     const StatusEffects*, const Respawning*, const Health*>;
  const MoveConfig& config;
  const Transform& transform;
  Mut<Velocity> velocity;
  const MoveIntent* intent;
  const StatusEffects* effects;
  const Respawning* respawning;
  const Health* health;
};

// Anything that moves: an actor (it has a MoveConfig) or a projectile.
struct MovingBody {
  using Fields = engine::ecs::Fields<Velocity&, Transform&, Has<MoveConfig>, const ProjectileGroundStep*,
                                     const Respawning*, const Health*, const Posture*>;
  Mut<Velocity> velocity;
  Mut<Transform> transform;
  bool is_actor;
  const ProjectileGroundStep* ground;
  const Respawning* respawning;
  const Health* health;
  const Posture* posture;
};

void update_posture(std::optional<Res<MapDef>> map, std::optional<Res<WallGeometry>> walls,
                    Query<const MoveIntent&, Posture&, const Transform&, const StatusEffects*, const Health*,
                          const Respawning*>
                        actors);

void apply_move_intent(Res<FixedTime> time, std::optional<Res<MapDef>> map, std::optional<Res<WallGeometry>> walls,
                       Query<IntentMover> actors);

void apply_vertical_motion(Res<FixedTime> time, std::optional<Res<MapDef>> map,
                           Query<VerticalMover> actors);

void apply_projectile_gravity(Res<FixedTime> time,
                              Query<const ProjectileGravity&, Velocity&, const ProjectileGroundStep*,
                                    engine::ecs::With<Projectile>>
                                  projectiles);

void integrate_motion(Res<FixedTime> time, std::optional<Res<MapDef>> map, std::optional<Res<WallGeometry>> walls,
                      Query<MovingBody> bodies);

void ground_clamp(std::optional<Res<MapDef>> map, std::optional<Res<WallGeometry>> walls,
                  Query<Transform&, Velocity&, const Respawning*, const Health*, const Posture*,
                        engine::ecs::With<MoveConfig>>
                      actors);

}  // namespace movement
}  // namespace brindlemar::sim
