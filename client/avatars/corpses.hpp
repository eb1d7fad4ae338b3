#pragma once
// Corpses: a class avatar scene of its own where a player died, drawn from a pool of hidden spares
// (one per class and team in play) so a death shows at once, and returned to it when the player
// lives again or after 30 s.
#include <unordered_map>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/avatars/avatar_animation.hpp"
#include "client/avatars/avatars.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

struct Corpse {
  engine::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // the body's world rotation at death; the fall starts there
  engine::ecs::Entity owner;                      // the dead player
  float age = 0.0f;                               // seconds since it appeared
};

// A hidden corpse scene waiting in the pool.
struct SpareCorpse {};

namespace avatars {

inline constexpr float kCorpseSeconds = 30.0f;
inline constexpr float kToppleSeconds = 4.0f / 3.0f;

// The rotation of a class-model corpse `age` seconds after death: a forward fall through a quarter
// turn, accelerating, then still.
engine::Quat toppled(engine::Quat at_death, float age);

// Dead: Respawning, or Health at or below 0. Alive without either.
bool is_dead(const sim::Health* health, bool respawning);

// Whether a corpse returns to the pool this frame.
bool corpse_expires(float age, bool owner_exists, const sim::Health* health, bool respawning);

struct LivingAvatar {
  using Fields = engine::ecs::Fields<const AvatarScene&, const TintTeam&, const engine::scene::GlobalTransform&>;
  const AvatarScene& avatar;
  const TintTeam& tint;
  const engine::scene::GlobalTransform& world;
};
struct LocalBody {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::ClassKind&, const sim::Team&,
                                     const engine::scene::Transform&, const sim::Velocity*, const sim::CastIntent*>;
  engine::ecs::Entity entity;
  const sim::ClassKind& class_kind;
  const sim::Team& team;
  const engine::scene::Transform& transform;
  const sim::Velocity* velocity;
  const sim::CastIntent* intent;
};
struct SpareRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const AvatarScene&, const TintTeam&>;
  engine::ecs::Entity entity;
  const AvatarScene& avatar;
  const TintTeam& tint;
};
struct PoolRow {
  using Fields = engine::ecs::Fields<const AvatarScene&, const TintTeam&>;
  const AvatarScene& avatar;
  const TintTeam& tint;
};
struct Vital {
  using Fields = engine::ecs::Fields<const sim::Health*, engine::ecs::Has<sim::Respawning>>;
  const sim::Health* health;
  bool respawning;
};
struct CorpseRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, Corpse&, const AvatarScene&, engine::scene::Transform&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<Corpse> corpse;
  const AvatarScene& avatar;
  engine::ecs::Mut<engine::scene::Transform> transform;
};

// spawn_corpses' memory of who was dead last frame.
struct DeathWatch {
  std::unordered_map<engine::ecs::Entity, bool> current, previous;
  std::vector<engine::ecs::Entity> taken;
};

void prewarm_spare_corpses(
    engine::ecs::Commands commands, engine::ecs::Res<ClassModels> models,
    engine::ecs::Query<PoolRow, engine::ecs::Or<engine::ecs::With<Corpse>, engine::ecs::With<SpareCorpse>>> pool,
    engine::ecs::Query<PoolRow, engine::ecs::Without<Corpse>, engine::ecs::Without<SpareCorpse>> living,
    engine::ecs::Query<LocalBody, engine::ecs::With<LocalPlayer>, engine::ecs::Without<AvatarScene>> locals);

void spawn_corpses(
    engine::ecs::Commands commands, engine::ecs::Res<ClassModels> models, engine::ecs::Local<DeathWatch> watch,
    engine::ecs::Query<LivingAvatar, engine::ecs::Without<Corpse>, engine::ecs::Without<SpareCorpse>> living,
    engine::ecs::Query<LocalBody, engine::ecs::With<LocalPlayer>, engine::ecs::Without<AvatarScene>> locals,
    engine::ecs::Query<Vital> vitals, engine::ecs::Query<SpareRow, engine::ecs::With<SpareCorpse>> spares,
    engine::ecs::Query<const engine::ecs::Children&> children,
    engine::ecs::Query<Animated> animated);

void topple_corpses(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<>> time,
                    engine::ecs::Query<CorpseRow> corpses, engine::ecs::Query<Vital> vitals);

}  // namespace avatars
}  // namespace brindlemar::client
