#pragma once
// A read-only view of the visual-effect world for review evidence: counts of every kind of transient
// visual, the support-fidelity context, the material stores and one bounded row per authored spell
// scene with its origin, timing, readiness and mesh materials.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/cue_components.hpp"
#include "client/effects/vfx/scene_materials.hpp"
#include "core/json.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/result.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::vfx {

inline constexpr std::size_t kObservedSceneRows = 128;
inline constexpr std::size_t kObservedDescendants = 512;
inline constexpr std::size_t kObservedMaterialRows = 32;

// One mesh under a spell scene. The optional fields are empty when the material is not in the store.
struct VfxMaterialObservation {
  engine::ecs::Entity entity;
  std::string material_asset;  // the material's asset id in debug text form
  bool available = false;
  std::optional<std::string> alpha_mode;  // "Opaque", "Blend", "Add", "Mask(0.5)" ...
  std::optional<float> alpha;
  std::optional<float> reflectance;
  std::optional<engine::Vec4> base_color_rgba;  // linear
  std::optional<engine::Vec4> emissive_rgba;    // linear
  std::optional<bool> unlit;
  bool not_shadow_caster = false;
};

// One authored spell scene.
struct VfxSceneObservation {
  engine::ecs::Entity entity;
  std::optional<engine::ecs::Entity> parent_entity;
  std::string id;  // the look name of its policy
  SpellFamily family = SpellFamily::Energy;
  // From the scene's origin record, empty without one.
  std::optional<std::string> role;
  std::optional<engine::ecs::Entity> caster;
  std::optional<std::uint8_t> slot;
  std::optional<sim::ClassKind> class_kind;
  std::optional<engine::Vec3> spawn_position;
  std::optional<std::string> spawn_position_space;  // "parent_local" for a support scene, else "world"
  std::optional<float> declared_lifetime;
  std::optional<engine::ecs::Entity> target;  // the supported player of a support scene
  std::optional<engine::Vec3> world_position;
  std::string model_asset;                // the scene asset's id in debug text form
  std::optional<std::string> model_path;  // the path the asset server knows for it
  bool scene_ready = false;
  bool ready = false;  // its materials have been treated
  std::uint64_t mesh_count = 0;
  std::optional<float> lifetime_remaining;  // its own Lifetime, or a late cue's root's
  std::optional<sim::StatusEffect> support_effect;
  std::optional<float> support_remaining;
  bool material_bindings_complete = false;
  bool descendants_truncated = false;
  bool materials_truncated = false;
  std::vector<VfxMaterialObservation> materials;  // at most kObservedMaterialRows
};

struct VfxSnapshot {
  std::string support_fidelity = "current";  // "current", "soft" or "dimmer"
  float support_coverage = 0.35f;
  float support_glow_scale = 1.0f;
  bool soft_glow_review_enabled = false;
  std::uint64_t soft_glow_billboards = 0;
  std::uint64_t soft_glow_textured_bindings = 0;
  std::uint64_t particles = 0;  // glints included
  std::uint64_t glint_particles = 0;
  std::uint64_t support_scenes = 0;
  std::uint64_t flashes = 0;
  std::uint64_t beams = 0;
  std::uint64_t point_lights = 0;  // not hidden
  std::uint64_t material_cache_entries = 0;
  std::uint64_t material_assets = 0;
  std::uint64_t imported_scenes = 0;
  std::uint64_t imported_ready = 0;
  bool scenes_truncated = false;
  std::vector<VfxSceneObservation> scenes;  // at most kObservedSceneRows
};

// Compact evidence form: entities as their 64-bit form, missing values as null.
core::json::Value to_json(const VfxMaterialObservation& row);
core::json::Value to_json(const VfxSceneObservation& row);
core::json::Value to_json(const VfxSnapshot& snapshot);

struct ObservedScene {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const SpellScenePolicy&, const engine::scene::SceneRoot&,
                                     const sim::Lifetime*, const engine::ecs::ChildOf*,
                                     const engine::scene::GlobalTransform*, const SupportVisual*,
                                     const VfxSceneOrigin*, engine::ecs::Has<LateCueMotion>>;
  engine::ecs::Entity entity;
  const SpellScenePolicy& policy;
  const engine::scene::SceneRoot& root;
  const sim::Lifetime* lifetime;
  const engine::ecs::ChildOf* parent;
  const engine::scene::GlobalTransform* transform;
  const SupportVisual* support;
  const VfxSceneOrigin* origin;
  bool late_cue;
};

