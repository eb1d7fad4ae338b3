// The pass candidate scenes get instead of the effect materials: the authored names every mesh must
// carry, the card components, the additive two-sided copies, and the refusals of a broken candidate.
#include "client/dev/effects/vfx_candidates/candidate_materials.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/effects/vfx/tests/vfx_world.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::ecs::Entity;
using engine::render::Color;
using engine::render::StandardMaterial;
using Store = engine::asset::Assets<StandardMaterial>;

// These overloads let the templated scene() below stay generic: the type of the marker it captures
// picks the pass, so a further kind of candidate needs an overload here.
void apply_candidate(const SunfiresCandidateScene& m, const OverridePass& pass) { apply_sunfires_candidate(m, pass); }
void apply_candidate(const FirestreakCandidateScene& m, const OverridePass& pass) { apply_firestreak_candidate(m, pass); }

// One authored mesh as a test lists it. An empty node name leaves the Name component off
// altogether, which is how the unnamed mesh of the death cases is made.
struct Mesh {
  std::string node;  // the authored name on the node above the mesh; empty for none
  bool textured = true;
};

// A ready scene shows art in place of its slot's, and the run's hook dresses it with the pass its
// candidate marker asks for.
struct CandidateWorld {
  // The function sits behind a shared pointer because the hook is installed while the world is
  // being built, before scene() knows the marker. Hook and member hold the same function, so
  // filling it later reaches the hook. It must stay declared before world, whose initialiser
  // copies it, and scene() must run before the first step that dresses a scene, since calling an
  // empty std::function throws.
  std::shared_ptr<std::function<void(const OverridePass&)>> dress =
      std::make_shared<std::function<void(const OverridePass&)>>();
  testing::VfxWorld world{testing::small_content(), [dress = dress](engine::app::App& app) {
                            app.insert_resource(VfxDeveloperHooks{
                                .dress = [dress](const OverrideScene&, const OverridePass& pass) { (*dress)(pass); }});
                          }};

  Store& store() { return world.w().resource<Store>(); }

  // The base colour is neither white nor opaque and the emissive is not black, so the tests can
  // tell a kept value from a replaced one: Sunfires must keep 0.9, 0.7, 0.3, 0.8, while Firestreak
  // must overwrite both colours.
  MaterialHandle authored(bool textured) {
    StandardMaterial m;
    m.base_color = Color::linear_rgba(0.9f, 0.7f, 0.3f, 0.8f);
    m.emissive = Color::linear_rgba(3, 2, 1, 1);
    if (textured)
      m.base_color_texture = world.w().resource<engine::asset::Assets<engine::render::Image>>().add(
          engine::render::Image::solid(2, 2, 255, 255, 255, 255, engine::render::TextureFormat::Rgba8UnormSrgb));
    return store().add(std::move(m));
  }

  // A ready projectile model scene with one named node, and a mesh under it, per entry.
  template <typename Marker>
  Entity scene(const Marker& marker, const std::vector<Mesh>& meshes) {
    // The marker goes on the root beside the scene policy and the OverrideScene. The placeholder
    // entity is enough here, as the dress hook of this world ignores its OverrideScene argument.
    const Entity root = world.w().spawn(SpellScenePolicy{"candidate", 0, SpellFamily::Energy, false, true}, marker,
                                        OverrideScene{0, Entity::PLACEHOLDER});
    *dress = [marker](const OverridePass& pass) { apply_candidate(marker, pass); };
    // Each entry becomes root, then node, then mesh. The authored name is on the node and not on
    // the mesh, so the pass has to look at the mesh's parent to find it.
    for (const Mesh& m : meshes) {
      const Entity node = world.w().spawn(engine::ecs::ChildOf{root});
      if (!m.node.empty()) world.w().insert(node, engine::ecs::Name{m.node});
      world.w().spawn(engine::render::Mesh3d{}, engine::render::MeshMaterial3d<>{authored(m.textured)},
                      engine::ecs::ChildOf{node});
    }
    return root;
  }

