/*
 * Gathers the state of the visual effects in an ECS world into plain structs and turns those
 * structs into JSON. snapshot_vfx builds the VfxObservation parameter over a world, checks that
 * its required resources exist and calls snapshot(). That call counts the transient visuals and
 * hands each imported scene, up to a row limit, to scene_row, which walks the scene's descendants
 * for mesh materials. Reading and formatting are separate steps: the to_json overloads nest from
 * snapshot to scene to material and work from the structs alone, without touching the world.
 */
#include "client/effects/vfx/observation.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace json = core::json;
namespace render = engine::render;

namespace {

// Current leaves the switch and shares the final return, so a value outside the enum also reads
// "current". With no default label, compilers can warn when a new enumerator is not handled here.
std::string_view fidelity_text(SupportFidelity f) {
  switch (f) {
    case SupportFidelity::Soft: return "soft";
    case SupportFidelity::Dimmer: return "dimmer";
    case SupportFidelity::Current: break;
  }
  return "current";
}

// AssetId's debug text, with the type's name worked out once: a snapshot prints thousands of them.
template <typename T>
std::string asset_text(engine::asset::AssetId<T> id) {
  // A static inside a template exists once per T, so each asset type keeps its own prefix. Index
  // 12 with generation 3 ends the text as "(12v3)".
  static const std::string prefix = fmt::format("AssetId<{}>(", engine::short_type_name<T>());
  std::string out = prefix;
  out += std::to_string(id.raw.index);
  out += 'v';
  out += std::to_string(id.raw.generation);
  out += ')';
  return out;
}

// An empty optional becomes a default json::Value, so its key stays in the object and rows keep
// the same shape. Entities and vectors have their own overloads below, which win over this
// template.
template <typename T>
json::Value opt(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value();
}
json::Value entity(ecs::Entity e) { return e.to_bits(); }
json::Value opt(const std::optional<ecs::Entity>& e) { return e ? entity(*e) : json::Value(); }
json::Value vec(engine::Vec3 v) { return json::Array{v.x, v.y, v.z}; }
json::Value vec(engine::Vec4 v) { return json::Array{v.x, v.y, v.z, v.w}; }
json::Value opt(const std::optional<engine::Vec3>& v) { return v ? vec(*v) : json::Value(); }
json::Value opt(const std::optional<engine::Vec4>& v) { return v ? vec(*v) : json::Value(); }

// The simulation's serialised form: a bare name for a kind without payload, else {"Kind": {fields}}.
json::Value status_effect(const sim::StatusEffect& effect) {
  return std::visit(
      [](const auto& payload) -> json::Value {
        using P = std::decay_t<decltype(payload)>;
        // Stun is the one kind written as a bare name. Any other payload must offer kName and a
        // fields visitor, and gets the object form even if it visits no fields.
        if constexpr (std::is_same_v<P, sim::StatusEffect::Stun>) {
          return std::string(P::kName);
        } else {
          json::Object fields;
          P::fields(payload, [&](std::string_view name, const auto& field) { fields.set(name, json::Value(field)); });
          return json::Object{{std::string(P::kName), json::Value(std::move(fields))}};
        }
      },
      effect.value);
}

}  // namespace

json::Value to_json(const VfxMaterialObservation& m) {
  return json::Object{{"entity", entity(m.entity)},
                      {"material_asset", m.material_asset},
                      {"available", m.available},
                      {"alpha_mode", opt(m.alpha_mode)},
                      {"alpha", opt(m.alpha)},
                      {"reflectance", opt(m.reflectance)},
                      {"base_color_rgba", opt(m.base_color_rgba)},
                      {"emissive_rgba", opt(m.emissive_rgba)},
                      {"unlit", opt(m.unlit)},
                      {"not_shadow_caster", m.not_shadow_caster}};
}

