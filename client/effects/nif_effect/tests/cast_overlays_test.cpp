// Cast overlays: who gets one, which effect, and which way it faces.
#include "client/effects/nif_effect/cast_overlays.hpp"

#include <gtest/gtest.h>

#include "client/effects/nif_effect/tests/effect_world.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using engine::Vec3;
using testing::EffectApp;
namespace ecs = engine::ecs;
namespace scene = engine::scene;

// Puts actors into a small app, gives them the signs of casting, runs one frame and looks at the
// overlays that spawn_cast_overlays made. Casting reaches the system as a SpellCast message, a
// sim::Casting component or a net::CastStart component. The system runs before spawn_nif_quads, so
// an overlay is spawned and built within the same frame. The queries go by the actor stored in
// CastOverlayOf, and only_overlay leads on to the effect instance.
struct CastApp : EffectApp {
  CastApp() {
    app.add_message<sim::SpellCast>();
    app.add_systems(engine::app::PostUpdate, engine::app::system(spawn_cast_overlays).before(spawn_nif_quads));
    format::EffectFile f = testing::file_with({testing::particle_system()});
    f.heading = {1, 0, 0};
    f.up = {0, 0, 1};
    auto& fx = w().resource<NifEffects>();
    // The same description is registered twice, as the default and for Psionic, because
    // ClassEffectOrTheDefault compares handles to learn which one was picked.
    fx.cast = effect(f);
    psionic = effect(f);
    fx.class_casts.push_back({sim::ClassKind::Psionic, psionic});
  }
  std::vector<ecs::Entity> overlays_on(ecs::Entity actor) {
    std::vector<ecs::Entity> out;
    for (auto [e, of] : ecs::query<ecs::Entity, const CastOverlayOf&>(w()))
      if (of.actor == actor) out.push_back(e);
    return out;
  }
  const NifEffectInstance& only_overlay(ecs::Entity actor) {
    const auto on = overlays_on(actor);
    // EXPECT_EQ does not stop the test, so the at(0) below matters: with no overlay it throws,
    // which fails the test, where operator[] would read past an empty vector.
    EXPECT_EQ(on.size(), 1u);
    return *w().get<NifEffectInstance>(on.at(0));
  }
  EffectHandle psionic;
};

