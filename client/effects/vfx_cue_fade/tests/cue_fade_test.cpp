// The fade of authored cue scenes in the visual effects app, with the review's marker inserted by the
// tests: which scenes are taken over, the curve, the shared copies, the disposals and the snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "client/effects/vfx/cue_components.hpp"
#include "client/effects/vfx/scene_ready.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "client/effects/vfx_cue_fade/fade.hpp"
#include "core/json.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/gltf.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::vfx::cue_fade {
namespace {

using engine::ecs::Entity;
using Store = engine::asset::Assets<engine::render::StandardMaterial>;

constexpr std::string_view kHit = "models/spells/photon_hit.glb#Scene0";

// The defaults make a cue that is adopted; a test changes the one field it is about.
struct Cue {
  std::string_view path = kHit;
  std::string role = "hit";
  std::optional<float> declared = 1.0f;
  // Without a duration the scene is its own clock; with one it is posed under a root that is.
  std::optional<float> motion;
};

// A visual effects world with loaders for images and glTF added, since the cues are read from
// model files. The helpers stage a cue, its clock and one frame.
struct Fades {
  testing::VfxWorld world;
  Fades() { world.app.add_plugins(engine::asset::ImageLoaderPlugin{}, engine::scene::GltfPlugin{}); }

  // A cue scene, loaded, instanced and with its materials treated; the marker is not inserted yet.
  struct Spawned {
    Entity scene, clock;
  };
  // Builds a cue the way the fade expects to find it and returns its scene and clock. Without
  // motion the scene carries its own Lifetime; with motion a second entity carries it and becomes
  // the scene's parent.
  Spawned spawn(const Cue& c) {
    auto& w = world.w();
    const auto handle = w.resource<engine::asset::AssetServer>().load<engine::scene::Scene>(c.path);
    VfxSceneOrigin origin{c.declared, c.role};
    const Entity scene = w.spawn(engine::scene::SceneRoot{handle}, SpellScenePolicy{"firebolt", 0, SpellFamily::Energy},
                                 origin, engine::scene::Transform{}, engine::scene::Visibility::Inherited);
    engine::ecs::observe(w, scene, spell_scene_ready);
    Entity clock = scene;
    if (c.motion) {
      clock = w.spawn(sim::Lifetime{*c.declared}, origin, engine::scene::Transform{}, engine::scene::Visibility::Inherited);
      w.insert(scene, LateCueMotion{"photon_hit", *c.motion});
      w.insert(scene, engine::ecs::ChildOf{clock});
    } else {
      w.insert(scene, sim::Lifetime{c.declared.value_or(1.0f)});
    }
    // The loop waits for the asset server and steps until the policy is applied. The steps pass no
    // time, and the bound of 400 turns a load that does not finish into a failed expectation
    // rather than a hang.
    for (int i = 0; i < 400 && !w.get<SpellScenePolicy>(scene)->applied; ++i) {
      w.resource<engine::asset::AssetServer>().wait_until_idle(std::chrono::milliseconds(200));
      world.step(0.0);
    }
    EXPECT_TRUE(w.get<SpellScenePolicy>(scene)->applied);
    EXPECT_GT(w.get<SpellScenePolicy>(scene)->meshes, 0u);
    return {scene, clock};
  }
  void review() { world.w().insert_resource(CueFadeReview{}); }
  // One frame whose fixed clock has nothing carried over.
  void frame() {
    // With no overstep the age is lifetime minus the seconds left.
    world.w().resource<engine::app::Time<engine::app::Fixed>>().overstep_ns = 0;
    world.step(0.0);
  }
  FadeLedger& ledger() { return world.w().resource<FadeLedger>(); }
  // Sets the clock's remaining seconds by hand, which places the cue at a chosen age.
  void left(Entity clock, float seconds) { world.w().get_mut<sim::Lifetime>(clock)->seconds = seconds; }
  Store& store() { return world.w().resource<Store>(); }
};

// The cases after the first change one thing about the plain hit cue, and the fade must adopt or
// refuse it accordingly. The posed cases show that motion and declared lifetime are compared
// exactly.
TEST(CueFadeAdoption, OnlyTheEightCueModelsWithAUsableClockInAReviewedMatch) {
  struct Case {
    const char* what;
    Cue cue;
    bool review = true;
    bool in_menu = false;
    bool adopted;
  };
  const Case cases[] = {
      {"a hit cue", {}, true, false, true},
      {"a posed cue of the same length", {.motion = 1.0f}, true, false, true},
      {"a posed cue of another length", {.motion = 1.0001f}, true, false, false},
      {"a support scene", {.role = "support"}, true, false, false},
      {"another model", {.path = "models/spells/fireball.glb#Scene0"}, true, false, false},
      {"a declared lifetime of 0", {.declared = 0.0f}, true, false, false},
      {"a declared lifetime of 0.5", {.declared = 0.5f}, true, false, true},
      {"no declared lifetime", {.declared = std::nullopt}, true, false, false},
      {"no review", {}, false, false, false},
  };
  for (const Case& c : cases) {
    Fades f;
    const auto cue = f.spawn(c.cue);
    // The last descendant stands for the scene's meshes; its handle must be the same afterwards
    // when the cue is refused.
    const auto before = f.world.get<engine::render::MeshMaterial3d<>>(
        f.world.w().descendants_depth_first(cue.scene).back()).handle;
    if (c.review) f.review();
    f.frame();
    f.frame();  // never adopted twice
    EXPECT_EQ(f.ledger().active.size(), c.adopted ? 1u : 0u) << c.what;
    if (!c.adopted) {
      EXPECT_EQ(f.world.get<engine::render::MeshMaterial3d<>>(f.world.w().descendants_depth_first(cue.scene).back()).handle,
                before)
          << c.what;
      continue;
    }
    const FadeInstance& i = f.ledger().active.at(cue.scene);
    EXPECT_EQ(i.clock_entity, cue.clock) << c.what;
    EXPECT_EQ(i.model_path, kHit);
    EXPECT_EQ(i.role, "hit");
  }
}

// The run condition also needs the InGame state, so the marker alone adopts nothing.
TEST(CueFadeAdoption, NothingInTheMenu) {
  Fades f;
  f.spawn({});
  f.review();
  f.world.w().resource<engine::app::NextState<AppState>>().set(AppState::Menu);
  f.frame();
  f.frame();
  EXPECT_TRUE(f.ledger().active.empty());
}

// Tests the curve by itself, then through the ledger and the copies.
TEST(CueFadeCurve, FullUntilTwoThirdsHalfAtFiveSixthsGoneAtTheEnd) {
  EXPECT_EQ(fade_multiplier(2.0f, 3.0f), 1.0f);
  EXPECT_NEAR(fade_multiplier(5.0f, 6.0f), 0.5f, 1e-5f);
  EXPECT_EQ(fade_multiplier(1.0f, 1.0f), 0.0f);
  EXPECT_EQ(fade_multiplier(0.1f, 0.0f), 0.0f);
  EXPECT_EQ(fade_multiplier(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0.0f);

  Fades f;
  const auto cue = f.spawn({.declared = 6.0f});
  f.review();
  struct Case {
    float left, multiplier;
  };
  // Of 6 seconds, 2 left is age 4, two thirds and still full; 1 left is age 5 and half; 0 left is
  // the end.
  for (const Case c : {Case{2.0f, 1.0f}, Case{1.0f, 0.5f}, Case{0.0f, 0.0f}}) {
    f.left(cue.clock, c.left);
    f.frame();
    const FadeInstance& i = f.ledger().active.at(cue.scene);
    EXPECT_NEAR(i.age, 6.0f - c.left, 1e-5f);
    EXPECT_NEAR(i.multiplier, c.multiplier, 1e-5f);
    for (const FadeMaterial& m : i.materials) {
      const auto& copy = *f.store().get(m.owned_handle);
      EXPECT_NEAR(copy.base_color.a, m.baseline_rgba.a * c.multiplier, 1e-5f);
      // Fading touches alpha alone; red and emissive must match the baseline.
      EXPECT_EQ(copy.base_color.r, m.baseline_rgba.r);
      EXPECT_EQ(copy.emissive.to_linear(), m.baseline_emissive);
    }
  }
  // A clock beyond its lifetime is reported once and leaves the fade where it was.
  f.left(cue.clock, 7.0f);
  f.frame();
  f.frame();
  // Two frames fail alike, but note keeps one text. The multiplier is still 0 from the last case.
  ASSERT_EQ(f.ledger().errors.size(), 1u);
  EXPECT_EQ(f.ledger().errors[0], "Invalid cue clock for " + cue.scene.to_string());
  EXPECT_EQ(f.ledger().active.at(cue.scene).multiplier, 0.0f);
}

// The model's own meshes may not share a material, so the test adds a twin that does.
TEST(CueFadeCopies, MeshesSharingAMaterialShareOneCopy) {
  Fades f;
  const auto cue = f.spawn({});
  auto& w = f.world.w();
  std::vector<Entity> meshes;
  for (Entity e : w.descendants_depth_first(cue.scene))
    if (w.has<engine::render::Mesh3d>(e)) meshes.push_back(e);
  const MaterialHandle shared = w.get<engine::render::MeshMaterial3d<>>(meshes[0])->handle;
  const Entity twin = w.spawn(engine::render::Mesh3d{}, engine::render::MeshMaterial3d<>{shared},
                              engine::ecs::ChildOf{meshes[0]});
  // adopt demands as many bound meshes as the policy counts, so without this the added twin would
  // keep the scene from being adopted.
  w.get_mut<SpellScenePolicy>(cue.scene)->meshes += 1;
  // Distinct sources; the twin adds none, as its material is that of the first mesh.
  std::set<engine::asset::AssetIndex> sources;
  for (Entity e : meshes) sources.insert(w.get<engine::render::MeshMaterial3d<>>(e)->handle.id().raw);
  f.review();
  f.frame();
  const FadeInstance& i = f.ledger().active.at(cue.scene);
  EXPECT_EQ(i.materials.size(), sources.size());
  EXPECT_EQ(w.get<engine::render::MeshMaterial3d<>>(twin)->handle, w.get<engine::render::MeshMaterial3d<>>(meshes[0])->handle);
  EXPECT_NE(w.get<engine::render::MeshMaterial3d<>>(twin)->handle, shared);
}

// Covers both ways out of the ledger: an instance whose clock disappears, and the rest when the
// match ends. A support scene stays outside throughout.
TEST(CueFadeDisposal, AGoneClockOrTheEndOfTheMatchFreesTheCopies) {
  Fades f;
  const auto gone = f.spawn({.motion = 1.0f});
  const auto kept = f.spawn({});
  const auto never = f.spawn({.role = "support"});
  f.review();
  f.frame();
  ASSERT_EQ(f.ledger().active.size(), 2u);
  // Copied before the disposal, because the ledger entry is gone afterwards and the handles are
  // needed to check the record and the store.
  const auto owned = owned_handles_for(f.world.w(), gone.scene);
  ASSERT_FALSE(owned.empty());
  EXPECT_EQ(owned_handles_for(f.world.w(), gone.clock).size(), owned.size());
  EXPECT_TRUE(owned_handles_for(f.world.w(), never.scene).empty());

  // Losing the clock is enough to expire the instance. It cannot be adopted again either, since
  // its scene has no Lifetime of its own and its parent is gone.
  f.world.w().despawn_single(gone.clock);
  f.frame();
  ASSERT_EQ(f.ledger().cleaned.size(), 1u);
  const core::json::Value& record = f.ledger().cleaned[0];
  EXPECT_EQ(core::json::write(record),
            core::json::write(core::json::Object{{"all_removed", true},
                                                 {"clock_entity", gone.clock.to_bits()},
                                                 {"entity", gone.scene.to_bits()},
                                                 {"owned_handles", [&] {
                                                    core::json::Array a;
                                                    for (const auto& h : owned) a.emplace_back(h.id().to_string());
                                                    return a;
                                                  }()},
                                                 {"reason", "scene-expired"}}));
  for (const auto& h : owned) EXPECT_FALSE(f.store().contains(h.id()));
  EXPECT_TRUE(owned_handles_for(f.world.w(), gone.scene).empty());
  EXPECT_TRUE(owned_handles_for(f.world.w(), gone.clock).empty());

  // Leaving the match runs clear_fades, which adds the second record behind the first.
  f.world.leave_match();
  EXPECT_TRUE(f.ledger().active.empty());
  ASSERT_EQ(f.ledger().cleaned.size(), 2u);
  EXPECT_EQ(*f.ledger().cleaned[1].find("reason")->as_string(), "state-exit");
  EXPECT_EQ(f.ledger().cleaned[1].find("entity")->as_u64(), kept.scene.to_bits());
}

// A row must name its keys in order and show null for a copy the store has lost.
TEST(CueFadeSnapshot, RowsListTheirKeysInByteOrderAndNullForMissingCopies) {
  Fades f;
  EXPECT_EQ(core::json::write(snapshot(f.world.w())), R"({"active":[],"cleaned":[],"errors":[]})");
  const auto cue = f.spawn({});
  f.review();
  f.frame();
  const FadeInstance& i = f.ledger().active.at(cue.scene);
  // The ledger still lists this handle while the store no longer knows it.
  f.store().remove(i.materials[0].owned_handle.id());
  const std::string text = core::json::write(snapshot(f.world.w()));
  std::size_t at = 0;
  // Each search starts at the last hit, so the keys must come in this order. The opening quote
  // keeps "entity" from matching inside clock_entity.
  for (std::string_view key : {"\"active\"", "\"age\"", "\"clock_entity\"", "\"entity\"", "\"fixed_overstep_seconds\"",
                               "\"lifetime\"", "\"materials\"", "\"actual_emissive\":null", "\"actual_rgba\":null",
                               "\"baseline_emissive\"", "\"baseline_rgba\"", "\"owned_handle\"", "\"source_actual_emissive\"",
                               "\"source_actual_rgba\"", "\"source_handle\"", "\"model_path\"", "\"multiplier\"",
                               "\"role\":\"hit\"", "\"cleaned\"", "\"errors\""}) {
    const std::size_t next = text.find(key, at);
    ASSERT_NE(next, std::string::npos) << key << " in " << text;
    at = next;
  }
  EXPECT_NE(text.find("\"owned_handle\":\"" + i.materials[0].owned_handle.id().to_string() + "\""), std::string::npos);
  // The next update meets the missing copy and logs it.
  f.frame();
  EXPECT_NE(core::json::write(snapshot(f.world.w())).find("\"errors\":[\"Owned cue material missing: "),
            std::string::npos);
}

// EXPECT_DEATH runs the call in a child process and matches its error output against the name.
TEST(CueFadeDeathTest, AMissingLedgerStopsTheProgram) {
  Fades f;
  f.world.w().remove_resource<FadeLedger>();
  EXPECT_DEATH(update_fades(f.world.w()), "FadeLedger");
}

}  // namespace
}  // namespace brindlemar::client::vfx::cue_fade