json::Value to_json(const VfxSceneObservation& s) {
  json::Array materials;
  materials.reserve(s.materials.size());
  for (const auto& m : s.materials) materials.push_back(to_json(m));
  json::Object row{
      {"entity", entity(s.entity)},
      {"parent_entity", opt(s.parent_entity)},
      {"id", s.id},
      {"family", name_of(s.family)},
      {"role", opt(s.role)},
      {"caster", opt(s.caster)},
      {"slot", opt(s.slot)},
      {"class", s.class_kind ? json::Value(sim::name_of(*s.class_kind)) : json::Value()},
      {"spawn_position", opt(s.spawn_position)},
      {"spawn_position_space", opt(s.spawn_position_space)},
      {"declared_lifetime", opt(s.declared_lifetime)},
      {"target", opt(s.target)},
      {"world_position", opt(s.world_position)},
      {"model_asset", s.model_asset},
      {"model_path", opt(s.model_path)},
      {"scene_ready", s.scene_ready},
      {"ready", s.ready},
      {"mesh_count", s.mesh_count},
      {"lifetime_remaining", opt(s.lifetime_remaining)},
      {"support_effect", s.support_effect ? status_effect(*s.support_effect) : json::Value()},
      {"support_remaining", opt(s.support_remaining)},
      {"material_bindings_complete", s.material_bindings_complete},
      {"descendants_truncated", s.descendants_truncated},
      {"materials_truncated", s.materials_truncated}};
  // Set, not listed: an initialiser list would copy the whole array.
  row.set("materials", std::move(materials));
  return row;
}

json::Value to_json(const VfxSnapshot& s) {
  json::Array scenes;
  scenes.reserve(s.scenes.size());
  for (const auto& row : s.scenes) scenes.push_back(to_json(row));
  json::Object out{{"support_fidelity", s.support_fidelity},
                      {"support_coverage", s.support_coverage},
                      {"support_glow_scale", s.support_glow_scale},
                      {"soft_glow_review_enabled", s.soft_glow_review_enabled},
                      {"soft_glow_billboards", s.soft_glow_billboards},
                      {"soft_glow_textured_bindings", s.soft_glow_textured_bindings},
                      {"particles", s.particles},
                      {"glint_particles", s.glint_particles},
                      {"support_scenes", s.support_scenes},
                      {"flashes", s.flashes},
                      {"beams", s.beams},
                      {"point_lights", s.point_lights},
                      {"material_cache_entries", s.material_cache_entries},
                      {"material_assets", s.material_assets},
                      {"imported_scenes", s.imported_scenes},
                      {"imported_ready", s.imported_ready},
                      {"scenes_truncated", s.scenes_truncated}};
  // Moved in after the object is built, for the same reason as the materials of a scene row.
  out.set("scenes", std::move(scenes));
  return out;
}

// Reports the first absent part only, in the order cache, materials, server. VfxAssets is not
// checked, because snapshot() can fall back to defaults for it.
std::optional<std::string> VfxObservation::missing_part(const ecs::World& world) {
  if (!world.contains_resource<SpellMaterialCache>()) return "Resource does not exist: VfxObservation::cache";
  if (!world.contains_resource<StandardMaterials>()) return "Resource does not exist: VfxObservation::materials";
  if (!world.contains_resource<engine::asset::AssetServer>()) return "Resource does not exist: VfxObservation::server";
  return std::nullopt;
}

std::uint64_t VfxObservation::particle_count() { return particles.count(); }

std::uint64_t VfxObservation::visible_point_lights() {
  std::uint64_t n = 0;
  // A light without a Visibility component yields a null pointer and counts as visible. Only the
  // light's own component is read, so a light under a hidden parent still counts.
  for (const engine::scene::Visibility* v : point_lights) n += !(v && *v == engine::scene::Visibility::Hidden);
  return n;
}

std::uint64_t VfxObservation::material_asset_count() const { return materials ? (*materials)->len() : 0; }

