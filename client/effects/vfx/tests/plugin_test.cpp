// The plugin's registrations: the random source from its seed, the resources kept when present, and
// the places of the spawners and the light pool in their schedules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <chrono>

#include "client/effects/vfx/light_pool.hpp"
#include "client/effects/vfx/scene_ready.hpp"
#include "client/effects/vfx/wall_visual.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/gltf.hpp"
#include "client/effects/vfx/rng.hpp"
#include "client/effects/vfx/scene_materials.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::ecs::Entity;

// Builds the plugin into an app and reads the schedules back: position() gives a system's place in
// the run order, and line_of() picks its line from the printed schedule. The order tests compare
// these places and run no frame of their own. The last two tests do run things: the queued wall
// command and the observers for loaded scenes. Names are matched as substrings and the first hit
// counts; a name not found is recorded as a failure and ranks after the last system.
std::ptrdiff_t position(const std::vector<std::string>& order, std::string_view name) {
  const auto it = std::find_if(order.begin(), order.end(), [&](const std::string& s) {
    return s.find(name) != std::string::npos;
  });
  EXPECT_NE(it, order.end()) << "no system " << name;
  return it - order.begin();
}

TEST(VfxPluginBuild, TheRandomSourceStartsFromItsSeedWhateverCameBefore) {
  engine::app::App app;
  // Both resources are put in before the plugin to show the difference: the plugin replaces the
  // random source with its own seed but keeps the admission budget of 77.
  app.insert_resource(VfxRng{12345});
  app.insert_resource(ParticleAdmission{77});
  app.add_plugins(VfxPlugin{});
  EXPECT_EQ(app.world().resource<VfxRng>().state, 1867160637u);
  EXPECT_EQ(app.world().resource<ParticleAdmission>().budget, 77u);  // kept
  EXPECT_TRUE(app.world().contains_resource<SpellMaterialCache>());
  EXPECT_TRUE(app.world().contains_resource<FadeMaterials>());
  EXPECT_TRUE(app.world().contains_resource<LightPoolSeen>());
}

TEST(VfxPluginBuild, SpawnersFollowTheAdmissionAndThePoolStandsBeforeVisibility) {
  testing::VfxWorld world;
  const auto update = world.app.schedule(engine::app::Update).order();
  for (std::string_view spawner : {"spawn_cast_vfx", "spawn_impact_vfx"})
    EXPECT_LT(position(update, "reset_particle_admission"), position(update, spawner)) << spawner;
  const auto post = world.app.schedule(engine::app::PostUpdate).order();
  // Both the light pool and the cards must run after the propagation; placed earlier they would
  // work with the places of the frame before.
  EXPECT_LT(position(post, "propagate_transforms"), position(post, "assign_light_pool"));
  // Visibility propagation comes before the visibility check.
  EXPECT_LT(position(post, "assign_light_pool"), position(post, "propagate_visibility"));
  // The cards face the camera from where propagation put them.
  EXPECT_LT(position(post, "propagate_transforms"), position(post, "face_soft_glows"));
}

std::string line_of(const std::string& described, std::string_view system) {
  const std::size_t at = described.find(system);
  EXPECT_NE(at, std::string::npos) << system;
  // EXPECT does not end the function, so the missing case needs its own way out. Without it the
  // search below would return the last line of the text as if it were the system's.
  if (at == std::string::npos) return {};
  // On the first line there is no newline to find; npos + 1 wraps round to 0, which is just the
  // start of the text.
  const std::size_t start = described.rfind('\n', at) + 1;
  // On the last line the length comes out huge, and substr cuts it at the end of the text.
  return described.substr(start, described.find('\n', at) - start);
}

TEST(VfxPluginBuild, TheCuesFadesAndTheirConditionsTakeTheirPlaces) {
  testing::VfxWorld world;
  const auto update = world.app.schedule(engine::app::Update).order();
  // The spawners stand ahead of the animation, so cues are made before the step that moves them.
  for (std::string_view spawner : {"spawn_bounce_models", "spawn_death_models"})
    EXPECT_LT(position(update, spawner), position(update, "animate_late_cues")) << spawner;
  EXPECT_LT(position(update, "apply_spell_scene_materials"), position(update, "update_fades"));
  const std::string described = world.app.schedule(engine::app::Update).describe();
  // A run condition is printed after " if " on the line of its system. The systems in the loop
  // below must have none, so that text must be absent from their lines.
  EXPECT_NE(line_of(described, "update_fades").find(" if brindlemar::client::vfx::cue_fade::review_in_game"),
            std::string::npos)
      << described;
  for (std::string_view free : {"spawn_bounce_models", "spawn_death_models", "spawn_team_death_cues",
                                "animate_late_cues", "apply_spell_scene_materials"})
    EXPECT_EQ(line_of(described, free).find(" if "), std::string::npos) << free;
  EXPECT_NE(world.app.schedule(engine::app::OnExit(AppState::InGame)).describe().find("clear_fades"), std::string::npos);
  // The state still equals that of a new VfxRng, so the setup of the world leaves the random
  // source at its start.
  EXPECT_EQ(world.w().resource<VfxRng>().state, VfxRng{}.state);
}

