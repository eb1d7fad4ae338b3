// Capture fixtures: tints by holder, lights, a missing tint and cleanup.
#include "client/effects/nif_effect/fixtures.hpp"

#include <gtest/gtest.h>

#include "client/effects/nif_effect/tests/effect_world.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using testing::EffectApp;
namespace ecs = engine::ecs;
namespace scene = engine::scene;

// Adds the fixture driver ahead of spawn_nif_quads, so an effect it spawns can get its quads in
// the same frame. The base constructor has already run one frame without it.
struct FixtureApp : EffectApp {
  FixtureApp() {
    app.add_systems(engine::app::PostUpdate, engine::app::system(drive_fixtures).before(spawn_nif_quads));
    const EffectHandle e = effect(testing::file_with({testing::particle_system()}));
    auto& fx = w().resource<NifEffects>();
    // Three tints for two paths give six entries sharing one effect. Blue is left out on purpose
    // for the missing-tint check below.
    for (Rgb tint : {Rgb{255, 255, 255}, Rgb{255, 0, 0}, Rgb{64, 64, 64}})
      for (const char* path : {"effects/node.json", "effects/nexus.json"}) fx.fixtures.push_back({path, tint, e});
  }
  const FixtureFx* fixture(ecs::Entity place) { return w().get<FixtureFx>(place); }
};

TEST(Fixtures, TintsLightsAndMissingEntries) {
  FixtureApp app;
  app.w().insert_resource(sim::ActiveTeams{{true, true, false}});
  const ecs::Entity pool = app.w().spawn(sim::Pool{}, scene::Transform::from_xyz(1, 0, 1));
  const ecs::Entity yellow = app.w().spawn(sim::BiasNode{sim::Team::Yellow, 1, 50}, scene::Transform{});
  const ecs::Entity idle = app.w().spawn(sim::BiasNode{sim::Team::Red, 2, 0}, scene::Transform{});
  app.step(0.0);
  ASSERT_TRUE(app.fixture(pool));
  EXPECT_EQ(app.fixture(pool)->tint, 0xffffffu);  // nobody holds it: white
  EXPECT_EQ(app.fixture(yellow)->tint, 0xffffffu);  // no yellow team in the match: white
  // 64 is 0x40: the node with a zero third value takes the grey entry.
  EXPECT_EQ(app.fixture(idle)->tint, 0x404040u);
  const ecs::Entity effect = app.fixture(pool)->effect;
  const auto* children = app.w().get<ecs::Children>(effect);
  ASSERT_TRUE(children);
  const engine::render::PointLight* light = nullptr;
  // The light sits on a child of the effect entity, so the children have to be searched.
  for (ecs::Entity c : children->list)
    if (const auto* l = app.w().get<engine::render::PointLight>(c)) light = l;
  ASSERT_TRUE(light);
  EXPECT_FLOAT_EQ(light->intensity, 30000.0f);
  EXPECT_FLOAT_EQ(light->range, 9.375f);

  // Blue has no entry: the white fixture stays. Red has one: it replaces the white one.
  app.w().get_mut<sim::Pool>(pool)->owner = sim::Team::Blue;
  app.step(0.1);
  EXPECT_EQ(app.fixture(pool)->effect, effect);
  app.w().get_mut<sim::Pool>(pool)->owner = sim::Team::Red;
  app.step(0.1);
  // Rgb{255, 0, 0} reads back as 0x0000ff because the packed tint holds red in its low byte.
  EXPECT_EQ(app.fixture(pool)->tint, 0x0000ffu);
  EXPECT_FALSE(app.w().exists(effect));
  EXPECT_FLOAT_EQ(fixture_light(0x0000ff, true).intensity, 60000.0f);

  // The red fixture is a new entity, and its id must be read before the despawn takes away the
  // FixtureFx component that names it.
  const ecs::Entity red_effect = app.fixture(pool)->effect;
  app.w().despawn(pool);
  app.step(0.1);
  EXPECT_FALSE(app.w().exists(red_effect));
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