  // Walks depth first, so the meshes come back in the order scene() was given them; the Sunfires
  // test relies on this when it pairs them with its roles by index.
  std::vector<Entity> meshes(Entity root) {
    std::vector<Entity> out;
    for (Entity e : world.w().descendants_depth_first(root))
      if (world.w().has<engine::render::Mesh3d>(e)) out.push_back(e);
    return out;
  }
  // Goes through the handle the mesh holds now, so after a step it reads the material the pass
  // left on the mesh, not necessarily the one authored() made.
  const StandardMaterial& material(Entity mesh) {
    return *store().get(world.get<engine::render::MeshMaterial3d<>>(mesh).handle);
  }
  bool shadowless(Entity mesh) {
    return world.w().has<engine::render::NotShadowCaster>(mesh) && world.w().has<engine::render::NotShadowReceiver>(mesh);
  }
};

SunfiresCandidateScene sunfires() {
  SunfiresCandidateScene s;
  s.candidate.id = "sunfires-fidelity-01";
  s.candidate.billboards = {"FX_Billboard_Sunfires_Disc", "FX_Billboard_Sunfires_Glow_A",
                            "FX_Billboard_Sunfires_Glow_B"};
  return s;
}

// The gain here is the number the pass draws with. Nothing turns a 0 into 1 on this path, which is
// what lets the death test hand the pass a 0.
FirestreakCandidateScene firestreak(Entity projectile, std::uint8_t gain) {
  FirestreakCandidateScene s;
  s.candidate.id = "firestreak-fidelity-02";
  s.candidate.card = "FX_Firestreak_Card_02";
  s.projectile = projectile;
  s.gain = gain;
  return s;
}

TEST(CandidateMaterials, SunfiresBillboardsAreMarkedAndDrawnAdditiveOnBothSides) {
  CandidateWorld c;
  // The meshes are listed in another order than the candidate's billboards (Disc, Glow_A, Glow_B),
  // so a role taken from the position instead of the node's name would fail.
  const Entity root = c.scene(sunfires(), {{"FX_Billboard_Sunfires_Glow_B"}, {"FX_Billboard_Sunfires_Disc"},
                                           {"FX_Billboard_Sunfires_Glow_A"}});
  c.world.step(0.016);
  const auto meshes = c.meshes(root);
  ASSERT_EQ(meshes.size(), 3u);
  const std::vector<std::string> roles = {"FX_Billboard_Sunfires_Glow_B", "FX_Billboard_Sunfires_Disc",
                                          "FX_Billboard_Sunfires_Glow_A"};
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    EXPECT_EQ(c.world.get<SunfiresBillboard>(meshes[i]).role, roles[i]);
    const StandardMaterial& m = c.material(meshes[i]);
    EXPECT_EQ(m.alpha_mode, engine::render::AlphaMode::add());
    EXPECT_TRUE(m.unlit);
    EXPECT_TRUE(m.double_sided);
    // No cull mode means neither face is dropped; together with double_sided this keeps the card
    // visible from behind.
    EXPECT_FALSE(m.cull_mode);
    EXPECT_EQ(m.reflectance, 0.0f);
    EXPECT_EQ(m.base_color, Color::linear_rgba(0.9f, 0.7f, 0.3f, 0.8f));  // colours and textures kept
    EXPECT_TRUE(m.base_color_texture);
    EXPECT_TRUE(c.shadowless(meshes[i]));
  }
  // The pass also reports back on the scene's policy: that it ran, and how many meshes it dressed.
  EXPECT_TRUE(c.world.get<SpellScenePolicy>(root).applied);
  EXPECT_EQ(c.world.get<SpellScenePolicy>(root).meshes, 3u);
}

