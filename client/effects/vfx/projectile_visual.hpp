#pragma once
// Dresses every new projectile: the library's flight effect or a trail, and the visual proper (its
// authored model posed by the motion mode, or the procedural bolt), a travelling light and sparks.
#include <optional>
#include <string_view>

#include "client/base/content.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/spell_motion/motion_mode.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {

// False for the spells whose own projectile flies without a light; true for every other id and for
// none (a borrowed look).
bool projectile_has_travelling_light(std::optional<std::string_view> id);

// The flicker phase of a projectile: from the low 12 bits of its row index.
float flicker_phase(engine::ecs::Entity projectile);

// The first flight effect of `id` for `team` or for every team, in table order.
nif_effect::EffectHandle flight_effect(const nif_effect::NifEffects& effects, std::string_view id,
                                       std::optional<sim::Team> team);

struct NewProjectile {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Velocity&, const sim::Projectile&>;
  engine::ecs::Entity entity;
  const sim::Velocity& velocity;
  const sim::Projectile& projectile;
};

void attach_projectile_visual(
    VfxSpawner spawner,
    engine::ecs::Query<NewProjectile, engine::ecs::Added<sim::Projectile>, engine::ecs::Without<ProjectileVisual>>
        projectiles,
    engine::ecs::Res<LoadedContent> content, engine::ecs::Query<const sim::ClassKind&> classes,
    engine::ecs::Query<const sim::Team&> teams, engine::ecs::Res<engine::app::Time<>> time,
    std::optional<engine::ecs::Res<spell_motion::MotionMode>> mode,
    std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects);

}  // namespace brindlemar::client::vfx
