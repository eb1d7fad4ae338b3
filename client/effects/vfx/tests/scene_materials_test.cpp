// Authored spell scenes in effect materials: the treatment by family and fidelity, the cache, the
// wait for loading materials, and the ready observer.
#include <gtest/gtest.h>

#include <vector>

#include "client/effects/vfx/scene_materials.hpp"
#include "client/effects/vfx/scene_ready.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "engine/ecs/observer.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::ecs::Entity;
using engine::render::AlphaMode;
using engine::render::Color;
using engine::render::StandardMaterial;
using testing::VfxWorld;
using Store = engine::asset::Assets<StandardMaterial>;

// Only the three fields the treatment tests vary are set here; the rest stay at the
// StandardMaterial defaults. The default emissive is black with alpha 1, so a material glows only
// when a test asks for it.
StandardMaterial authored(Color base, Color emissive = Color::linear_rgba(0, 0, 0, 1), bool unlit = false) {
  StandardMaterial m;
  m.base_color = base;
  m.emissive = emissive;
  m.unlit = unlit;
  return m;
}

// Tests spawn scenes, step the world, then read each mesh's handle back. Comparing that handle
// with the source handle tells whether the mesh kept its authored material or was moved to a
// treated one.
struct SceneWorld {
  VfxWorld world;
  Store& store() { return world.w().resource<Store>(); }

  // A ready scene: a node under the root with one mesh per material.
  Entity scene(SpellFamily family, const std::vector<MaterialHandle>& materials) {
    // The closing true marks the scene as ready at spawn, so a step can treat it without a
    // SceneInstanceReady event.
    const Entity root = world.w().spawn(SpellScenePolicy{"x", 0, family, false, true});
    // The extra node puts the meshes two levels below the root, so a treatment that looked at
    // direct children alone would miss them.
    const Entity node = world.w().spawn(engine::ecs::ChildOf{root});
    for (const MaterialHandle& m : materials)
      world.w().spawn(engine::render::Mesh3d{}, engine::render::MeshMaterial3d<>{m}, engine::ecs::ChildOf{node});
    return root;
  }
  std::vector<Entity> meshes(Entity root) {
    std::vector<Entity> out;
    // The Mesh3d filter drops the bare node. Tests index the result in the order the materials
    // were passed to scene().
    for (Entity e : world.w().descendants_depth_first(root))
      if (world.w().has<engine::render::Mesh3d>(e)) out.push_back(e);
    return out;
  }
  MaterialHandle handle(Entity mesh) { return world.get<engine::render::MeshMaterial3d<>>(mesh).handle; }
  // The store's pointer is dereferenced unchecked, so the mesh's material must already be loaded;
  // a handle that is merely reserved does not qualify.
  const StandardMaterial& material(Entity mesh) { return *store().get(handle(mesh)); }
  bool casts_shadows(Entity mesh) { return !world.w().has<engine::render::NotShadowCaster>(mesh); }
  const SpellScenePolicy& policy(Entity root) { return world.get<SpellScenePolicy>(root); }
};