TEST(CandidateMaterials, TheFirestreakCardFliesWithItsProjectileLitByTheGain) {
  // Each gain gets a world of its own, so a material or marker from the first round cannot satisfy
  // the checks of the second.
  for (const std::uint8_t gain : {std::uint8_t{1}, std::uint8_t{2}}) {
    CandidateWorld c;
    const Entity projectile = c.world.w().spawn_empty();
    const Entity root = c.scene(firestreak(projectile, gain), {{"FX_Firestreak_Card_02"}});
    c.world.step(0.016);
    const Entity card = c.meshes(root).at(0);
    const FirestreakCard& marked = c.world.get<FirestreakCard>(card);
    EXPECT_EQ(marked.role, "FX_Firestreak_Card_02");
    EXPECT_EQ(marked.projectile, projectile);
    const StandardMaterial& m = c.material(card);
    // The gain replaces the authored colour instead of scaling it: with gain 2 the base colour is
    // 2, 2, 2 and alpha stays 1, where scaling would have given 1.8, 1.4, 0.6.
    const float g = gain;
    EXPECT_EQ(m.base_color, Color::linear_rgba(g, g, g, 1));
    EXPECT_EQ(m.emissive, Color::linear_rgba(0, 0, 0, 1));
    EXPECT_FALSE(m.fog_enabled);
    EXPECT_EQ(m.alpha_mode, engine::render::AlphaMode::add());
    EXPECT_TRUE(m.base_color_texture);
    EXPECT_TRUE(c.shadowless(card));
  }
}

TEST(CandidateMaterialsDeathTest, ABrokenCandidateStopsTheProgram) {
  struct Case {
    const char* name;
    std::vector<Mesh> meshes;
    const char* message;
  };
  // Each case breaks one rule and keeps the others. The first has all three names and a fourth,
  // unnamed mesh; the second has three meshes, so the count is right and only the repeated name
  // can be refused; the third has two good, distinct names and is one short.
  const std::vector<Case> sunfires_cases = {
      {"a mesh without a billboard name",
       {{"FX_Billboard_Sunfires_Disc"}, {"FX_Billboard_Sunfires_Glow_A"}, {"FX_Billboard_Sunfires_Glow_B"}, {""}},
       "candidate mesh must have one of the three authored billboard names"},
      {"a name twice",
       {{"FX_Billboard_Sunfires_Disc"}, {"FX_Billboard_Sunfires_Disc"}, {"FX_Billboard_Sunfires_Glow_B"}},
       "candidate billboard names must be unique"},
      {"one missing", {{"FX_Billboard_Sunfires_Disc"}, {"FX_Billboard_Sunfires_Glow_A"}},
       "candidate requires all three authored billboard meshes"},
  };
  // The world is built inside the death statement, so it lives and dies in the child process and
  // the test goes on to the next case. The message is matched as a pattern within the child's
  // error output.
  for (const Case& k : sunfires_cases)
    EXPECT_DEATH(
        {
          CandidateWorld c;
          c.scene(sunfires(), k.meshes);
          c.world.step(0.016);
        },
        k.message)
        << k.name;

  struct FireCase {
    const char* name;
    std::vector<Mesh> meshes;
    std::uint8_t gain;
    const char* message;
  };
  // The texture and gain cases carry one card under the right name, so they get past the name and
  // count checks and reach the refusal they are meant for.
  const std::vector<FireCase> fire_cases = {
      {"a card under another name", {{"FX_Firestreak_Card_01"}}, 1,
       "Firestreak mesh must have the exact authored card name"},
      {"two cards", {{"FX_Firestreak_Card_02"}, {"FX_Firestreak_Card_02"}}, 1, "Firestreak requires a single card"},
      {"no card", {}, 1, "Firestreak requires its sole authored card"},
      {"no texture", {{"FX_Firestreak_Card_02", false}}, 1, "Firestreak requires its embedded texture"},
      {"gain 0", {{"FX_Firestreak_Card_02"}}, 0, "validated Firestreak gain"},
  };
  // A placeholder projectile will do, since the expected refusals concern the card, its texture or
  // the gain.
  for (const FireCase& k : fire_cases)
    EXPECT_DEATH(
        {
          CandidateWorld c;
          c.scene(firestreak(Entity::PLACEHOLDER, k.gain), k.meshes);
          c.world.step(0.016);
        },
        k.message)
        << k.name;
}

}  // namespace
}  // namespace brindlemar::client::vfx