namespace {

// Steps 2 to 6 of a scene row: origin, support, timing and the bounded walk of its meshes.
VfxSceneObservation scene_row(VfxObservation& o, const ObservedScene& s, std::vector<ecs::Entity>& stack) {
  VfxSceneObservation row;
  row.entity = s.entity;
  if (s.parent) row.parent_entity = s.parent->parent;
  row.id = s.policy.name;
  row.family = s.policy.family;
  if (s.origin) {
    row.role = s.origin->role;
    row.caster = s.origin->caster;
    row.slot = s.origin->slot;
    row.class_kind = s.origin->class_kind;
    row.spawn_position = s.origin->point;
    // The space follows the origin's role text, while the target below depends on the
    // SupportVisual component.
    row.spawn_position_space = s.origin->role == "support" ? "parent_local" : "world";
    row.declared_lifetime = s.origin->lifetime;
  }
  // A support scene is a child of the entity it supports, so its parent is the target.
  if (s.support && s.parent) row.target = s.parent->parent;
  if (s.transform) row.world_position = s.transform->translation();
  row.model_asset = asset_text(s.root.scene.id());
  if (o.server)
    if (auto path = (*o.server)->path(s.root.scene)) row.model_path = path->to_string();
  row.scene_ready = s.policy.ready;
  // Mind the names: the row's ready comes from the policy's applied flag, and the policy's own
  // ready flag went into scene_ready above.
  row.ready = s.policy.applied;
  row.mesh_count = s.policy.meshes;
  // The scene's own Lifetime wins. A late cue without one borrows its parent's, so a parent with
  // 1.5 seconds left gives 1.5 here; otherwise the value stays empty.
  if (s.lifetime) {
    row.lifetime_remaining = s.lifetime->seconds;
  } else if (s.late_cue && s.parent) {
    if (auto root_life = o.lifetimes.get(s.parent->parent)) row.lifetime_remaining = root_life->seconds;
  }
  // The remaining time is not on the visual itself, so it is looked up among the parent's active
  // effects, taking the first one equal to the visual's effect. With no match, support_effect is
  // set and support_remaining stays empty.
  if (s.support && s.support->effect) {
    row.support_effect = s.support->effect;
    if (s.parent)
      if (auto effects = o.statuses.get(s.parent->parent))
        for (const sim::ActiveEffect& a : effects->active)
          if (a.effect == *s.support->effect) {
            row.support_remaining = a.remaining;
            break;
          }
  }

  // Depth first, children in their order; the scene entity itself is not a descendant.
  const VfxObservation::StandardMaterials* store = o.materials ? &o.materials->get() : nullptr;
  bool all_available = true;
  std::size_t visited = 0;
  // The caller lends one stack to all scenes to reuse its memory. A truncated walk leaves entities
  // on it, which would leak into the next scene's row without this clear.
  stack.clear();
  // Children are pushed in reverse because the last one pushed is popped first: A, B, C go on as
  // C, B, A, and A is visited first.
  auto push_children = [&](ecs::Entity e) {
    if (auto kids = o.children.get(e))
      for (auto it = kids->list.rbegin(); it != kids->list.rend(); ++it) stack.push_back(*it);
  };
  push_children(s.entity);
  while (!stack.empty()) {
    // Tested while an entity is still waiting, so exactly 512 descendants are walked without the
    // flag and a 513th sets it.
    if (visited == kObservedDescendants) {
      row.descendants_truncated = true;
      break;
    }
    const ecs::Entity e = stack.back();
    stack.pop_back();
    ++visited;
    if (auto mesh = o.meshes.get(e)) {
      // The 33rd mesh sets the flag and gets no row, but the walk goes on, so the descendant limit
      // can still be reached as well.
      if (row.materials.size() == kObservedMaterialRows) {
        row.materials_truncated = true;
      } else {
        VfxMaterialObservation m;
        m.entity = e;
        m.material_asset = asset_text(mesh->material.handle.id());
        m.not_shadow_caster = mesh->not_shadow_caster;
        if (const render::StandardMaterial* mat = store ? store->get(mesh->material.handle) : nullptr) {
          m.available = true;
          m.alpha_mode = mat->alpha_mode.text();
          m.alpha = mat->base_color.a;
          m.reflectance = mat->reflectance;
          m.base_color_rgba = mat->base_color.to_linear();
          m.emissive_rgba = mat->emissive.to_linear();
          m.unlit = mat->unlit;
        } else {
          // The row is still added with its asset id, so the mesh count can match even though the
          // bindings are not complete.
          all_available = false;
        }
        row.materials.push_back(std::move(m));
      }
    }
    push_children(e);
  }
  // Complete means that nothing was cut off, every listed material was found and the rows equal
  // the policy's mesh count. With 3 meshes in the policy, 3 available rows pass and 2 do not. A
  // policy with 0 meshes and no rows also passes, so read this together with mesh_count.
  row.material_bindings_complete = !row.descendants_truncated && !row.materials_truncated && all_available &&
                                   row.materials.size() == s.policy.meshes;
  return row;
}

}  // namespace

