/*
 * Builds a JSON picture of the running effects by walking from effect instance to particle system
 * to draw entity to bound asset. particle_review_snapshots makes one DrawReader and hands it down
 * through instance_object, system_object and system_draws, so its digest cache serves the whole
 * document. For batched quads, system_draws asks slot_draws which batch and quad a slot reads,
 * then recovers the slot's matrix from the mesh vertices with quad_matrix. clone_wrapper_matrix
 * works from the particle's own state instead and never looks at a mesh. Absent components, stores
 * and assets come out as null, false or "None", not as errors.
 */
#include "client/dev/effects/nif_particle_diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/effects/nif_effect/playback.hpp"
#include "client/effects/nif_effect/tracks.hpp"
#include "client/effects/nif_morph/diagnostic_forms.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using core::json::Array;
using core::json::Object;
using core::json::Value;
using engine::Mat3;
using engine::Mat4;
using engine::Vec3;
using engine::Vec4;
using nif_morph::vec_value;

namespace {

using MeshId = engine::asset::AssetId<render::Mesh>;
using MaterialId = engine::asset::AssetId<render::StandardMaterial>;

// Flattens column by column, so the translation of an affine matrix lands at indices 12, 13 and
// 14.
Value matrix_value(const Mat4& m) {
  Array out;
  out.reserve(16);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.push_back(m[c][r]);
  return out;
}

// The packed bits go out as one integer; Entity::from_bits turns such a number back into the
// entity.
Value entity_value(ecs::Entity e) { return e.to_bits(); }

Value sampler_value(const render::Image& image) {
  // The early return also guards the dereference below: a default sampler is reported by its kind
  // alone, without filter or address fields.
  if (image.sampler.is_default()) return Object{{"kind", "default"}};
  const render::SamplerDescriptor& d = *image.sampler.descriptor;
  return Object{{"kind", "descriptor"},
                {"lod_max", d.lod_max_clamp},
                {"lod_min", d.lod_min_clamp},
                {"mag", nif_morph::filter_name(d.mag_filter)},
                {"min", nif_morph::filter_name(d.min_filter)},
                {"mipmap", nif_morph::filter_name(d.mipmap_filter)},
                {"u", nif_morph::address_name(d.address_u)},
                {"v", nif_morph::address_name(d.address_v)}};
}

// The material the definition expects draw `index` to carry, and the mesh when it is not the
// entity's own (the library's shared quad for systems that draw nothing).
struct Expected {
  // Empty means there is nothing to compare with, and draw_object then accepts whatever material
  // is bound.
  std::optional<MaterialId> material;
  bool own_mesh = true;
  // Read only when own_mesh is false. Empty then means the entity must carry no mesh binding at
  // all.
  std::optional<MeshId> mesh;
};

// What `index` counts depends on the draw kind: a generation for instances, a batch for meshes. An
// index past the known looks leaves the material empty, so it is reported as a match, not as a
// mismatch.
Expected expected_bindings(const DrawSystem& system, std::size_t index) {
  Expected out;
  switch (system.def.draws) {
    case format::Draws::Particles:
      if (system.state.material) out.material = system.state.material->id();
      break;
    case format::Draws::Instances:
      if (const auto* looks = std::get_if<SystemLook::Instances>(&system.look.look);
          looks && index < looks->generations.size())
        out.material = looks->generations[index].material.id();
      break;
    case format::Draws::Meshes: {
      const auto* looks = std::get_if<SystemLook::Meshes>(&system.look.look);
      if (!looks || index >= system.state.batch_members.size() || system.state.batch_members[index].empty()) break;
      // The batch's first member stands for the whole batch, so only its source and shape choose
      // the expected material.
      const auto [source, shape] = system.state.batch_members[index].front();
      if (source < looks->sources.size() && shape < looks->sources[source].size())
        out.material = looks->sources[source][shape].material.id();
      break;
    }
    case format::Draws::Nothing:
      out.own_mesh = false;
      if (system.library) out.mesh = system.library->quad.id();
      break;
  }
  return out;
}

}  // namespace

DrawReader::DrawReader(const ecs::World& world)
    : world_(world),
      meshes_(world.resource_ptr<MeshStore>()),
      materials_(world.resource_ptr<MaterialStore>()),
      images_(world.resource_ptr<engine::asset::Assets<render::Image>>()) {}

