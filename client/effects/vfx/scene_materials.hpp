#pragma once
// Authored spell scenes drawn in the game's glowing effect materials: each scene's meshes are treated
// once, by the spell's family and the support fidelity, with the results shared through a cache.
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/components.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::vfx {

// Resource: treated materials by (source material, family, fidelity, resistance scene); emptied when
// the match ends.
class SpellMaterialCache {
 public:
  using Key = std::tuple<engine::asset::AssetIndex, SpellFamily, SupportFidelity, bool>;
  const MaterialHandle* find(const Key& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void put(const Key& key, MaterialHandle handle) { entries_.insert_or_assign(key, std::move(handle)); }
  // The copies a developer run made for the scenes it dresses, by source material and its variant.
  using OverrideKey = std::tuple<engine::asset::AssetIndex, std::uint8_t>;
  const MaterialHandle* find(const OverrideKey& key) const {
    const auto it = overrides_.find(key);
    return it == overrides_.end() ? nullptr : &it->second;
  }
  void put(const OverrideKey& key, MaterialHandle handle) { overrides_.insert_or_assign(key, std::move(handle)); }
  void clear() {
    entries_.clear();
    overrides_.clear();
  }
  std::size_t size() const { return entries_.size() + overrides_.size(); }

 private:
  std::map<Key, MaterialHandle> entries_;
  std::map<OverrideKey, MaterialHandle> overrides_;
};

// The treated copy of an authored material; none when the mesh keeps its own (a dark Void surface, a
// Physical scene, or any result that would be opaque).
std::optional<engine::render::StandardMaterial> treated_material(const engine::render::StandardMaterial& source,
                                                                 SpellFamily family, SupportFidelity fidelity,
                                                                 bool resistance);

struct SpellSceneRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, SpellScenePolicy&, const SupportVisual*,
                                     const OverrideScene*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<SpellScenePolicy> policy;
  const SupportVisual* support;
  const OverrideScene* override_scene;
};

// The names and parents a mesh's authored name is looked for in.
struct SceneNames {
  using Fields = engine::ecs::Fields<const engine::ecs::Name*, const engine::ecs::ChildOf*>;
  const engine::ecs::Name* name;
  const engine::ecs::ChildOf* parent;
};

using SceneMeshes = engine::ecs::Query<engine::render::MeshMaterial3d<>&, engine::ecs::With<engine::render::Mesh3d>>;

struct VfxDeveloperHooks;

// Per-frame update: treats every ready scene not yet applied, once all its materials are loaded; a
// scene that shows a developer run's art goes to the run's `dress` hook instead.
void apply_spell_scene_materials(engine::ecs::Query<SpellSceneRow> scenes,
                                 engine::ecs::Query<const engine::ecs::Children&> children, SceneMeshes meshes,
                                 engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                                 engine::ecs::ResMut<SpellMaterialCache> cache,
                                 std::optional<engine::ecs::Res<VfxAssets>> vfx, engine::ecs::Commands commands,
                                 engine::ecs::Local<std::vector<engine::ecs::Entity>> scratch,
                                 engine::ecs::Query<SceneNames> names,
                                 std::optional<engine::ecs::Res<VfxDeveloperHooks>> hooks);

}  // namespace brindlemar::client::vfx
