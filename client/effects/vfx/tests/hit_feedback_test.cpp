// The avatars' hit flash and ghost look, frame by frame at 60 Hz.
#include "client/effects/vfx/hit_feedback.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using render::Color;
using render::StandardMaterial;
using test_support::FlowApp;
using MaterialHandle = asset::Handle<StandardMaterial>;
using Slot = render::MeshMaterial3d<StandardMaterial>;

// Ordered comparisons with NaN are false, so a NaN health is expected to count neither as a drop
// nor as death.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
const Color kBase = Color::srgb(0.2f, 0.4f, 0.6f);

// Runs the feedback system in an app and builds avatars for it. A test changes health or
// components, calls app.frame() so that the system reacts, and then reads the visual, the mesh
// slots and the materials.
struct Avatars {
  FlowApp app;  // 60 frames a second
  Avatars() { app.app().add_systems(app::Update, vfx::avatar_hit_feedback); }
  ecs::World& w() { return app.w(); }
  asset::Assets<StandardMaterial>& store() { return *w().resource_mut<asset::Assets<StandardMaterial>>(); }
  MaterialHandle material(Color c) {
    StandardMaterial m;
    m.base_color = c;
    return store().add(m);
  }

  // A player whose model is a bare root with the given meshes beneath it, the last one a level
  // deeper.
  struct Made {
    ecs::Entity player;
    ecs::Entity model;
    std::vector<ecs::Entity> meshes;
  };
  // body is the material the flash writes to and is independent of the meshes' materials, which
  // the ghost look swaps. no_shadow may be shorter than materials; meshes past its end get no
  // marker.
  Made avatar(float health, std::optional<MaterialHandle> body, const std::vector<MaterialHandle>& materials,
              const std::vector<bool>& no_shadow = {}) {
    Made m;
    m.model = w().spawn(scene::Transform{});
    ecs::Entity parent = m.model;
    for (std::size_t i = 0; i < materials.size(); ++i) {
      const ecs::Entity mesh = w().spawn(Slot{materials[i]}, ecs::ChildOf{parent});
      if (i < no_shadow.size() && no_shadow[i]) w().insert(mesh, render::NotShadowCaster{});
      m.meshes.push_back(mesh);
      // The second to last mesh becomes the parent of the last. With three materials that is mesh
      // 1; with two, mesh 0; with one the condition never holds and the mesh stays under the root.
      // Adding 2 to i avoids the unsigned wrap of size() - 2.
      if (i + 2 == materials.size()) parent = mesh;
    }
    // The visual starts with the same health as the component, so the first frame sees no drop and
    // starts no flash.
    m.player = w().spawn(sim::Health{health, 100.0f},
                         AvatarVisual{m.model, body, health, 0.0f, kBase, false});
    return m;
  }
  // Changes only the component; the visual keeps the earlier health until the next frame, which is
  // how the system can see a drop.
  void set_health(const Made& m, float h) { w().get_mut<sim::Health>(m.player)->current = h; }
  const AvatarVisual& visual(const Made& m) { return *w().get<AvatarVisual>(m.player); }
  MaterialHandle slot(ecs::Entity mesh) { return w().get<Slot>(mesh)->handle; }
  // The material must still be in the store, because the result of the lookup is dereferenced.
  const StandardMaterial& of(const MaterialHandle& h) { return *store().get(h); }
};

TEST(AvatarHitFeedback, AnyDropFlashesARiseNever) {
  struct Case {
    float from, to;
    bool flashes;
  };
  // The two cases near 1.0 bracket the tolerance: a fall of about 2.4e-7 counts as a hit, one of
  // about 6e-8 is taken as rounding.
  const Case cases[] = {
      {100.0f, 99.99f, true},
      {100.0f, 100.0f, false},
      {50.0f, 60.0f, false},
      {1.0f, 0.99999976f, true},   // two epsilons down
      {1.0f, 0.99999994f, false},  // half an epsilon down
      {100.0f, kNaN, false},
  };
  for (const Case& c : cases) {
    Avatars a;
    const auto made = a.avatar(c.from, std::nullopt, {});
    a.app.frame();
    a.set_health(made, c.to);
    a.app.frame();
    EXPECT_EQ(a.visual(made).hit_timer > 0.0f, c.flashes) << c.from << " to " << c.to;
  }
}

