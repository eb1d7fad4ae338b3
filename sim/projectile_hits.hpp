#pragma once
// Projectile hits: once per step, what every projectile touched on the path it travelled in that step
// (terrain, a conjured wall, actors), with damage, on-hit effects, wall damage, bounces, the one death
// ricochet, splash requests and the end of the projectile. Ground-following projectiles are moved here,
// in sub-steps that hug the floor.
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/damage.hpp"
#include "sim/ecs.hpp"
#include "sim/hits.hpp"
#include "sim/map/map_def.hpp"
#include "sim/rng.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim::combat {

// Restitution and gravity of the one death ricochet.
inline constexpr float kRicochetRestitution = 0.2f;
inline constexpr float kRicochetGravity = 9.375f;
// Where a projectile leaves a surface it bounced off, and where it rests before an actor it ricochets off.
inline constexpr float kSurfaceClearance = 0.001f;
// Bounces slower than this across the ground are not shown.
inline constexpr float kShownBounceSpeed = 0.03125f;
// Segments a projectile may travel in one step; the last bounce ends its motion for the step.
inline constexpr int kMaxSegments = 16;

// One projectile's components.
struct ProjectileView {
  using Fields = engine::ecs::Fields<Entity, Transform&, const Projectile&, Velocity*, Piercing*, ProjectileBounce*,
                                     const DamageDice*, const ProjectileEffect*, const ProjectileSplash*,
                                     ProjectileGroundStep*, DeathRicochet*, ProjectileRebounds*,
                                     const ProjectileCastIdentity*, Has<MirroredProjectile>>;
  Entity entity;
  Mut<Transform> at;
  const Projectile& projectile;
  Mut<Velocity> velocity;
  Mut<Piercing> piercing;
  Mut<ProjectileBounce> bounce;
  const DamageDice* dice;
  const ProjectileEffect* effect;
  const ProjectileSplash* splash;
  Mut<ProjectileGroundStep> ground;
  Mut<DeathRicochet> ricochet;
  Mut<ProjectileRebounds> rebounds;
  const ProjectileCastIdentity* identity;
  bool mirrored;
};
using ProjectileQuery = Query<ProjectileView, Without<Player>>;

struct ProjectileMessages {
  using Fields = engine::ecs::Fields<MessageWriter<SpellHit>, MessageWriter<SpellBounce>, MessageWriter<SpellEnded>,
                                     MessageWriter<SplashRequest>, MessageWriter<ProjectileDeathCue>,
                                     MessageWriter<KillingBlow>, MessageWriter<HitReward>>;
  MessageWriter<SpellHit> hits;
  MessageWriter<SpellBounce> bounces;
  MessageWriter<SpellEnded> ended;
  MessageWriter<SplashRequest> splashes;
  MessageWriter<ProjectileDeathCue> cues;
  MessageWriter<KillingBlow> kills;
  MessageWriter<HitReward> rewards;
};

// Kept between runs, cleared without freeing.
struct ProjectileScratch {
  std::vector<std::pair<Entity, Box>> actors;        // every actor's box for this step
  std::vector<std::pair<float, Entity>> candidates;  // entry distance, actor
  std::vector<HitReward> rewards;
};

// Damage a projectile deals a conjured wall: nothing from its own element, all of it from the wall's
// counter element, half (truncated) from any other.
float wall_damage(float raw, std::uint8_t wall_element, std::uint8_t projectile_element);

// Processes every projectile in entity order; see the file comment.
void projectile_hits(Res<FixedTime> time, std::optional<Res<MapDef>> map, Res<WallGeometry> geometry,
                     ResMut<SimRng> rng, ProjectileQuery projectiles, HitActors actors, WallTargets walls,
                     Query<Entity> entities, RewardQuery rewards, ProjectileMessages messages,
                     Local<ProjectileScratch> scratch, Commands commands);

}  // namespace brindlemar::sim::combat