VfxSnapshot VfxObservation::snapshot() {
  VfxSnapshot out;
  std::vector<ecs::Entity> stack;
  for (const ObservedScene& s : scenes) {
    ++out.imported_scenes;
    // Stricter than a row's ready flag: a scene whose policy counts no meshes is left out.
    if (s.policy.applied && s.policy.meshes != 0) ++out.imported_ready;
    // Scenes past the row limit are still counted above; they just get no row.
    if (out.scenes.size() < kObservedSceneRows) out.scenes.push_back(scene_row(*this, s, stack));
  }

  const StandardMaterials* store = materials ? &materials->get() : nullptr;
  for (const render::MeshMaterial3d<>& card : soft_glows) {
    ++out.soft_glow_billboards;
    const render::StandardMaterial* mat = store ? store->get(card.handle) : nullptr;
    // Adds one only when the card's material is in the store and has a base colour texture.
    out.soft_glow_textured_bindings += mat && static_cast<bool>(mat->base_color_texture);
  }
  // Glints carry Particle too, so they are part of this number; adding glint_particles to it would
  // count them twice.
  out.particles = particle_count();
  out.glint_particles = glints.count();
  out.support_scenes = supports.count();
  out.flashes = flashes.count();
  out.beams = beams.count();
  out.point_lights = visible_point_lights();
  out.material_cache_entries = cache ? (*cache)->size() : 0;
  out.material_assets = material_asset_count();

  // Without VfxAssets the struct's defaults stand: "current", 0.35, a scale of 1 and no soft glow.
  if (assets) {
    const VfxAssets& a = assets->get();
    out.support_fidelity = std::string(fidelity_text(a.support_fidelity));
    // Soft and Dimmer share 0.15. The value for Current repeats the default in VfxSnapshot, so
    // change both together.
    out.support_coverage = a.support_fidelity == SupportFidelity::Current ? 0.35f : 0.15f;
    out.support_glow_scale = vfx::support_glow_scale(a.support_fidelity);
    out.soft_glow_review_enabled = a.soft_glow_image.has_value();
  }
  // 130 scenes give 128 rows and true; exactly 128 give false.
  out.scenes_truncated = out.imported_scenes > out.scenes.size();
  return out;
}

// Takes the parameter through init, validate and fetch by hand, with one state and meta for all
// three. The result holds its own strings and vectors, so it can be kept after the world changes.
engine::Result<VfxSnapshot> snapshot_vfx(ecs::World& world) {
  using P = ecs::Param<VfxObservation>;
  ecs::SystemMeta meta;
  meta.name = "snapshot_vfx";
  auto state = P::init(world, meta);
  // Must come before fetch: validate puts the name of the absent part into meta.skip_reason, which
  // becomes the error text.
  if (!P::validate(state, world, meta)) return engine::fail(engine::Error{meta.skip_reason});
  return P::fetch(state, world, meta).snapshot();
}

}  // namespace brindlemar::client::vfx