TEST(WallVisualCommand, DressesALiveWallOnly) {
  for (const bool despawned : {false, true}) {
    testing::VfxWorld world;
    auto& w = world.w();
    const Entity wall = w.spawn(engine::scene::Transform{});
    // One empty node is the smallest scene that can stand in for a wall model without loading a
    // file.
    engine::scene::Scene blank;
    blank.nodes.push_back({});
    blank.roots = {0};
    const SceneHandle scene = w.resource<engine::asset::Assets<engine::scene::Scene>>().add(std::move(blank));
    engine::ecs::Commands commands(w, w.commands());
    // This queues the work and changes nothing until the flush. The despawn in between plays a
    // wall that is gone before its command is applied, which must leave neither a WallVisual nor a
    // scene behind.
    queue_wall_visual(commands, wall, scene, 0);
    if (despawned) w.despawn(wall);
    w.flush();
    EXPECT_EQ(world.all<WallVisual>().size(), despawned ? 0u : 1u);
    const auto scenes = world.all<SpellScenePolicy>();
    ASSERT_EQ(scenes.size(), despawned ? 0u : 1u);
    // Nothing was made in this case, and scenes[0] below would read past the end of an empty list.
    if (despawned) continue;
    EXPECT_EQ(w.parent_of(scenes[0]), wall);
    EXPECT_EQ(world.get<SpellScenePolicy>(scenes[0]).name, "firebolt");
    EXPECT_EQ(world.get<engine::scene::SceneRoot>(scenes[0]).scene, scene);
  }
}

TEST(SceneReadyObservers, OnlyAProtectionAuraLosesItsShadowsAndAPolicyIsMarkedReady) {
  struct Case {
    const char* what;
    std::optional<sim::StatusEffect> effect;
    bool shadows;
  };
  // zero_of gives an effect of the kind with an empty payload, since the kind is what these cases
  // differ in.
  for (const Case& c : {Case{"resistance", sim::StatusEffect::zero_of(sim::StatusEffectKind::Resistance), false},
                        Case{"shield", sim::StatusEffect::zero_of(sim::StatusEffectKind::Shield), true},
                        Case{"plain", std::nullopt, true}}) {
    testing::VfxWorld world;
    // The test loads a real model file, so it adds the image and glTF loaders itself.
    world.app.add_plugins(engine::asset::ImageLoaderPlugin{}, engine::scene::GltfPlugin{});
    auto& w = world.w();
    const auto handle =
        w.resource<engine::asset::AssetServer>().load<engine::scene::Scene>("models/spells/resist_heat.glb#Scene0");
    const Entity scene = w.spawn(engine::scene::SceneRoot{handle}, SupportVisual{c.effect}, engine::scene::Transform{},
                                 engine::scene::Visibility::Inherited);
    const Entity policy = w.spawn(SpellScenePolicy{}, engine::scene::SceneRoot{handle}, engine::scene::Transform{},
                                  engine::scene::Visibility::Inherited);
    // The observers are attached before the first step, so the ready event cannot pass before
    // anyone listens.
    engine::ecs::observe(w, scene, disable_protection_shadows);
    engine::ecs::observe(w, policy, spell_scene_ready);
    // Losing the policy before the scene is ready leaves nothing to mark.
    const Entity lost = w.spawn(engine::scene::SceneRoot{handle}, engine::scene::Transform{});
    engine::ecs::observe(w, lost, spell_scene_ready);
    std::vector<Entity> meshes;
    // Loading runs in the background. Each round waits up to 200 ms for the server and then steps
    // the world without moving the clock; 400 rounds bound the wait at about 80 seconds.
    for (int i = 0; i < 400 && meshes.empty(); ++i) {
      w.resource<engine::asset::AssetServer>().wait_until_idle(std::chrono::milliseconds(200));
      world.step(0.0);
      // The meshes of a glTF scene lie below its nodes, so the search covers all descendants and
      // not just the children.
      for (Entity e : w.descendants_depth_first(scene))
        if (w.has<engine::render::Mesh3d>(e)) meshes.push_back(e);
    }
    // With no meshes the loop below would check nothing and pass.
    ASSERT_FALSE(meshes.empty()) << c.what;
    for (Entity m : meshes) EXPECT_EQ(!w.has<engine::render::NotShadowCaster>(m), c.shadows) << c.what;
    EXPECT_TRUE(world.get<SpellScenePolicy>(policy).ready);
    // The observer must not add a policy to an entity that has none.
    EXPECT_FALSE(w.has<SpellScenePolicy>(lost));
  }
}

}  // namespace
}  // namespace brindlemar::client::vfx