// Null has three causes that look alike to the caller: no mesh binding, no mesh store, or a handle
// whose mesh the store does not hold.
const render::Mesh* DrawReader::mesh_of(ecs::Entity entity) const {
  const auto* binding = world_.get<render::Mesh3d>(entity);
  return binding && meshes_ ? meshes_->get(binding->handle) : nullptr;
}

// Keyed by asset id alone, so a mesh that changed while this reader lives would still give its
// first digest. The returned reference lasts only until a call that adds a digest, because growing
// the vector can move the strings.
const std::string& DrawReader::digest_of(const render::Mesh& mesh, MeshId id) {
  for (const auto& [seen, digest] : digests_)
    if (seen == id) return digest;
  digests_.emplace_back(id, nif_morph::position_digest(mesh.positions));
  return digests_.back().second;
}

Value DrawReader::draw_object(const DrawSystem& system, std::size_t index, ecs::Entity entity) {
  const auto* mesh_binding = world_.get<render::Mesh3d>(entity);
  const auto* material_binding = world_.get<render::MeshMaterial3d<>>(entity);
  const std::optional<MeshId> mesh_id =
      mesh_binding ? std::optional<MeshId>(mesh_binding->handle.id()) : std::nullopt;
  const std::optional<MaterialId> material_id =
      material_binding ? std::optional<MaterialId>(material_binding->handle.id()) : std::nullopt;
  const render::Mesh* mesh = mesh_of(entity);
  const render::StandardMaterial* material =
      material_binding && materials_ ? materials_->get(material_binding->handle) : nullptr;
  const bool textured = material && material->base_color_texture;
  const render::Image* image = textured && images_ ? images_->get(material->base_color_texture) : nullptr;

  const Expected expected = expected_bindings(system, index);
  const bool mesh_matches = expected.own_mesh || mesh_id == expected.mesh;
  // Two optionals are compared here, so an entity without a material binding fails when a material
  // is expected. Only ids are compared; whether the assets are loaded is reported apart, by the
  // ready fields.
  const bool bindings_match = mesh_matches && (!expected.material || material_id == expected.material);

  const std::vector<std::pair<std::size_t, std::size_t>>* pairs =
      index < system.state.batch_members.size() ? &system.state.batch_members[index] : nullptr;
  // Only a non-empty member list marks the draw as a clone batch. It then names its source and
  // shape and has a null particle_slot; other draws report `index` as the slot.
  const bool has_pair = pairs && !pairs->empty();

  Object out;
  out.set("bindings_match", bindings_match);
  out.set("blend", material ? Value(nif_morph::blend_name(material->alpha_mode)) : Value(nullptr));
  out.set("clone_source_shape_indices",
          has_pair ? Value(Array{pairs->front().first, pairs->front().second}) : Value(nullptr));
  if (material) {
    const Vec4 c = material->base_color.to_linear();
    out.set("colour", Array{c.x, c.y, c.z, c.w});
  } else {
    out.set("colour", nullptr);
  }
  out.set("depth_bias", material ? Value(material->depth_bias) : Value(nullptr));
  out.set("entity", entity_value(entity));
  out.set("image", textured ? Value("Some(" + material->base_color_texture.id().to_string() + ")") : Value("None"));
  // An untextured or missing material counts as ready, since there is no image to wait for. False
  // means a texture is named but its image cannot be found.
  out.set("image_ready", !textured || image != nullptr);
  const auto* inherited = world_.get<scene::InheritedVisibility>(entity);
  out.set("inherited_visible", inherited ? Value(inherited->visible) : Value(nullptr));
  const auto* local = world_.get<scene::Transform>(entity);
  out.set("local_matrix", local ? matrix_value(local->matrix()) : Value(nullptr));
  out.set("material", material_id ? Value(material_id->to_string()) : Value("None"));
  out.set("material_ready", material != nullptr);
  out.set("mesh", mesh_id ? Value(mesh_id->to_string()) : Value("None"));
  out.set("mesh_ready", mesh != nullptr);
  out.set("mip_levels", image ? Value(image->mip_level_count) : Value(nullptr));
  const auto* parent = world_.get<ecs::ChildOf>(entity);
  out.set("parent", parent ? entity_value(parent->parent) : Value(nullptr));
  out.set("particle_slot", has_pair ? Value(nullptr) : Value(index));
  if (mesh) {
    const auto& ps = mesh->positions;
    if (ps.empty()) {
      out.set("position_samples", nullptr);
    } else {
      Array samples;
      // First, middle and last vertex: 8 positions give indices 0, 4 and 7, while a single
      // position gives index 0 three times. The empty case is split off above because size() - 1
      // would wrap around.
      for (std::size_t i : {std::size_t{0}, ps.size() / 2, ps.size() - 1})
        samples.push_back(Object{{"index", i}, {"position", vec_value(ps[i])}});
      out.set("position_samples", std::move(samples));
    }
    // Dereferencing mesh_id is valid here because mesh_of returns a mesh only for an entity that
    // has a mesh binding.
    out.set("position_sha256", digest_of(*mesh, *mesh_id));
    out.set("vertex_count", ps.size());
  } else {
    out.set("position_samples", nullptr);
    out.set("position_sha256", nullptr);
    out.set("vertex_count", nullptr);
  }
  out.set("resolved_depth_pipeline_verified", false);
  out.set("sampler", image ? sampler_value(*image) : Value(nullptr));
  out.set("source_shape_id_available", false);
  out.set("unlit", material ? Value(material->unlit) : Value(nullptr));
  const auto* view = world_.get<scene::ViewVisibility>(entity);
  out.set("view_visible", view ? Value(view->visible) : Value(nullptr));
  const auto* visibility = world_.get<scene::Visibility>(entity);
  out.set("visibility", visibility ? Value(nif_morph::visibility_name(*visibility)) : Value(nullptr));
  if (const auto* global = world_.get<scene::GlobalTransform>(entity)) {
    Mat4 affine = global->matrix;
    // Forces the bottom row to exactly 0, 0, 0, 1, so whatever the stored matrix holds there does
    // not reach the document.
    for (int c = 0; c < 4; ++c) affine[c][3] = c == 3 ? 1.0f : 0.0f;
    out.set("world_matrix", matrix_value(affine));
  } else {
    out.set("world_matrix", nullptr);
  }
  return out;
}

