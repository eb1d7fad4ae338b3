// The warm-up's sources: every procedural mesh and material pair, the beam's included, then every
// authored scene of every procedural look, then every effect of the effect library and its morph cue,
// under the warm-up's root.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/testing/fixtures.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "client/effects/vfx/warmup_sources.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::ecs::Entity;
using engine::render::AlphaMode;
using Vars = std::map<std::string, std::string, std::less<>>;

// Sums to 742. Looks fill indices 0 to 317, the particle table 318 to 737, the flashes 738 and
// 739, the beams 740 and 741; scenes follow from 742. The tests below index the sources by this
// layout, so a change in the order or size of a block must be made here and there.
constexpr std::size_t kProcedural = 318 + 420 + 2 + 2;  // looks, particle table, flashes, beams

// One empty node is enough, since the tests compare handles and not contents. Each call adds a new
// scene, so two blank scenes can be told apart.
SceneHandle blank_scene(testing::VfxWorld& world) {
  engine::scene::Scene scene;
  scene.nodes.push_back({});
  scene.roots = {0};
  return world.w().resource<engine::asset::Assets<engine::scene::Scene>>().add(std::move(scene));
}

// Sets up wizard slots with a shared model, a hit scene and a rune, then checks the returned list
// block by block: meshes and materials first, scenes last.
TEST(WarmupSources, EveryProceduralPairThenEveryScene) {
  testing::VfxWorld world;
  SpellLookup& lookup = world.lookup();
  const SceneHandle shared = blank_scene(world);
  const SceneHandle hit = blank_scene(world);
  auto& wizard = lookup.model_scenes[0];
  wizard[0] = shared;  // firebolt and fireball share one model scene
  wizard[1] = shared;
  lookup.hit_scenes[0][0] = TimedScene{hit, 0.5f};
  // A rune's slot shows no scene, whatever its content names.
  lookup.presentations[0][2] = SpellPresentation{SpellPresentation::Kind::Rune, 0};
  // This scene must not turn up in the result; if it did, the count below would be 746 instead of
  // 745.
  wizard[2] = blank_scene(world);

  const Entity parent = world.w().spawn(engine::scene::Transform{});
  const std::vector<Entity> sources = spawn_warmup_sources(world.w(), parent);
  // An assertion that stops the test, because the code below indexes the list up to its last
  // element.
  ASSERT_EQ(sources.size(), kProcedural + 3);
  for (Entity e : sources) EXPECT_EQ(world.w().parent_of(e), parent);

  const VfxAssets& a = world.assets();
  const auto mesh_of = [&](Entity e) { return world.get<engine::render::Mesh3d>(e).handle; };
  const auto material_of = [&](Entity e) { return world.get<engine::render::MeshMaterial3d<>>(e).handle; };
  EXPECT_EQ(mesh_of(sources[0]), a.bolt_core_mesh);
  EXPECT_EQ(material_of(sources[0]), a.looks[0].core);
  EXPECT_EQ(mesh_of(sources[2]), a.particle_sphere);
  EXPECT_EQ(material_of(sources[2]), a.looks[0].glow);
  EXPECT_EQ(mesh_of(sources[318 + 1]), a.glint_mesh);
  EXPECT_EQ(material_of(sources[318 + 1]), a.particle_materials[0][0]);
  // Collects material ids to count the distinct ones: 742 sources share 424 materials.
  std::set<engine::asset::AssetIndex> materials;
  for (std::size_t i = 0; i < kProcedural; ++i) {
    // Checked on the procedural pairs only; the scene sources after them are left out of this
    // loop.
    EXPECT_TRUE(world.w().has<engine::render::NotShadowCaster>(sources[i]));
    EXPECT_TRUE(world.w().has<engine::render::NotShadowReceiver>(sources[i]));
    materials.insert(material_of(sources[i]).id().raw);
  }
  EXPECT_EQ(materials.size(), 212u + 210u + 2u);  // untextured, the flashes and beams share theirs
  // Flashes in the order their modes first appear, then the beams in the same modes.
  const auto& store = world.w().resource<engine::asset::Assets<engine::render::StandardMaterial>>();
  const std::size_t flash = 318 + 420;
  // Index by index: additive flash, blended flash, additive beam, blended beam. So i < 2 picks the
  // mesh and the parity of i the blend mode.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh_of(sources[flash + i]), i < 2 ? a.flash_mesh : a.beam_mesh);
    EXPECT_EQ(store.get(material_of(sources[flash + i]))->alpha_mode, i % 2 == 0 ? AlphaMode::add() : AlphaMode::blend());
  }

  // Slot 0 gives its model and then its hit scene, slot 1 its model. The shared scene is listed
  // twice because each slot brings its own policy, named after its spell, as the loop checks.
  const std::vector<SceneHandle> expected = {shared, hit, shared};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Entity e = sources[kProcedural + i];
    EXPECT_EQ(world.get<engine::scene::SceneRoot>(e).scene, expected[i]) << i;
    const SpellScenePolicy& policy = world.get<SpellScenePolicy>(e);
    EXPECT_EQ(policy.name, i < 2 ? "firebolt" : "fireball");
    // No frame has run since the spawn, so the policy must still be waiting to be applied.
    EXPECT_FALSE(policy.applied);
    EXPECT_FALSE(policy.ready);
  }
}