TEST(TreatedMaterial, ByFamilyAndFidelity) {
  // Alpha 0.9 lies above each family's limit and some channels exceed 1, so every limit tested
  // below visibly changes the value.
  const StandardMaterial bright = authored(Color::linear_rgba(2, 1, 0.5f, 0.9f), Color::linear_rgba(4, 2, 0, 1));
  const auto water = treated_material(bright, SpellFamily::WaterIce, SupportFidelity::Current, false);
  ASSERT_TRUE(water);
  EXPECT_EQ(water->alpha_mode, AlphaMode::blend());
  // The 0.9 becomes 0.4 itself, not the product 0.36: the family's opacity limits the authored
  // alpha and does not multiply it.
  EXPECT_EQ(water->base_color.a, 0.4f);
  const auto energy = treated_material(bright, SpellFamily::Energy, SupportFidelity::Current, false);
  ASSERT_TRUE(energy);
  EXPECT_EQ(energy->alpha_mode, AlphaMode::add());
  EXPECT_EQ(energy->base_color.a, 0.6f);
  const auto support = treated_material(bright, SpellFamily::HealingSupport, SupportFidelity::Current, true);
  ASSERT_TRUE(support);
  EXPECT_EQ(support->base_color.a, 0.35f);
  EXPECT_EQ(support->reflectance, 0.0f);  // a resistance scene
  // Soft: alpha at most 0.15 and the emissive of a lit material scaled; peak 0.5 x 0.15^2 x 4 stays
  // below 0.5, so the scale is 0.5.
  const auto soft = treated_material(bright, SpellFamily::HealingSupport, SupportFidelity::Soft, false);
  ASSERT_TRUE(soft);
  EXPECT_EQ(soft->base_color.a, 0.15f);
  // The peak comes to 0.045, far under the limit, so the plain scale applies: (4, 2, 0) x 0.5 =
  // (2, 1, 0).
  EXPECT_EQ(soft->emissive, Color::linear_rgba(2, 1, 0, 1));
  const auto unlit = treated_material(authored(Color::linear_rgba(2, 1, 0.5f, 1), Color::linear_rgba(0, 0, 0, 1), true),
                                      SpellFamily::HealingSupport, SupportFidelity::Dimmer, false);
  ASSERT_TRUE(unlit);
  // An unlit material has its base colour scaled instead of its emissive. Dimmer scales by 0.4, so
  // (2, 1, 0.5) becomes (0.8, 0.4, 0.2), and alpha 1 comes down to 0.15.
  EXPECT_EQ(unlit->base_color, Color::linear_rgba(0.8f, 0.4f, 0.2f, 0.15f));
  // A dark void surface and anything physical keep their own material.
  EXPECT_FALSE(treated_material(authored(Color::linear_rgba(0.01f, 0, 0.02f, 1)), SpellFamily::Void,
                                SupportFidelity::Current, false));
  // The same near-black base is treated once it has a bright emissive, so the void rule must weigh
  // the glow as well as the base colour.
  EXPECT_TRUE(treated_material(authored(Color::linear_rgba(0.01f, 0, 0.02f, 1), Color::linear_rgba(0.4f, 0, 1, 1)),
                               SpellFamily::Void, SupportFidelity::Current, false));
  EXPECT_FALSE(treated_material(bright, SpellFamily::Physical, SupportFidelity::Current, false));
}

TEST(SceneMaterials, VoidKeepsItsBlackPhysicalKeepsEverythingOthersGlow) {
  SceneWorld s;
  const MaterialHandle black = s.store().add(authored(Color::linear_rgba(0, 0, 0, 1)));
  const MaterialHandle purple = s.store().add(authored(Color::linear_rgba(0, 0, 0, 1), Color::linear_rgba(2, 0, 4, 1)));
  // The purple source is used by both scenes, so the void scene must get a new material and leave
  // the shared one alone for the physical scene.
  const Entity voidscene = s.scene(SpellFamily::Void, {black, purple});
  const Entity physical = s.scene(SpellFamily::Physical, {purple});
  s.world.step(0.0);
  const auto v = s.meshes(voidscene);
  EXPECT_EQ(s.handle(v[0]), black);
  EXPECT_TRUE(s.casts_shadows(v[0]));
  EXPECT_NE(s.handle(v[1]), purple);
  EXPECT_EQ(s.material(v[1]).alpha_mode, AlphaMode::add());
  EXPECT_FALSE(s.casts_shadows(v[1]));
  EXPECT_TRUE(s.policy(voidscene).applied);
  // The count covers the black mesh too, although it kept its material: it counts meshes visited,
  // not meshes changed.
  EXPECT_EQ(s.policy(voidscene).meshes, 2u);
  const auto p = s.meshes(physical);
  EXPECT_EQ(s.handle(p[0]), purple);
  EXPECT_TRUE(s.casts_shadows(p[0]));
  // A scene with nothing to change is still marked as applied, which records that its pass is
  // finished.
  EXPECT_TRUE(s.policy(physical).applied);
  EXPECT_EQ(s.policy(physical).meshes, 1u);
}