std::optional<Mat4> quad_matrix(const std::vector<Vec3>& positions, std::size_t quad) {
  // Quad 1 needs 8 positions, although only the first three of its four vertices are read.
  if (positions.size() < 4 * quad + 4) return std::nullopt;
  const Vec3 p0 = positions[4 * quad], p1 = positions[4 * quad + 1], p2 = positions[4 * quad + 2];
  // Half edges become the x and y axes. With p0 (3, 5, 0), p1 (1, 5, 0) and p2 (1, 1, 0), a is (1,
  // 0, 0), b is (0, 2, 0) and the centre is (2, 3, 0), so (1, 1, 0) maps back to (3, 5, 0).
  const Vec3 a = (p0 - p1) / 2.0f, b = (p1 - p2) / 2.0f;
  const auto unit = [](Vec3 v) {
    const float inverse = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length edge makes the inverse infinite; returning a zero vector keeps NaN out of the
    // normal. A collapsed quad therefore gets a zero z axis.
    return std::isfinite(inverse) && inverse > 0.0f ? v * inverse : Vec3(0.0f);
  };
  const float a_length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  // The z axis takes the length of the x half edge, so a square quad yields a uniformly scaled
  // matrix.
  const Vec3 n = a_length * glm::cross(unit(a), unit(b));
  Mat4 m(1.0f);
  m[0] = Vec4(a, 0.0f);
  m[1] = Vec4(b, 0.0f);
  m[2] = Vec4(n, 0.0f);
  m[3] = Vec4((p0 + p2) / 2.0f, 1.0f);
  return m;
}