TEST(WarmupSources, TheFlashSourcesWearTheSoftGlowOnlyWhenItIsOn) {
  // The switches are handed over when a world is built, so each value gets a world of its own.
  for (const bool soft : {false, true}) {
    testing::VfxWorld world(testing::small_content(), VfxSwitches{.soft_glow = soft});
    const Entity parent = world.w().spawn(engine::scene::Transform{});
    const auto sources = spawn_warmup_sources(world.w(), parent);
    const auto& store = world.w().resource<engine::asset::Assets<engine::render::StandardMaterial>>();
    // Covers indices 738 and 739, the two flashes, and stops short of the beams.
    for (std::size_t i = 318 + 420; i < 318 + 420 + 2; ++i) {
      const auto& texture = store.get(world.get<engine::render::MeshMaterial3d<>>(sources[i]).handle)->base_color_texture;
      if (soft)
        EXPECT_EQ(texture, *world.assets().soft_glow_image);
      else
        EXPECT_FALSE(texture);
    }
  }
}

// Fills the tables of an effect library with five distinct effects, two of which share a cue, and
// checks what appears under the parent.
TEST(WarmupSources, EveryLibraryEffectPlaysOnceAndEveryMorphCueStandsOnItsOwn) {
  testing::VfxWorld world;
  namespace nif = nif_effect;
  // Each call makes a new definition, so two effects without a cue are still different handles.
  const auto effect = [](nif_morph::CueHandle cue = nullptr) {
    auto def = std::make_shared<nif::EffectDef>();
    def->morph_cue = std::move(cue);
    return nif::EffectHandle(std::move(def));
  };
  const nif_morph::CueHandle ring = nif_morph::testing::cue_of({nif_morph::testing::band()});
  const nif::EffectHandle flight = effect(), impact = effect(ring), overlay = effect(ring), rune = effect(),
                          cast = effect();
  nif::NifEffects library;
  library.projectiles.push_back({"firebolt", std::nullopt, flight});
  library.deaths.push_back({"firebolt", flight});  // one effect in two tables warms once
  library.pierce_hits.push_back({"firebolt", impact});
  library.overlays.push_back({"overlay.json", overlay});
  library.rune_planes.push_back({278, sim::Team::Red, rune});
  library.cast = cast;
  world.w().insert_resource(std::move(library));
  // The cue store and the depth materials are put in place by hand here, before the sources are
  // spawned.
  world.w().init_resource<nif_morph::OwnedCues>();
  world.w().init_resource<engine::asset::Assets<engine::render::MorphDepthMaterial>>();

  const Entity parent = world.w().spawn(engine::scene::Transform{});
  const std::vector<Entity> sources = spawn_warmup_sources(world.w(), parent);
  EXPECT_EQ(sources.size(), kProcedural);  // the effects are not the caller's to track

  std::vector<nif::EffectHandle> played;
  // The effects are found by a query of the world, as the returned list does not contain them.
  for (Entity e : world.all<nif::NifEffectInstance>()) {
    EXPECT_EQ(world.w().parent_of(e), parent);
    const auto& instance = world.get<nif::NifEffectInstance>(e);
    EXPECT_TRUE(std::holds_alternative<nif::EffectAnchor::Fixed>(instance.anchor.place));
    played.push_back(instance.effect);
  }
  // Six entries in the library give five instances, since the flight effect stands in two of them.
  // The comparison also fixes their order: projectiles, pierce hits, overlays, rune planes, cast.
  EXPECT_EQ(played, (std::vector<nif::EffectHandle>{flight, impact, overlay, rune, cast}));

  const std::vector<Entity> cues = world.all<nif_morph::MorphInstance>();
  ASSERT_EQ(cues.size(), 1u);  // the two effects share their cue
  EXPECT_EQ(world.w().parent_of(cues[0]), parent);
  EXPECT_EQ(world.get<nif_morph::MorphInstance>(cues[0]).cue, ring);
}

// With both resources gone the function has to return an empty list instead of failing on the
// lookup.
TEST(WarmupSources, WithoutTheEffectResourcesThereIsNothingToWarm) {
  testing::VfxWorld world;
  world.w().remove_resource<VfxAssets>();
  world.w().remove_resource<SpellLookup>();
  EXPECT_TRUE(spawn_warmup_sources(world.w(), world.w().spawn(engine::scene::Transform{})).empty());
}

}  // namespace
}  // namespace brindlemar::client::vfx