TEST(SceneMaterials, TheCacheSharesBySourceAndKeepsFidelitiesApart) {
  SceneWorld s;
  const MaterialHandle source = s.store().add(authored(Color::linear_rgba(1, 1, 1, 1)));
  const Entity a = s.scene(SpellFamily::HealingSupport, {source});
  const Entity b = s.scene(SpellFamily::HealingSupport, {source});
  s.world.step(0.0);
  EXPECT_EQ(s.handle(s.meshes(a)[0]), s.handle(s.meshes(b)[0]));
  EXPECT_EQ(s.world.w().resource<SpellMaterialCache>().size(), 1u);
  // Fidelity is part of the cache key, so the entry made under Current must not serve a scene
  // spawned after the switch. The third scene adds a second entry and gets alpha 0.15 instead of
  // 0.35.
  s.world.w().resource<VfxAssets>().support_fidelity = SupportFidelity::Soft;
  const Entity c = s.scene(SpellFamily::HealingSupport, {source});
  s.world.step(0.0);
  EXPECT_NE(s.handle(s.meshes(c)[0]), s.handle(s.meshes(a)[0]));
  EXPECT_EQ(s.material(s.meshes(c)[0]).base_color.a, 0.15f);
  EXPECT_EQ(s.world.w().resource<SpellMaterialCache>().size(), 2u);
}

TEST(SceneMaterials, AScenesMaterialsChangeInOneStepOnceAllHaveLoaded) {
  SceneWorld s;
  const MaterialHandle loaded = s.store().add(authored(Color::linear_rgba(1, 0.5f, 0.2f, 1)));
  // A reserved handle has an id but no material behind it yet, which is how a material that is
  // still loading looks to the scene pass.
  const MaterialHandle loading = s.store().reserve_handle();
  const Entity scene = s.scene(SpellFamily::WaterIce, {loaded, loading});
  s.world.step(0.0);
  EXPECT_FALSE(s.policy(scene).applied);
  // The loaded mesh also keeps its authored handle while its neighbour loads, so a scene is not
  // seen half treated.
  EXPECT_EQ(s.handle(s.meshes(scene)[0]), loaded);
  // Inserting under the reserved id lets the mesh's existing handle resolve, so the next step
  // finds the whole scene loaded.
  s.store().insert(loading.id(), authored(Color::linear_rgba(0.2f, 0.5f, 1, 1)));
  s.world.step(0.0);
  EXPECT_TRUE(s.policy(scene).applied);
  for (Entity mesh : s.meshes(scene)) EXPECT_EQ(s.material(mesh).alpha_mode, AlphaMode::blend());
}

TEST(SceneReady, MarksThePolicyOfTheObservedScene) {
  VfxWorld world;
  const Entity scene = world.w().spawn(SpellScenePolicy{"x", 0, SpellFamily::Energy, false, false});
  // This entity has no SpellScenePolicy, so the observer must cope with a target that lacks one.
  const Entity bare = world.w().spawn();
  engine::ecs::observe(world.w(), scene, spell_scene_ready);
  engine::ecs::observe(world.w(), bare, spell_scene_ready);
  // The bare entity is triggered first: the policy must stay unready until the event reaches its
  // own entity. Each flush applies queued work before the flag is read.
  world.w().trigger_targets(engine::scene::SceneInstanceReady{}, bare);
  world.w().flush();
  EXPECT_FALSE(world.get<SpellScenePolicy>(scene).ready);
  world.w().trigger_targets(engine::scene::SceneInstanceReady{}, scene);
  world.w().flush();
  EXPECT_TRUE(world.get<SpellScenePolicy>(scene).ready);
}

}  // namespace
}  // namespace brindlemar::client::vfx