TEST(AvatarHitFeedback, TheFlashStartsAFrameInAndIsOverAfterElevenFrames) {
  Avatars a;
  const MaterialHandle body = a.material(kBase);
  const auto made = a.avatar(100.0f, body, {});
  a.app.frame();
  a.set_health(made, 80.0f);
  a.app.frame();
  // The frame that notices the drop already takes its 1/60 s off the 0.18 s timer, so the first
  // visible strength is 0.1633 / 0.18 = 0.907. Red then goes from 0.2 toward white, to 0.2 + 0.8 *
  // 0.907 = 0.926, and the emissive reaches 1.815.
  const float f = (0.18f - 0.016666668f) / 0.18f;
  EXPECT_NEAR(f, 0.907f, 1e-3f);
  const StandardMaterial& lit = a.of(body);
  EXPECT_EQ(lit.base_color.space, Color::Space::Srgba);
  EXPECT_NEAR(lit.base_color.r, 0.2f + 0.8f * f, 1e-5f);
  EXPECT_NEAR(lit.base_color.g, 0.4f + 0.6f * f, 1e-5f);
  EXPECT_NEAR(lit.base_color.b, 0.6f + 0.4f * f, 1e-5f);
  EXPECT_EQ(lit.base_color.a, 1.0f);
  EXPECT_NEAR(lit.emissive.r, 2.0f * f, 1e-5f);
  EXPECT_NEAR(lit.emissive.a, 2.0f * f, 1e-5f);
  // These nine frames and the one above make ten, or 0.1667 s, which leaves 0.0133 s on the timer.
  // The eleventh uses that up, and the timer must end at exactly zero with the base color
  // restored.
  a.app.frame(9);
  EXPECT_GT(a.of(body).emissive.r, 0.0f) << "ten frames";
  a.app.frame();
  EXPECT_EQ(a.visual(made).hit_timer, 0.0f) << "eleven frames";
  EXPECT_EQ(a.of(body).base_color, kBase);
  EXPECT_EQ(a.of(body).emissive, Color::linear_rgba(0, 0, 0, 0));
}

TEST(AvatarHitFeedback, DeadOrRespawningAvatarsWearTheGhostLook) {
  struct Case {
    const char* what;
    float health;
    bool respawning;
    bool ghosted;
  };
  // Either sign is enough for the ghost look: health at or below zero, or the Respawning component
  // even at full health.
  const Case cases[] = {
      {"zero health", 0.0f, false, true},
      {"below zero", -5.0f, false, true},
      {"respawning", 100.0f, true, true},
      {"NaN health", kNaN, false, false},
      {"alive", 40.0f, false, false},
  };
  for (const Case& c : cases) {
    Avatars a;
    const MaterialHandle skin = a.material(Color::srgb(0.8f, 0.6f, 0.5f));
    const auto made = a.avatar(100.0f, std::nullopt, {skin, skin});
    a.app.frame();
    a.set_health(made, c.health);
    if (c.respawning) a.w().insert(made.player, sim::Respawning{3.0f});
    a.app.frame();
    EXPECT_EQ(a.visual(made).ghosted, c.ghosted) << c.what;
    for (ecs::Entity mesh : made.meshes) {
      // Comparing with c.ghosted checks both directions: a ghost must have a swapped material, a
      // GhostOf and no shadow, and a living avatar must have none of the three.
      EXPECT_EQ(a.slot(mesh) != skin, c.ghosted) << c.what;
      EXPECT_EQ(a.w().has<vfx::GhostOf>(mesh), c.ghosted) << c.what;
      EXPECT_EQ(a.w().has<render::NotShadowCaster>(mesh), c.ghosted) << c.what;
    }
  }
}