// Compares with a tolerance because the directions come from normalising and turning, which round.
void expect_near(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(CastOverlays, OnePerCasterNoneForTheLocalPlayerOrABusyActor) {
  CastApp app;
  const ecs::Entity caster = app.w().spawn(scene::Transform{}, sim::ClassKind::Wizard);
  const ecs::Entity remote = app.w().spawn(scene::Transform{});
  const ecs::Entity local = app.w().spawn(scene::Transform{}, LocalPlayer{});
  const ecs::Entity busy = app.w().spawn(scene::Transform{});
  // This overlay is set by hand and carries nothing but its actor, which is enough to mark the
  // actor as busy.
  app.w().spawn(CastOverlayOf{busy});
  // The caster gets both a message and a Casting component in one frame, and the two together must
  // still give one overlay.
  app.w().write_message(sim::SpellCast{caster});
  app.w().insert(caster, sim::Casting{});
  app.w().insert(remote, net::CastStart{});
  app.w().insert(local, net::CastStart{});
  app.w().write_message(sim::SpellCast{local});
  app.w().insert(busy, sim::Casting{});
  app.step(0.016);
  EXPECT_EQ(app.overlays_on(caster).size(), 1u);
  EXPECT_EQ(app.overlays_on(remote).size(), 1u);
  EXPECT_TRUE(app.overlays_on(local).empty());
  EXPECT_EQ(app.overlays_on(busy).size(), 1u);  // only the one it already wore
  const ecs::Entity overlay = app.overlays_on(caster)[0];
  EXPECT_EQ(app.w().get<FigureBone>(overlay)->bone, 64);
  // A cast overlay carries no OverlayTimer, unlike the bias overlays.
  EXPECT_FALSE(app.w().get<OverlayTimer>(overlay));
  // Built and played in the frame it was spawned.
  EXPECT_TRUE(app.w().get<NifEffectInstance>(overlay)->built);
  // Casting again while it shows adds nothing.
  app.w().write_message(sim::SpellCast{caster});
  app.step(0.016);
  EXPECT_EQ(app.overlays_on(caster).size(), 1u);
}

TEST(CastOverlays, FacesTheAimThenTheMotionThenTheForwardAxis) {
  struct Case {
    const char* name;
    std::optional<Vec3> velocity;
    std::optional<Vec3> aim;
    float yaw_degrees;
    Vec3 facing;  // where the overlay's second column points
  };
  // (3, 0, 4) has length 5, so its direction is (0.6, 0, 0.8). An aim of length 0.05 is too short
  // to count, and without a velocity even a full aim is ignored. A speed of 0.01 counts as
  // standing. The forward axis is -Z, which a yaw of 90 degrees about +Y turns to -X.
  const Case cases[] = {
      {"velocity without aim", Vec3(3, 0, 4), std::nullopt, 0, {0.6f, 0, 0.8f}},
      {"aim wins over velocity", Vec3(3, 0, 4), Vec3(0, 0, -1), 0, {0, 0, -1}},
      {"short aim gives way to velocity", Vec3(3, 0, 4), Vec3(0.05f, 0, 0), 0, {0.6f, 0, 0.8f}},
      {"standing: forward axis", std::nullopt, Vec3(1, 0, 0), 90, {-1, 0, 0}},
      {"slow: forward axis", Vec3(0.01f, 0, 0), std::nullopt, 0, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh app per case keeps overlays of earlier cases out of the count.
    CastApp app;
    const ecs::Entity caster = app.w().spawn(
        scene::Transform::from_rotation(glm::angleAxis(glm::radians(c.yaw_degrees), Vec3(0, 1, 0))));
    if (c.velocity) app.w().insert(caster, sim::Velocity{*c.velocity});
    if (c.aim) app.w().insert(caster, sim::CastIntent{*c.aim});
    app.w().insert(caster, sim::Casting{});
    app.step(0.016);
    const NifEffectInstance& overlay = app.only_overlay(caster);
    // The columns are where the effect's x, y and z axes end up: straight down, along the facing,
    // and facing cross up. For a facing of (0, 0, -1) the third column is (1, 0, 0).
    expect_near(overlay.rotation[0], {0, -1, 0});
    expect_near(overlay.rotation[1], c.facing);
    expect_near(overlay.rotation[2], glm::cross(c.facing, Vec3(0, 1, 0)));
    const auto& anchor = std::get<EffectAnchor::Attached>(overlay.anchor.place);
    EXPECT_EQ(anchor.entity, caster);
    EXPECT_FLOAT_EQ(anchor.offset.y, 0.24734378f);
  }
}

TEST(CastOverlays, ClassEffectOrTheDefault) {
  CastApp app;
  const ecs::Entity psionic = app.w().spawn(scene::Transform{}, sim::ClassKind::Psionic, sim::Casting{});
  const ecs::Entity healer = app.w().spawn(scene::Transform{}, sim::ClassKind::Healer, sim::Casting{});
  app.step(0.016);
  EXPECT_EQ(app.only_overlay(psionic).effect, app.psionic);
  EXPECT_EQ(app.only_overlay(healer).effect, app.w().resource<NifEffects>().cast);

  // Without any cast effect nobody gets one.
  app.w().resource<NifEffects>().cast = nullptr;
  // This actor has no class, so the Psionic entry that is still registered cannot help it once the
  // default is gone.
  const ecs::Entity bare = app.w().spawn(scene::Transform{}, sim::Casting{});
  app.step(0.016);
  EXPECT_TRUE(app.overlays_on(bare).empty());
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
