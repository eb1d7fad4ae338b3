/*
 * Builds, recycles and gives back the hidden entities that playback later moves, recolours and
 * shows. An unbuilt instance first takes a parked set of the same effect from the pool and has it
 * reset to its starting state; if none is usable, a new set is built. Ending an instance runs the
 * other way: its set is unlinked and hidden for the pool, or despawned when the pool has no room.
 * The vertex order and the batch grouping fixed here are what the per-frame updates rely on, so
 * the two must change together.
 */
#include "client/effects/nif_effect/draw_entities.hpp"

#include <spdlog/spdlog.h>

#include <limits>

#include "client/effects/nif_effect/tracks.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "core/num.hpp"
#include "engine/base/log.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::Vec4;

ecs::Entity spawn_hidden(ecs::Commands& commands, std::optional<ecs::Entity> parent, MeshHandle mesh,
                         MaterialHandle material) {
  // The entity starts hidden because its mesh or transform means nothing until the first playback
  // update writes it.
  const ecs::Entity e =
      commands
          .spawn(NifQuad{}, render::Mesh3d{std::move(mesh)}, render::MeshMaterial3d<>{std::move(material)},
                 scene::Transform{}, scene::Visibility::Hidden, render::NotShadowCaster{}, render::NotShadowReceiver{})
          .id();
  if (parent) commands.entity(*parent).add_child(e);
  return e;
}