TEST(AvatarHitFeedback, TwoDeathsMakeOneGhostCopyPerMaterial) {
  Avatars a;
  const MaterialHandle skin = a.material(Color::srgb(0.8f, 0.6f, 0.5f));
  const MaterialHandle cloth = a.material(Color::srgb(0.1f, 0.2f, 0.7f));
  const auto made = a.avatar(100.0f, std::nullopt, {skin, skin, cloth});
  a.app.frame();
  // Three meshes share two materials, so the store may grow by two and not by three.
  const std::size_t before = a.store().len();

  a.set_health(made, 0.0f);
  a.app.frame();
  EXPECT_EQ(a.store().len(), before + 2);
  const MaterialHandle skin_ghost = a.slot(made.meshes[0]);
  const MaterialHandle cloth_ghost = a.slot(made.meshes[2]);
  EXPECT_EQ(a.slot(made.meshes[1]), skin_ghost);
  EXPECT_NE(skin_ghost, cloth_ghost);

  // Revival puts the original handles back and removes GhostOf, but the copies stay in the store,
  // which is what lets the next death reuse them.
  a.set_health(made, 100.0f);
  a.app.frame();
  EXPECT_FALSE(a.visual(made).ghosted);
  EXPECT_EQ(a.slot(made.meshes[0]), skin);
  EXPECT_EQ(a.slot(made.meshes[1]), skin);
  EXPECT_EQ(a.slot(made.meshes[2]), cloth);
  for (ecs::Entity mesh : made.meshes) EXPECT_FALSE(a.w().has<vfx::GhostOf>(mesh));

  // The second death comes through Respawning at full health, so both ways of becoming a ghost
  // must find the same copies.
  a.w().insert(made.player, sim::Respawning{3.0f});
  a.app.frame();
  EXPECT_EQ(a.store().len(), before + 2) << "the second death reuses the copies";
  EXPECT_EQ(a.slot(made.meshes[0]), skin_ghost);
  EXPECT_EQ(a.slot(made.meshes[2]), cloth_ghost);
}

TEST(AvatarHitFeedback, TheNoShadowMarkerEndsAsItWas) {
  Avatars a;
  const MaterialHandle skin = a.material(Color::srgb(0.8f, 0.6f, 0.5f));
  // Mesh 0 has the marker before death and mesh 1 does not. kept_no_shadow remembers the
  // difference, so that revival takes away only a marker the ghost look added.
  const auto made = a.avatar(100.0f, std::nullopt, {skin, skin}, {true, false});
  a.app.frame();
  a.set_health(made, 0.0f);
  a.app.frame();
  EXPECT_TRUE(a.w().has<render::NotShadowCaster>(made.meshes[0]));
  EXPECT_TRUE(a.w().has<render::NotShadowCaster>(made.meshes[1]));
  EXPECT_TRUE(a.w().get<vfx::GhostOf>(made.meshes[0])->kept_no_shadow);
  EXPECT_FALSE(a.w().get<vfx::GhostOf>(made.meshes[1])->kept_no_shadow);
  a.set_health(made, 100.0f);
  a.app.frame();
  EXPECT_TRUE(a.w().has<render::NotShadowCaster>(made.meshes[0])) << "had it before";
  EXPECT_FALSE(a.w().has<render::NotShadowCaster>(made.meshes[1])) << "did not";
}

TEST(AvatarHitFeedback, WithoutABodyMaterialGhostedButNeverFlashed) {
  Avatars a;
  const MaterialHandle skin = a.material(Color::srgb(0.8f, 0.6f, 0.5f));
  const auto made = a.avatar(100.0f, std::nullopt, {skin});
  a.app.frame();
  a.set_health(made, 50.0f);
  a.app.frame();
  // The timer runs even without a body material; there is just nothing for the flash to write to,
  // so the mesh's own skin must stay as it was.
  EXPECT_GT(a.visual(made).hit_timer, 0.0f);
  EXPECT_EQ(a.of(skin).base_color, Color::srgb(0.8f, 0.6f, 0.5f));
  EXPECT_EQ(a.of(skin).emissive, StandardMaterial{}.emissive);
  a.set_health(made, 0.0f);
  a.app.frame();
  EXPECT_TRUE(a.visual(made).ghosted);
  a.set_health(made, 100.0f);
  a.app.frame();
  EXPECT_EQ(a.slot(made.meshes[0]), skin);
  EXPECT_EQ(a.of(skin).base_color, Color::srgb(0.8f, 0.6f, 0.5f));
}

