// Overlay effects: show and its replacement, timers, facing rules and bone placement.
#include "client/effects/nif_effect/overlays.hpp"

#include <gtest/gtest.h>

#include "client/avatars/avatars.hpp"
#include "client/effects/nif_effect/placement.hpp"
#include "client/effects/nif_effect/tests/effect_world.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using engine::Vec3;
using testing::EffectApp;
using testing::file_with;
using testing::particle_system;
namespace ecs = engine::ecs;
namespace scene = engine::scene;

// Shows overlays on one actor and follows them through their timers, replacement and placement.
// The fixture extends the headless effect world with the two overlay systems, two looks that share
// a definition but differ in path, and a map from actor to its current overlay. show_now queues
// the commands of show and applies them at once, so a test can look at the world straight after.
// Because the map outlives each call, a later show on the same actor finds the earlier overlay and
// ends it.
struct OverlayApp : EffectApp {
  OverlayApp() {
    // Timers run before bone placement, and both before spawn_nif_quads, so an overlay's offset is
    // settled when its quads are built in that frame.
    app.add_systems(engine::app::PostUpdate,
                    engine::app::chain(tick_overlay_timers, place_on_figure_bones).before(spawn_nif_quads));
    format::EffectFile f = file_with({particle_system()});
    f.heading = {1, 0, 0};
    f.up = {0, 0, 1};
    looks.push_back({"effects/a.json", effect(f)});
    looks.push_back({"effects/b.json", effect(f)});
    actor = w().spawn(scene::Transform::from_xyz(2, 1, 0), scene::GlobalTransform(glm::translate(engine::Mat4(1.0f), Vec3(2, 1, 0))));
  }
  std::optional<ecs::Entity> show_now(const OverlayFx& record, bool timed) {
    ecs::CommandQueue queue;
    ecs::Commands commands(w(), queue);
    auto e = show(commands, looks, map, actor, 1, 0, record, 0, timed);
    // Until the queue is applied, the overlay is not complete in the world and a replaced one is
    // still there.
    queue.apply(w());
    return e;
  }
  std::vector<OverlayEffect> looks;
  OverlayMap map;
  ecs::Entity actor;
};

TEST(Overlays, ShowReplaceMissingAndTimer) {
  OverlayApp app;
  EXPECT_FALSE(app.show_now({"effects/missing.json", 0, 0, 2}, false));
  const auto first = app.show_now({"effects/a.json", 1500, 0, 2}, true);
  ASSERT_TRUE(first);
  EXPECT_FALSE(app.show_now({"effects/missing.json", 0, 0, 2}, false));  // keeps the current overlay
  EXPECT_TRUE(app.w().exists(*first));
  app.step(0.0);
  // The record lasts 1500 ms. Fourteen steps of 0.1 s make 1.4 s, one step short of the end.
  for (int i = 0; i < 14; ++i) app.step(0.1);
  EXPECT_TRUE(app.w().exists(*first));
  app.step(0.1);  // 1.5 s after it was shown
  EXPECT_FALSE(app.w().exists(*first));

  const auto lasting = app.show_now({"effects/a.json", 0, 4, 2}, false);
  app.step(0.1);
  const auto second = app.show_now({"effects/b.json", 0, 4, 2}, false);
  EXPECT_FALSE(app.w().exists(*lasting));  // a second overlay ends the first
  EXPECT_EQ(app.map.at(app.actor), *second);
  // An untimed overlay still carries a timer, with its flag off.
  EXPECT_EQ(app.w().get<OverlayTimer>(*second)->timed, false);
  EXPECT_FLOAT_EQ(std::get<EffectAnchor::Attached>(app.w().get<NifEffectInstance>(*second)->anchor.place).offset.y,
                  1.0453124f);
}

TEST(Overlays, FacingKinds) {
  OverlayApp app;
  const NifEffectInstance i = facing(app.looks[0].effect, {EffectAnchor::Fixed{}}, 1, 0);
  EXPECT_EQ(facing_rotation(i, 5, 30), i.rotation);  // kind 5 keeps the facing
  const ClientAxes a = client_axes(i);
  const engine::Mat3 k2 = facing_rotation(i, 2, 0);
  // glm takes columns, so local x maps to minus up, local y to minus right and local z to the
  // heading.
  EXPECT_EQ(k2, engine::Mat3(-a.up, -a.right, a.heading));
  EXPECT_EQ(facing_rotation(i, 0, 0), engine::Mat3(-a.right, -a.heading, a.up));
}

TEST(Overlays, BoneMidpointAndFallbacks) {
  OverlayApp app;
  // Bones are looked up by name below the avatar that belongs to the actor, so the test parents
  // them here.
  const ecs::Entity avatar = app.w().spawn(AvatarScene{app.actor, sim::ClassKind::Wizard});
  const auto bone = [&](const char* name, Vec3 at) {
    const ecs::Entity b = app.w().spawn(ecs::Name(name), scene::GlobalTransform(glm::translate(engine::Mat4(1.0f), at)));
    app.w().add_child(avatar, b);
  };
  bone("L_hand", {1, 2, 0});
  bone("R_hand", {3, 2, 0});
  bone("Bip01 L Foot", {0, 0, 0});
  const auto hands = app.show_now({"effects/a.json", 0, 64, 2}, false);
  place_on_figure_bones(app.w());
  // The hands' midpoint is (2, 2, 0) and the actor stands at (2, 1, 0), which leaves an offset of
  // (0, 1, 0).
  EXPECT_EQ(std::get<EffectAnchor::Attached>(app.w().get<NifEffectInstance>(*hands)->anchor.place).offset,
            Vec3(0, 1, 0));
  // No "L_foot": the class names are tried, and "Bip01 R Foot" is missing too.
  const auto feet = app.show_now({"effects/b.json", 0, 65, 2}, false);
  place_on_figure_bones(app.w());
  // Using the one foot present, at height 0, would give -1 from the actor's height of 1. The value
  // differs, so with a bone missing the overlay keeps its fixed offset.
  EXPECT_FLOAT_EQ(std::get<EffectAnchor::Attached>(app.w().get<NifEffectInstance>(*feet)->anchor.place).offset.y,
                  -0.8559375f);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