render::Mesh particle_mesh(std::uint32_t capacity) {
  render::Mesh m;
  const std::size_t n = capacity;
  // All four corners of a quad start on one point, so an unwritten quad covers no area.
  m.positions.assign(4 * n, engine::Vec3(0.0f));
  m.normals.assign(4 * n, engine::Vec3(0.0f, 0.0f, 1.0f));
  m.colors.assign(4 * n, Vec4(1.0f));
  m.uv0.reserve(4 * n);
  m.indices.reserve(6 * n);
  for (std::size_t k = 0; k < n; ++k) {
    // This corner order is right-up, left-up, left-down, right-down, the same order in which
    // write_batch places the positions. Reordering one without the other turns or mirrors the
    // texture.
    m.uv0.insert(m.uv0.end(), {{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}});
    // Quad k owns vertices 4k to 4k+3: for k = 2 the indices are 8, 9, 10 and 8, 10, 11.
    const auto b = static_cast<std::uint32_t>(4 * k);
    m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  m.wide_indices = true;
  return m;
}

namespace {

const format::CloneMeshDef& member_def(const format::SystemDef& system, std::pair<std::size_t, std::size_t> member) {
  return system.clones[member.first].meshes[member.second];
}

bool coloured(const format::CloneMeshDef& m) { return m.lit && m.apply == format::CueApply::Modulate; }

std::uint32_t slot_count(const format::SystemDef& system) {
  // A max_particles above the 32-bit range is capped at the largest 32-bit value instead of
  // wrapping to a small count.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(system.max_particles, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

BatchLayout batch_layout(const format::SystemDef& system, const BatchMembers& members) {
  BatchLayout layout;
  for (const auto& member : members) {
    // The offset is stored before the member's size is added: members of 4 and 6 vertices get
    // offsets 0 and 4, and a slot is 10 vertices long.
    layout.member_offsets.push_back(layout.slot_vertices);
    layout.slot_vertices += static_cast<std::uint32_t>(member_def(system, member).vertices.size());
  }
  return layout;
}

render::Mesh clone_batch_mesh(const format::SystemDef& system, const BatchMembers& members) {
  render::Mesh m;
  bool any_colour = false;
  // Colours exist for all vertices of a mesh or for none, so one coloured member gives the whole
  // batch a colour list, and its other members then carry their own emissive in it.
  for (const auto& member : members) any_colour = any_colour || coloured(member_def(system, member));
  const std::uint32_t slots = slot_count(system);
  std::uint32_t offset = 0;
  // Vertices run slot by slot, and member by member within a slot. update_clones fills positions
  // and normals in exactly this order, while the indices are not touched again during playback.
  for (std::uint32_t slot = 0; slot < slots; ++slot)
    for (const auto& member : members) {
      const format::CloneMeshDef& def = member_def(system, member);
      // Indices are shifted by the vertices already laid down: with one member of 4 vertices,
      // index 2 becomes 6 in slot 1.
      for (const auto& tri : def.triangles)
        for (const std::uint32_t i : tri) m.indices.push_back(i + offset);
      const std::size_t n = def.vertices.size();
      for (std::size_t v = 0; v < n; ++v)
        m.uv0.push_back(def.uvs.size() == n ? engine::Vec2(def.uvs[v][0], def.uvs[v][1]) : engine::Vec2(0.0f));
      const auto unit = [](float c) { return core::clamp_f(c, 0.0f, 1.0f); };
      if (any_colour)
        m.colors.insert(m.colors.end(), n, Vec4(unit(def.emissive[0]), unit(def.emissive[1]), unit(def.emissive[2]), 1.0f));
      offset += static_cast<std::uint32_t>(n);
    }
  // After the loops offset is the total vertex count, so these lists match uv0 in length.
  m.positions.assign(offset, engine::Vec3(0.0f));
  m.normals.assign(offset, engine::Vec3(0.0f, 0.0f, 1.0f));
  m.wide_indices = true;
  return m;
}

Vec4 material_colour(const format::SystemDef& system, float t) {
  // Colour keys win when they yield a value; otherwise the fixed emissive is used. Alpha falls
  // back the same way, but stays 1 for Multiply, whatever the keys say.
  const engine::Vec3 colour = hermite3(system.colour_keys, t).value_or(to_vec3(system.emissive));
  float alpha = 1.0f;
  if (system.blend != format::Blend::Multiply)
    alpha = core::clamp_f(hermite1(system.alpha_keys, t).value_or(system.alpha), 0.0f, 1.0f);
  return {colour, alpha};
}

float start_time(const format::SystemDef& system) {
  if (!system.time) return 0.0f;
  const format::TimeDef& d = *system.time;
  float t = d.phase;
  // A looping phase is reduced by the length of the range: begin 0, end 2 and phase 5 give 1. An
  // empty range is handled apart, since fmod by zero gives NaN.
  if (d.cycle == format::Cycle::Loop) t = d.end == d.begin ? d.begin : d.begin + std::fmod(t, d.end - d.begin);
  // The upper bound is never below begin, so a range whose end precedes its begin collapses to
  // begin.
  return core::clamp_f(t, d.begin, core::max_num(d.end, d.begin));
}

namespace {

Vec4 mesh_colour_at_start(const format::SceneMeshDef& def) {
  // Lit meshes get a white base because update_scene puts their light in the vertex colours and a
  // tinted base would multiply it again.
  if (def.mesh.apply == format::CueApply::Replace || def.mesh.lit) return Vec4(1.0f);
  const ColourAlpha c = scene_mesh_colour(def, 0.0f);
  return {c.colour, c.alpha};
}

Vec4 plane_colour_at_start(const format::PlaneDef& def) {
  if (def.mesh.apply == format::CueApply::Replace) return Vec4(1.0f);
  // Evaluates the alpha keys at effect time 0, so the first frame shown already has the right
  // opacity; without keys the mesh's fixed alpha holds.
  const float alpha = hermite1(def.alpha_keys, map_time(def.alpha_time, 0.0f)).value_or(def.mesh.alpha);
  return {to_vec3(def.mesh.emissive), core::clamp_f(alpha, 0.0f, 1.0f)};
}

// These systems carry their colour in the vertices, written by update_quads, so the material must
// not tint them.
bool starts_white(const format::SystemDef& system) { return !system.colour_over_life.empty() || system.lit; }

// Pairs grouped by their prepared material, in source then mesh order.
std::vector<BatchMembers> group_batches(const SystemLook::Meshes& look) {
  std::vector<BatchMembers> batches;
  // Points at the first handle seen for each batch, inside look, which outlives this call.
  // Materials A, B, A give two batches: the first and third meshes, then the second.
  std::vector<const MaterialHandle*> firsts;
  for (std::size_t s = 0; s < look.sources.size(); ++s)
    for (std::size_t m = 0; m < look.sources[s].size(); ++m) {
      const MaterialHandle& material = look.sources[s][m].material;
      std::size_t b = 0;
      while (b < firsts.size() && !(*firsts[b] == material)) ++b;
      if (b == firsts.size()) {
        batches.emplace_back();
        firsts.push_back(&material);
      }
      batches[b].emplace_back(s, m);
    }
  return batches;
}

// Holds what is needed to build or reset the draw set of one instance. It keeps references only
// and lives for a single pass of the loop in spawn_nif_quads.
struct Builder {
  ecs::Commands& commands;
  const NifEffects& effects;
  MaterialStore& materials;
  // Null when there is no mesh store. Systems then get no draw entities, and scene meshes fall
  // back to the shared mesh.
  MeshStore* meshes;
  std::optional<ecs::Entity> parent;

  // Needs meshes to be non-null; callers test it first.
  ecs::Entity batch(std::uint32_t capacity, MaterialHandle material) {
    const ecs::Entity e = spawn_hidden(commands, parent, meshes->add(particle_mesh(capacity)), std::move(material));
    // Playback moves the vertices and not the transform, so bounds taken from the collapsed
    // starting mesh would cull quads that are in view.
    commands.entity(e).insert(render::NoFrustumCulling{});
    return e;
  }

  SystemState system(const format::SystemDef& def, const SystemLook& look) {
    SystemState state;
    const std::uint32_t capacity = slot_count(def);
    // Particles get one batch with a material of their own, which is remembered so that its colour
    // can change per instance. Instances get one batch per generation, using the material already
    // in the look. Meshes get one batch per distinct material.
    if (const auto* particles = std::get_if<SystemLook::Particles>(&look.look)) {
      const Vec4 base = starts_white(def) ? Vec4(1.0f) : material_colour(def, start_time(def));
      MaterialHandle material =
          materials.add(particle_material(particles->texture, base, def.blend.value_or(format::Blend::Additive)));
      state.material = material;
      if (meshes) state.draw_entities.push_back(batch(capacity, material));
    } else if (const auto* instances = std::get_if<SystemLook::Instances>(&look.look)) {
      if (meshes)
        for (const InstanceLook& l : instances->generations) state.draw_entities.push_back(batch(capacity, l.material));
    } else if (const auto* clones = std::get_if<SystemLook::Meshes>(&look.look)) {
      state.batch_members = group_batches(*clones);
      for (const BatchMembers& members : state.batch_members) {
        // Members and layouts are recorded even without a mesh store, so batch_members can be
        // longer than draw_entities and loops over both must test both sizes.
        state.batch_layouts.push_back(batch_layout(def, members));
        if (!meshes) continue;
        const auto& first = clones->sources[members.front().first][members.front().second];
        const ecs::Entity e = spawn_hidden(commands, parent, meshes->add(clone_batch_mesh(def, members)), first.material);
        commands.entity(e).insert(render::NoFrustumCulling{});
        state.draw_entities.push_back(e);
      }
    }
    return state;
  }

  InstanceSet fresh(const EffectDef& effect) {
    InstanceSet set;
    // System i is paired with look i; anything past the shorter list is left out.
    for (std::size_t i = 0; i < effect.systems.size() && i < effect.looks.size(); ++i)
      set.systems.push_back(system(effect.systems[i], effect.looks[i]));
    if (effect.flipbook)
      for (const MaterialHandle& m : effect.flipbook->materials)
        set.frame_quads.push_back(spawn_hidden(commands, parent, effects.quad, m));
    if (effect.scene)
      for (const SceneMeshLook& look : effect.scene->meshes) {
        MaterialHandle material =
            materials.add(clone_mesh_material(look.texture, mesh_colour_at_start(look.def), look.def.mesh.blend));
        std::optional<MeshHandle> copy;
        // Each instance gets its own copy because update_scene rewrites uvs and vertex colours; in
        // a shared mesh, one instance's values would show up on another. Without a copy the shared
        // mesh is drawn and its vertices are left alone.
        if (meshes)
          if (const auto* source = meshes->get(look.mesh)) copy = meshes->add(*source);
        const ecs::Entity e = spawn_hidden(commands, parent, copy.value_or(look.mesh), material);
        set.mesh_entities.push_back({e, std::move(material), std::move(copy)});
      }
    for (const PlaneLook& look : effect.planes) {
      MaterialHandle material =
          materials.add(clone_mesh_material(look.texture, plane_colour_at_start(look.def), look.def.mesh.blend));
      // Planes share the one quad mesh, since they change only by transform and material; the
      // material is therefore their own.
      const ecs::Entity e = spawn_hidden(commands, parent, effects.quad, material);
      set.plane_entities.push_back({e, std::move(material)});
    }
    return set;
  }

  void set_colour(const MaterialHandle& handle, Vec4 colour) {
    if (auto* m = materials.get_mut(handle)) m->base_color = render::Color::linear_rgba(colour.r, colour.g, colour.b, colour.a);
  }

  // Returns a parked set to the state of a new one without respawning. The entities, batch
  // members, layouts and handles stay; simulation state, colours and scene mesh contents are
  // reset. The batch meshes are refilled by spawn_nif_quads, which can look up their handles.
  void reuse(InstanceSet& set, const EffectDef& effect) {
    for (std::size_t i = 0; i < effect.systems.size() && i < effect.looks.size() && i < set.systems.size(); ++i) {
      const format::SystemDef& def = effect.systems[i];
      SystemState& s = set.systems[i];
      s.previous_transform.reset();
      s.particles.clear();
      s.field_frames.clear();
      s.slot_transforms.clear();
      s.birth_carry = 0.0f;
      s.last_time = 0.0f;
      // Restarting from the same seed keeps random numbers from depending on the set's earlier
      // use.
      s.rng = 1;
      if (s.material) set_colour(*s.material, starts_white(def) ? Vec4(1.0f) : material_colour(def, start_time(def)));
    }
    if (effect.scene)
      for (std::size_t k = 0; k < set.mesh_entities.size() && k < effect.scene->meshes.size(); ++k) {
        const SceneMeshLook& look = effect.scene->meshes[k];
        const Vec4 c = mesh_colour_at_start(look.def);
        // The whole material is replaced, not just its colour, so nothing the previous run changed
        // carries over.
        if (auto* m = materials.get_mut(set.mesh_entities[k].material))
          *m = clone_mesh_material(look.texture, c, look.def.mesh.blend);
        if (meshes && set.mesh_entities[k].mesh)
          if (const auto* source = meshes->get(look.mesh)) {
            // Copied out before get_mut, so the pointer from get is not used once the store has
            // been opened for writing.
            render::Mesh copy = *source;
            if (auto* held = meshes->get_mut(*set.mesh_entities[k].mesh)) *held = std::move(copy);
          }
      }
    for (std::size_t k = 0; k < set.plane_entities.size() && k < effect.planes.size(); ++k) {
      const PlaneLook& look = effect.planes[k];
      if (auto* m = materials.get_mut(set.plane_entities[k].material))
        *m = clone_mesh_material(look.texture, plane_colour_at_start(look.def), look.def.mesh.blend);
    }
  }
};

std::optional<ecs::Entity> parent_of(const NifEffectInstance& instance, ecs::Entity entity) {
  // Draw entities of a following effect are left without a parent and so do not inherit the
  // instance entity's transform.
  if (std::holds_alternative<EffectAnchor::Follow>(instance.anchor.place)) return std::nullopt;
  return entity;
}

void start_source_morph(ecs::Commands& commands, ecs::Entity entity, const NifEffectInstance& instance,
                        const OverlayTimer* timer) {
  const EffectDef& effect = *instance.effect;
  // Needs instance.effect to be set, which spawn_nif_quads checks first. A following effect needs
  // only a morph cue; the other anchors also need child_lifetime.
  if (!effect.morph_cue) return;
  const auto& place = instance.anchor.place;
  if (std::holds_alternative<EffectAnchor::Follow>(place)) {
    commands.entity(entity).insert(scene::Transform{}).insert(scene::Visibility::Inherited);
    nif_morph::spawn_following_child(commands, entity, effect.morph_cue);
    return;
  }
  if (!effect.child_lifetime) return;
  const engine::Vec3 heading = instance.rotation * to_vec3(effect.heading);
  if (const auto* fixed = std::get_if<EffectAnchor::Fixed>(&place)) {
    nif_morph::spawn_child(commands, entity, effect.morph_cue, static_cast<double>(*effect.child_lifetime),
                           fixed->position + instance.origin, heading);
    return;
  }
  // A lasting overlay's cue plays as long as the overlay; the morph cue takes no infinite lifetime,
  // so the largest finite one stands for it.
  double lifetime = static_cast<double>(*effect.child_lifetime);
  // A timed overlay cuts the cue short: a child lifetime of 5 with 3 remaining plays for 3.
  if (timer)
    lifetime = timer->timed ? std::min(lifetime, static_cast<double>(timer->remaining))
                            : std::numeric_limits<double>::max();
  nif_morph::spawn_child(commands, entity, effect.morph_cue, lifetime, engine::Vec3(0.0f), heading);
}

}  // namespace

void spawn_nif_quads(ecs::Commands commands, ecs::Res<NifEffects> effects, ecs::ResMut<MaterialStore> materials,
                     std::optional<ecs::ResMut<MeshStore>> meshes, ecs::Query<InstanceRow> instances,
                     std::optional<ecs::ResMut<NifPool>> pool,
                     ecs::Query<const render::Mesh3d&, ecs::With<NifQuad>> quads) {
  for (auto row : instances) {
    // An instance whose effect is still null is passed over without being marked, so a later run
    // can build it.
    if (row.instance->built || !row.instance->effect) continue;
    NifEffectInstance& instance = *row.instance;
    instance.built = true;
    const EffectHandle effect = instance.effect;
    const std::optional<ecs::Entity> parent = parent_of(instance, row.entity);
    start_source_morph(commands, row.entity, instance, row.timer);
    Builder builder{commands, *effects, *materials, meshes ? &**meshes : nullptr, parent};

    std::optional<InstanceSet> reused;
    if (pool) {
      auto it = (*pool)->effects.find(effect.get());
      // Takes sets from the back until one is whole. Damaged ones are removed for good, so the
      // loop ends when the list is empty at the latest.
      while (it != (*pool)->effects.end() && !it->second.sets.empty() && !reused) {
        InstanceSet candidate = std::move(it->second.sets.back());
        it->second.sets.pop_back();
        bool intact = true;
        // A parked entity may have been despawned meanwhile; one missing quad rejects the whole
        // set.
        for_each_entity(candidate, [&](ecs::Entity e, bool) { intact = intact && quads.get(e) != nullptr; });
        if (intact) {
          reused = std::move(candidate);
        } else {
          // Some of these entities are already gone, hence the tolerant despawn for the survivors.
          for_each_entity(candidate, [&](ecs::Entity e, bool) { commands.entity(e).try_despawn(); });
        }
      }
    }
    if (reused) {
      builder.reuse(*reused, *effect);
      if (meshes)
        for (std::size_t i = 0; i < reused->systems.size() && i < effect->systems.size() && i < effect->looks.size(); ++i) {
          const format::SystemDef& def = effect->systems[i];
          SystemState& s = reused->systems[i];
          const bool clones = std::holds_alternative<SystemLook::Meshes>(effect->looks[i].look);
          for (std::size_t b = 0; b < s.draw_entities.size(); ++b) {
            const auto mesh = quads.get(s.draw_entities[b]);
            if (!mesh) continue;
            // Puts back the starting contents, so the last positions and colours of the previous
            // run cannot appear in the new one.
            render::Mesh fresh = clones && b < s.batch_members.size() ? clone_batch_mesh(def, s.batch_members[b])
                                                                       : particle_mesh(slot_count(def));
            if (auto* held = (*meshes)->get_mut(mesh->handle)) *held = std::move(fresh);
          }
        }
      for_each_entity(*reused, [&](ecs::Entity e, bool batch) {
        auto entity = commands.entity(e);
        entity.insert(scene::Transform{}).insert(scene::Visibility::Hidden);
        // Batches keep their culling exemption; the other entities must not have one. The removal
        // is queued because it needs the world, and by then the entity may have gone.
        if (!batch)
          commands.queue([e](ecs::World& world) {
            if (!world.exists(e)) ENGINE_WARN("nif_effect: pooled draw entity {} is gone", e.to_bits());
            else world.remove<render::NoFrustumCulling>(e);
          });
        // Release removed the old parent, so the link to the new instance has to be made again.
        if (parent) commands.entity(*parent).add_child(e);
      });
      instance.set = std::move(*reused);
    } else {
      instance.set = builder.fresh(*effect);
    }
  }
}

void release_effect_now(ecs::World& world, ecs::Entity entity) {
  if (!world.exists(entity)) return;
  InstanceSet set;
  EffectHandle effect;
  if (auto instance = world.get_mut<NifEffectInstance>(entity)) {
    // The set is taken out of the instance, leaving that one empty. An entity with no instance
    // component yields an empty set and no effect, and is simply despawned.
    set = std::exchange(instance->set, {});
    effect = instance->effect;
  }
  auto* pool = world.resource_ptr<NifPool>();
  // contains is asked first so that indexing the map cannot create an entry during the test.
  const bool pooled = pool && effect &&
                      (!pool->effects.contains(effect.get()) ||
                       pool->effects[effect.get()].sets.size() < kPooledSetsPerEffect);
  for_each_entity(set, [&](ecs::Entity e, bool) {
    // An entity already gone stays listed in the parked set; spawn_nif_quads notices it and
    // discards that set.
    if (!world.exists(e)) return;
    if (pooled) {
      // Must happen before the instance entity is despawned below, so that the parked quads are no
      // longer its children by then.
      world.remove_parent(e);
      world.insert(e, scene::Visibility::Hidden);
    } else {
      world.despawn(e);
    }
  });
  if (pooled) {
    NifPool::Entry& entry = pool->effects[effect.get()];
    // The map key is a bare pointer, so the entry also holds the handle for the effect it stands
    // for.
    entry.effect = effect;
    entry.sets.push_back(std::move(set));
  }
  world.despawn(entity);
}

void release_effect(ecs::Commands& commands, ecs::Entity entity) {
  // The entity is captured by value, and its existence is tested when the command runs, so
  // releasing twice does no harm.
  commands.queue([entity](ecs::World& world) { release_effect_now(world, entity); });
}

bool NifPool::parks(ecs::Entity entity) const {
  for (const auto& [def, entry] : effects)
    for (const InstanceSet& set : entry.sets) {
      bool found = false;
      // The visitor cannot stop early, so hits are gathered in a flag and the search ends after
      // the set that contains the entity.
      for_each_entity(set, [&](ecs::Entity e, bool) { found = found || e == entity; });
      if (found) return true;
    }
  return false;
}

}  // namespace brindlemar::client::nif_effect