Mat4 clone_wrapper_matrix(const Particle& particle, const format::SystemDef& def) {
  const format::Params& p = def.params;
  const float age = particle.age;
  float s = 1.0f;
  if (p.grow != 0.0f || p.fade != 0.0f) {
    // A generation that still spawns children on death keeps full size to its end; only the later
    // generations fade.
    const bool spawns_children = def.spawn_on_death && particle.generation < def.spawn_on_death->generations;
    // Only generation 0 grows, and growing wins where the two spans overlap. With grow 0.5, an age
    // of 0.1 gives a scale of 0.2.
    if (particle.generation == 0 && p.grow > 0.0f && age <= p.grow)
      s = std::max(age, 0.0f) / p.grow;
    else if (p.fade > 0.0f && !spawns_children && age > p.life - p.fade)
      s = 1.0f - (std::min(age, p.life) - (p.life - p.fade)) / p.fade;
    // Rounding can push the quotient slightly above 1 at the end of life; taking the absolute
    // value keeps the scale from turning negative.
    s = std::fabs(s);
  }
  Mat3 r(1.0f);
  // Until its first step a particle keeps the identity rotation. After that the angle used is
  // previous_spin, the same value particle_object reports as spin_applied, and not the current
  // spin.
  if (particle.stepped) {
    const Vec3 axis = particle.spin_axis;
    const float c = std::cos(particle.previous_spin), sn = std::sin(particle.previous_spin), k = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // Each column holds what the usual axis-angle formula puts in a row, so the turn runs the
    // other way: about +z by 90 degrees, x goes to -y. The axis must have unit length, or the
    // result is no pure rotation.
    r[0] = Vec3(c + x * x * k, x * y * k - z * sn, x * z * k + y * sn);
    r[1] = Vec3(x * y * k + z * sn, c + y * y * k, y * z * k - x * sn);
    r[2] = Vec3(x * z * k - y * sn, y * z * k + x * sn, c + z * z * k);
  }
  Mat4 m(1.0f);
  // The scale touches only the rotation columns; the position is written unscaled below.
  for (int c = 0; c < 3; ++c) m[c] = Vec4(r[c] * s, 0.0f);
  m[3] = Vec4(particle.position, 1.0f);
  return m;
}

std::vector<SlotDraw> slot_draws(const SystemState& state, const format::SystemDef& def, const SystemLook& look) {
  std::vector<SlotDraw> out(def.max_particles);
  const auto* instances = std::get_if<SystemLook::Instances>(&look.look);
  // Without instance looks, n is 1 and the particles share batch 0, where the quad number equals
  // the slot number.
  const std::size_t n = def.draws == format::Draws::Instances && instances ? instances->generations.size() : 1;
  // Quads are handed out in slot order within each batch: a running count per batch.
  std::vector<std::size_t> next_quad(std::max<std::size_t>(n, 1), 0);
  // Particles beyond max_particles get no entry, which keeps the writes below inside `out`.
  const std::size_t live = std::min(state.particles.size(), out.size());
  for (std::size_t j = 0; j < live; ++j) {
    const std::uint32_t g = state.particles[j].generation;
    // Generations past the last look share the last batch. With two looks and slots of generation
    // 0, 1, 0, 3, the results are batch 0 quad 0, batch 1 quad 0, batch 0 quad 1 and batch 1 quad
    // 1.
    const std::size_t b = n <= 1 || g == 0 ? 0 : std::min<std::size_t>(g, n - 1);
    out[j] = {b, n <= 1 ? j : next_quad[b]};
    ++next_quad[b];
  }
  return out;
}