struct ObservedMesh {
  using Fields = engine::ecs::Fields<const engine::render::MeshMaterial3d<>&, engine::ecs::Has<engine::render::NotShadowCaster>>;
  const engine::render::MeshMaterial3d<>& material;
  bool not_shadow_caster;
};

// System parameter, read-only. Fetching fails with "Resource does not exist: VfxObservation::cache"
// (or "::materials", "::server") when that part is absent; without VfxAssets it still works.
struct VfxObservation {
  using StandardMaterials = engine::asset::Assets<engine::render::StandardMaterial>;
  using Fields = engine::ecs::Fields<
      std::optional<engine::ecs::Res<engine::asset::AssetServer>>, std::optional<engine::ecs::Res<StandardMaterials>>,
      std::optional<engine::ecs::Res<SpellMaterialCache>>, std::optional<engine::ecs::Res<VfxAssets>>,
      engine::ecs::Query<const engine::render::MeshMaterial3d<>&, engine::ecs::With<SoftGlowBillboard>,
                         engine::ecs::Without<GlintTwinkle>>,
      engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Particle>, engine::ecs::With<GlintTwinkle>>,
      engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Particle>>,
      engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<SupportVisual>>,
      engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Flash>>,
      engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Beam>>,
      engine::ecs::Query<const engine::scene::Visibility*, engine::ecs::With<engine::render::PointLight>>,
      engine::ecs::Query<ObservedScene>, engine::ecs::Query<const engine::ecs::Children&>,
      engine::ecs::Query<ObservedMesh, engine::ecs::With<engine::render::Mesh3d>>,
      engine::ecs::Query<const sim::StatusEffects&>, engine::ecs::Query<const sim::Lifetime&>>;

  std::optional<engine::ecs::Res<engine::asset::AssetServer>> server;
  std::optional<engine::ecs::Res<StandardMaterials>> materials;
  std::optional<engine::ecs::Res<SpellMaterialCache>> cache;
  std::optional<engine::ecs::Res<VfxAssets>> assets;
  engine::ecs::Query<const engine::render::MeshMaterial3d<>&, engine::ecs::With<SoftGlowBillboard>,
                     engine::ecs::Without<GlintTwinkle>>
      soft_glows;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Particle>, engine::ecs::With<GlintTwinkle>> glints;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Particle>> particles;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<SupportVisual>> supports;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Flash>> flashes;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Beam>> beams;
  engine::ecs::Query<const engine::scene::Visibility*, engine::ecs::With<engine::render::PointLight>> point_lights;
  engine::ecs::Query<ObservedScene> scenes;
  engine::ecs::Query<const engine::ecs::Children&> children;
  engine::ecs::Query<ObservedMesh, engine::ecs::With<engine::render::Mesh3d>> meshes;
  engine::ecs::Query<const sim::StatusEffects&> statuses;
  engine::ecs::Query<const sim::Lifetime&> lifetimes;

  // Changes nothing in the world; allocates its rows anew on each call (review frames, not play).
  VfxSnapshot snapshot();

  // The counts the performance window shares with the snapshot.
  std::uint64_t particle_count();
  std::uint64_t visible_point_lights();
  std::uint64_t material_asset_count() const;

  // Empty when every required part is present, else the fetch error's text.
  static std::optional<std::string> missing_part(const engine::ecs::World& world);
};

// For exclusive review steps: the observation built over the world once, and its snapshot.
engine::Result<VfxSnapshot> snapshot_vfx(engine::ecs::World& world);

}  // namespace brindlemar::client::vfx

template <>
struct engine::ecs::Param<brindlemar::client::vfx::VfxObservation>
    : engine::ecs::GroupParam<brindlemar::client::vfx::VfxObservation,
                              brindlemar::client::vfx::VfxObservation::Fields> {
  static bool validate(State&, World& w, SystemMeta& m) {
    if (auto missing = brindlemar::client::vfx::VfxObservation::missing_part(w)) {
      m.skip_reason = std::move(*missing);
      return false;
    }
    return true;
  }
};
