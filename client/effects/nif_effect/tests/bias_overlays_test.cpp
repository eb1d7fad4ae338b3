// Bias overlays: shown at once when a channel starts, renewed every three seconds, never on the
// local player, gone with the channel.
#include "client/effects/nif_effect/bias_overlays.hpp"

#include <gtest/gtest.h>

#include "client/effects/nif_effect/tests/effect_world.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using testing::EffectApp;
namespace ecs = engine::ecs;
namespace scene = engine::scene;

// Runs the bias overlay systems in a small app and checks which overlays hang on which actor. The
// two systems are chained ahead of spawn_nif_quads, with the timers ticking before the overlays
// are driven. The test steps a fixed 0.25 s per frame and reads the outcome through bias_on, which
// finds overlays by the actor stored in their BiasOverlay.
struct BiasApp : EffectApp {
  BiasApp() {
    app.add_systems(engine::app::PostUpdate,
                    engine::app::chain(tick_overlay_timers, drive_bias_overlays).before(spawn_nif_quads));
    const EffectHandle e = effect(testing::file_with({testing::particle_system()}));
    for (Rgb tint : {Rgb{255, 0, 0}, Rgb{0, 0, 255}}) w().resource<NifEffects>().fixtures.push_back({"effects/bias.json", tint, e});
  }
  std::vector<ecs::Entity> bias_on(ecs::Entity actor) {
    std::vector<ecs::Entity> out;
    for (auto [e, of] : ecs::query<ecs::Entity, const BiasOverlay&>(w()))
      if (of.actor == actor) out.push_back(e);
    return out;
  }
};

sim::BiasChannel channelling() {
  sim::BiasChannel c;
  c.target = sim::BiasTarget{sim::BiasTarget::Nexus{}};
  return c;
}

TEST(BiasOverlays, ShownAtOnceRenewedAndEndedWithTheChannel) {
  BiasApp app;
  const ecs::Entity red = app.w().spawn(scene::Transform{}, sim::Team::Red, channelling());
  const ecs::Entity local = app.w().spawn(scene::Transform{}, sim::Team::Red, channelling(), LocalPlayer{});
  const ecs::Entity yellow = app.w().spawn(scene::Transform{}, sim::Team::Yellow, channelling());  // no tint entry
  const ecs::Entity cast = app.w().spawn(CastOverlayOf{red});
  app.step(0.25);
  ASSERT_EQ(app.bias_on(red).size(), 1u);
  EXPECT_FALSE(app.w().exists(cast));  // a cast overlay gives way
  EXPECT_TRUE(app.bias_on(local).empty());
  EXPECT_TRUE(app.bias_on(yellow).empty());
  // A renewal shows as a new entity, not as a reset timer, so the first overlay's id is kept for
  // comparison.
  const ecs::Entity first = app.bias_on(red)[0];
  EXPECT_FLOAT_EQ(app.w().get<OverlayTimer>(first)->remaining, 3.0f);
  // The timer still reads 3.0 after the first step, so eleven more steps take off 11 x 0.25 = 2.75
  // s and leave 0.25 s, and the same entity must still be there.
  for (int i = 0; i < 11; ++i) app.step(0.25);
  EXPECT_EQ(app.bias_on(red), std::vector<ecs::Entity>{first});
  app.step(0.25);  // three seconds on: renewed
  ASSERT_EQ(app.bias_on(red).size(), 1u);
  EXPECT_NE(app.bias_on(red)[0], first);
  app.w().insert(red, sim::BiasChannel{});  // idle
  app.step(0.25);
  EXPECT_TRUE(app.bias_on(red).empty());
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