namespace {

float local_time_from(const format::SystemDef& def, float elapsed) { return map_time(def.time, elapsed); }

Value particle_object(const Particle& particle, const format::SystemDef& def, std::size_t slot) {
  return Object{{"age", particle.age},
                {"clone_wrapper_matrix", matrix_value(clone_wrapper_matrix(particle, def))},
                {"generation", particle.generation},
                {"position", vec_value(particle.position)},
                {"slot", slot},
                {"spin_angle", particle.spin},
                {"spin_applied", particle.stepped ? Value(particle.previous_spin) : Value(nullptr)},
                {"spin_axis", vec_value(particle.spin_axis)},
                {"spin_rate", particle.spin_rate},
                {"velocity", vec_value(particle.velocity)}};
}

// Returns one object per draw entity, or, for particles and instances that have entities, one per
// slot up to max_particles, live or not. The length of the array therefore depends on the draw
// kind.
Array system_draws(DrawReader& reader, const DrawSystem& system) {
  Array out;
  const auto& entities = system.state.draw_entities;
  const bool expanded = (system.def.draws == format::Draws::Particles ||
                         system.def.draws == format::Draws::Instances) && !entities.empty();
  if (!expanded) {
    for (std::size_t a = 0; a < entities.size(); ++a) out.push_back(reader.draw_object(system, a, entities[a]));
    return out;
  }
  const std::vector<SlotDraw> slots = slot_draws(system.state, system.def, system.look);
  const std::size_t live = system.state.particles.size();
  // One draw object per batch, copied into each slot that reads it.
  std::vector<std::optional<Value>> batches(entities.size());
  out.reserve(slots.size());
  for (std::size_t j = 0; j < slots.size(); ++j) {
    // The clamp sends a batch without an entity of its own to the last entity. The subtraction
    // cannot wrap, because an empty list has already returned above.
    const std::size_t b = std::min(slots[j].batch, entities.size() - 1);
    if (!batches[b]) batches[b] = reader.draw_object(system, b, entities[b]);
    // The copy is needed because the cached object is shared by the batch's slots, while the
    // fields set below differ per slot.
    Value draw = *batches[b];
    Object& o = *draw.as_object();
    o.set("particle_slot", j);
    const bool alive = j < live;
    // Replaces the entity's own visibility with whether the slot is live. The inherited and view
    // visibility still describe the batch entity.
    o.set("visibility", alive ? "Visible" : "Hidden");
    std::optional<Mat4> quad;
    if (alive)
      if (const render::Mesh* mesh = reader.mesh_of(entities[b])) quad = quad_matrix(mesh->positions, slots[j].quad);
    // Both matrices get the quad's matrix as read from the vertices; the batch entity's own
    // transforms are replaced, not multiplied in. Dead slots and meshes too short for the quad
    // give null.
    o.set("local_matrix", quad ? matrix_value(*quad) : Value(nullptr));
    o.set("world_matrix", quad ? matrix_value(*quad) : Value(nullptr));
    out.push_back(std::move(draw));
  }
  return out;
}

// Reports local_time as the system last stored it, next to the value recomputed from the
// instance's elapsed time, so a reader can see whether the two clocks agree.
Value system_object(DrawReader& reader, const DrawSystem& system, float elapsed) {
  const format::SystemDef& def = system.def;
  Array parts;
  for (std::size_t k = 0; k < system.state.particles.size(); ++k)
    parts.push_back(particle_object(system.state.particles[k], def, k));
  Array to_effect;
  const Mat4 columns = to_mat4(def.system_to_effect);
  // Written as four nested columns, unlike the flat 16 numbers of matrix_value, so readers must
  // parse this field differently.
  for (int c = 0; c < 4; ++c) to_effect.push_back(Array{columns[c][0], columns[c][1], columns[c][2], columns[c][3]});
  const auto& accepted = system.state.previous_transform;
  return Object{{"accepted_system_to_world", accepted ? matrix_value(*accepted) : Value(nullptr)},
                {"accumulator", system.state.birth_carry},
                {"draw_kind", format::display_name(def.draws)},
                {"draws", system_draws(reader, system)},
                {"local_time", system.state.last_time},
                {"local_time_from_instance", local_time_from(def, elapsed)},
                {"nif_block", def.nif_block ? Value(*def.nif_block) : Value(nullptr)},
                {"parts", std::move(parts)},
                {"preroll", def.params.preroll},
                {"rng_state", system.state.rng},
                {"system_to_effect", std::move(to_effect)},
                {"world_space", def.world_space}};
}

std::string team_debug(const std::optional<sim::Team>& team) {
  if (!team) return "None";
  return "Some(" + std::string(sim::name_of(*team)) + ")";
}

Value instance_object(const ecs::World& world, DrawReader& reader, ecs::Entity e, const NifEffectInstance& instance,
                      const NifEffects* library, const ParticleTickInputs* inputs) {
  Object out;
  out.set("consumed_camera", inputs && !inputs->value.is_null() ? inputs->value : Value(nullptr));
  out.set("effect_to_world", instance.previous_transform ? matrix_value(*instance.previous_transform) : Value(nullptr));
  out.set("elapsed_seconds", instance.time);
  out.set("entity", entity_value(e));

  std::size_t env_meshes = 0;
  const EffectDef* def = instance.effect.get();
  if (def && def->scene)
    for (std::size_t k = 0; k < instance.set.mesh_entities.size() && k < def->scene->meshes.size(); ++k)
      if (def->scene->meshes[k].def.envmap) ++env_meshes;
  out.set("env_meshes", env_meshes);

  // These stay null unless the anchor kind and the followed entity supply them, so the keys are
  // present in every instance object.
  Value fixed_at = nullptr, followed = nullptr, owner = nullptr, slot = nullptr, anchor = nullptr, velocity = nullptr;
  bool alive = false;
  if (const auto* fixed = std::get_if<EffectAnchor::Fixed>(&instance.anchor.place)) fixed_at = vec_value(fixed->position);
  if (const auto* follow = std::get_if<EffectAnchor::Follow>(&instance.anchor.place)) {
    const ecs::Entity target = follow->entity;
    followed = entity_value(target);
    // A followed entity may already be gone. Its id is still reported then, but its owner, slot,
    // anchor and velocity stay null and projectile_alive stays false.
    if (world.exists(target)) {
      if (const auto* projectile = world.get<sim::Projectile>(target)) {
        alive = true;
        owner = projectile->owner ? entity_value(*projectile->owner) : Value(nullptr);
        slot = projectile->spell;
      }
      if (const auto* local = world.get<scene::Transform>(target)) anchor = vec_value(local->translation);
      if (const auto* v = world.get<sim::Velocity>(target)) velocity = vec_value(v->value);
    }
  }
  out.set("fixed_at", std::move(fixed_at));
  Array flipbook;
  for (ecs::Entity f : instance.set.frame_quads) flipbook.push_back(entity_value(f));
  out.set("flipbook_entities", std::move(flipbook));
  out.set("followed_entity", std::move(followed));
  out.set("owner", std::move(owner));
  out.set("projectile_alive", alive);

  Array teams, spells, team_deaths;
  if (library) {
    for (const ProjectileEffect& row : library->projectiles)
      if (row.effect && row.effect == instance.effect) {
        spells.push_back(row.spell);
        // Pushed together with the spell, so entry i of projectile_team belongs to entry i of
        // registered_projectile_spells.
        teams.push_back(team_debug(row.team));
      }
    for (const TeamSpellEffect& row : library->team_deaths)
      if (row.effect && row.effect == instance.effect)
        team_deaths.push_back(row.spell + ":" + std::string(sim::name_of(row.team)));
  }
  out.set("projectile_team", std::move(teams));
  out.set("registered_projectile_spells", std::move(spells));
  Array rotation;
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) rotation.push_back(instance.rotation[c][r]);
  out.set("rotation", std::move(rotation));
  out.set("scene_meshes", instance.set.mesh_entities.size());
  out.set("slot", std::move(slot));