TEST(AvatarHitFeedback, MissingMaterialsAreLeftAlone) {
  Avatars a;
  const MaterialHandle body = a.material(kBase);
  const MaterialHandle gone = a.material(Color::white());
  const auto made = a.avatar(100.0f, body, {gone});
  a.app.frame();
  // The removed materials are still named by the visual and the mesh slot. The fall from 100 to 0
  // then asks for a flash and a ghost in one frame, so both must cope with a failed lookup.
  a.store().remove(body.id());
  a.store().remove(gone.id());
  a.set_health(made, 0.0f);
  a.app.frame();
  EXPECT_TRUE(a.visual(made).ghosted);
  EXPECT_EQ(a.slot(made.meshes[0]), gone) << "no copy of a material that is not there";
  EXPECT_FALSE(a.w().has<vfx::GhostOf>(made.meshes[0]));
}

TEST(AvatarHitFeedback, AMeshThatAppearsUnderAGhostIsGhostedToo) {
  Avatars a;
  const MaterialHandle skin = a.material(Color::srgb(0.8f, 0.6f, 0.5f));
  const auto made = a.avatar(0.0f, std::nullopt, {skin});
  a.app.frame();
  ASSERT_TRUE(a.visual(made).ghosted);
  // Added after the avatar was ghosted, so it is reached only if the system looks beneath the
  // model again while the ghost look is already on.
  const ecs::Entity swapped = a.w().spawn(Slot{skin}, ecs::ChildOf{made.model});
  a.app.frame();
  EXPECT_EQ(a.slot(swapped), a.slot(made.meshes[0]));
  EXPECT_TRUE(a.w().has<vfx::GhostOf>(swapped));
}

TEST(GhostCopy, ChangesOnlyTheGhostFields) {
  // Bare ids are enough, because the copy is expected to pass texture handles along and no image
  // is read here.
  const asset::Handle<render::Image> base_tex{asset::AssetId<render::Image>{{3, 0}}};
  const asset::Handle<render::Image> glow_tex{asset::AssetId<render::Image>{{4, 0}}};
  struct Case {
    const char* what;
    asset::Handle<render::Image> base, emissive, want_emissive;
  };
  const Case cases[] = {
      {"no textures", {}, {}, {}},
      {"a base texture glows", base_tex, {}, base_tex},
      {"its own emissive texture stays", base_tex, glow_tex, glow_tex},
  };
  for (const Case& c : cases) {
    StandardMaterial source;
    source.base_color = Color::srgb(0.3f, 0.5f, 0.7f);
    source.base_color_texture = c.base;
    source.emissive_texture = c.emissive;
    // Roughness and sidedness get non-default values so that the checks below can tell a copied
    // field from a freshly defaulted one.
    source.perceptual_roughness = 0.8f;
    source.double_sided = true;
    const StandardMaterial ghost = vfx::ghost_copy(source);
    EXPECT_EQ(ghost.base_color, Color::linear_rgba(0, 0, 0, 0.2f)) << c.what;
    EXPECT_EQ(ghost.alpha_mode, render::AlphaMode::add()) << c.what;
    EXPECT_EQ(ghost.emissive, Color::linear_rgba(1, 1, 1, 1)) << c.what;
    EXPECT_EQ(ghost.reflectance, 0.0f) << c.what;
    EXPECT_EQ(ghost.emissive_texture, c.want_emissive) << c.what;
    EXPECT_EQ(ghost.base_color_texture, c.base) << c.what;
    EXPECT_EQ(ghost.perceptual_roughness, 0.8f) << c.what;
    EXPECT_TRUE(ghost.double_sided) << c.what;
  }
}

}  // namespace
}  // namespace brindlemar::client
