/*
 * Builds a lab target as a player entity with a separate visual entity attached as its child. The
 * chosen kind gives class, level and attributes, and from these come the health and power pools.
 * Entities and components are queued through the commands, while the capsule's mesh and material
 * go straight into the asset stores.
 */
#include "client/dev/spell_lab/dummy.hpp"

#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/avatars/avatars.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "engine/scene/transform.hpp"
#include "sim/level.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

DummyKind ordinary_dummy() {
  // The header quotes the pools that follow from this level and these attributes, so a change here
  // makes those figures stale.
  return {sim::ClassKind::Wizard, 1, sim::Attributes{{70, 50, 70, 50, 50, 70, 50}}};
}
DummyKind bleeding_enemy() {
  return {sim::ClassKind::Healer, 25, sim::Attributes{{50, 70, 50, 70, 50, 50, 70}}};
}

ecs::Entity spawn_dummy(ecs::World& world, ecs::Commands& commands, const data::GameContent& content,
                        const DummySpec& spec) {
  const DummyKind kind = spec.bleeding_enemy ? bleeding_enemy() : ordinary_dummy();
  const sim::PoolMaxima pools = kind.attributes.pools(kind.class_kind, kind.level);
  // The result serves as both current and maximum health, so the dummy starts full. An override
  // returning ten times its input would turn a pool of 19.0 into 190.0 of 190.0.
  const float health = spec.health_override ? spec.health_override(pools.health) : pools.health;
  // The entity is reserved before its components exist because the avatar needs its owner's id.
  const ecs::Entity dummy = commands.spawn().id();
  ecs::Entity visual;
  // Stays empty for the class avatar; only the capsule has a paint handle to pass on to
  // AvatarVisual.
  std::optional<asset::Handle<render::StandardMaterial>> body;
  if (spec.figure) {
    visual = avatars::spawn(commands, world.resource<ClassModels>(), dummy, kind.class_kind, spec.team);
    commands.entity(visual).insert(scene::Visibility::Inherited);
  } else {
    auto& meshes = world.resource<asset::Assets<render::Mesh>>();
    auto& materials = world.resource<asset::Assets<render::StandardMaterial>>();
    // Each capsule gets a material of its own, so repainting one dummy leaves the others alone.
    render::StandardMaterial paint;
    paint.base_color = team_color(spec.team);
    body = materials.add(paint);
    visual = commands
                 .spawn(render::Mesh3d{meshes.add(render::capsule(0.5f, 0.7f, 32, 16, 0))},
                        render::MeshMaterial3d<>{*body}, scene::Transform{}, scene::Visibility::Inherited)
                 .id();
  }
  // Xp is set to the minimum for the level so that the two agree, and AvatarVisual starts from the
  // same health as the Health component.
  commands.entity(dummy).insert(std::tuple{
      sim::Player{}, TargetDummy{}, spec.team, kind.class_kind, kind.attributes, sim::Level{kind.level},
      sim::Health{health, health},
      sim::Power{pools.power, pools.power, content.power_regen_of(kind.class_kind)}, sim::Velocity{},
      sim::MoveConfig{}, sim::MoveIntent{}, sim::StatusEffects{}, sim::Xp{sim::min_xp_for_level(kind.level)},
      sim::Score{}, sim::LastCombat{}, scene::Transform::from_translation(spec.position), scene::Visibility::Visible,
      AvatarVisual{visual, body, health, 0.0f, team_color(spec.team), false},
      app::StateScoped<AppState>{AppState::InGame}});
  commands.entity(dummy).add_child(visual);
  return dummy;
}

}  // namespace brindlemar::client::spell_lab
