#pragma once
// The draw entities of effect instances: built hidden once per instance (or taken back from the
// pool), and given back when an instance ends.
#include <optional>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_effect/overlay_timer.hpp"
#include "client/effects/nif_effect/pool.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::nif_effect {

// A draw entity's components, spawned at once under a reserved id; linked to `parent` when given.
engine::ecs::Entity spawn_hidden(engine::ecs::Commands& commands, std::optional<engine::ecs::Entity> parent,
                                 MeshHandle mesh, MaterialHandle material);

// `capacity` quads with zero positions, +Z normals, white colours, (1,0) (0,0) (0,1) (1,1) uvs.
engine::render::Mesh particle_mesh(std::uint32_t capacity);
// max_particles copies of the members, one per slot; positions and normals are playback's.
engine::render::Mesh clone_batch_mesh(const format::SystemDef& system, const BatchMembers& members);
BatchLayout batch_layout(const format::SystemDef& system, const BatchMembers& members);

// The system's colour and alpha at local time t, linear RGBA.
engine::Vec4 material_colour(const format::SystemDef& system, float t);
// The system's local time at effect time 0.
float start_time(const format::SystemDef& system);

struct InstanceRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, NifEffectInstance&, const OverlayTimer*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<NifEffectInstance> instance;
  const OverlayTimer* timer;
};

// Builds the draw set of every instance not yet built.
void spawn_nif_quads(engine::ecs::Commands commands, engine::ecs::Res<NifEffects> effects,
                     engine::ecs::ResMut<MaterialStore> materials, std::optional<engine::ecs::ResMut<MeshStore>> meshes,
                     engine::ecs::Query<InstanceRow> instances, std::optional<engine::ecs::ResMut<NifPool>> pool,
                     engine::ecs::Query<const engine::render::Mesh3d&, engine::ecs::With<NifQuad>> quads);

// Ends an instance: its draw set is parked in the pool (at most 32 per effect) or despawned, then
// the instance entity is despawned. Deferred.
void release_effect(engine::ecs::Commands& commands, engine::ecs::Entity instance);
// The same, at once.
void release_effect_now(engine::ecs::World& world, engine::ecs::Entity instance);

}  // namespace brindlemar::client::nif_effect