  Array systems;
  if (def) {
    // State, definition and look are paired by index, so the shortest of the three lists sets how
    // many systems are described.
    const std::size_t count = std::min({instance.set.systems.size(), def->systems.size(), def->looks.size()});
    for (std::size_t i = 0; i < count; ++i)
      systems.push_back(
          system_object(reader, DrawSystem{instance.set.systems[i], def->systems[i], def->looks[i], library}, instance.time));
  }
  out.set("systems", std::move(systems));
  out.set("team_death", std::move(team_deaths));
  out.set("units_per_metre", def ? Value(def->units_per_metre) : Value(nullptr));
  out.set("velocity", std::move(velocity));
  out.set("world_anchor", std::move(anchor));
  return out;
}

}  // namespace

Value particle_review_snapshots(ecs::World& world) {
  const auto* library = world.resource_ptr<NifEffects>();
  const auto* inputs = world.resource_ptr<ParticleTickInputs>();
  // One reader serves all instances, so a mesh shared between effects is hashed once. It must not
  // outlive this call, as it holds pointers into the world's stores.
  DrawReader reader(world);
  Array instances;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<NifEffectInstance>>(world))
    instances.push_back(instance_object(world, reader, e, *world.get<NifEffectInstance>(e), library, inputs));
  return Object{{"instances", std::move(instances)},
                {"mutable_simulation", false},
                {"schema", kParticleSnapshotSchema},
                {"shared_assets_must_persist", true}};
}

}  // namespace brindlemar::client::nif_effect
