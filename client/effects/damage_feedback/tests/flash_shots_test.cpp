// The damage flash on a real (offscreen) OpenGL window, in an offline match on the Keep: a spell
// hit on the local player at full health, then at a tenth of its health. The clock is held still so
// each picture shows the flash at its first frame. Pictures are saved when BRINDLEMAR_TEST_SHOT_DIR
// names a folder.
#include <gtest/gtest.h>

#include "client/base/app_state.hpp"
#include "client/effects/damage_feedback/flash.hpp"
#include "client/testing/gl_app.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::GlApp;

// Mean of red less green over the picture, in 0..255 steps.
double redness(const render::Image& img) {
  double sum = 0.0;
  const std::size_t n = std::size_t{img.width} * img.height;
  for (std::size_t i = 0; i < n; ++i) sum += int(img.data[i * 4]) - int(img.data[i * 4 + 1]);
  return n ? sum / static_cast<double>(n) : 0.0;
}

TEST(DamageFlashShots, AHitAtFullAndAtLowHealth) {
  GlApp g({.argv = {"--solo", "--map", "keep"}, .window = {1280, 720}});
  ASSERT_TRUE(g.app);
  if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  ASSERT_TRUE(g.run_until_scene_ready());
  for (int i = 0; i < 10; ++i) g.app->update();
  g.app->insert_resource(app::TimeUpdateStrategy::manual(0));
  const auto local = ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(g.w()).single();
  ASSERT_TRUE(local);
  const float maximum = g.w().get<sim::Health>(*local)->max;
  const double plain = redness(g.shot("damage_flash_none.png"));

  struct Case {
    const char* picture;
    float health;
    float alpha;
  };
  const Case cases[] = {{"damage_flash_full_health.png", 1.0f, 0.0741f}, {"damage_flash_low_health.png", 0.1f, 0.1694f}};
  double last = plain;
  for (const Case& c : cases) {
    g.w().get_mut<sim::Health>(*local)->current = maximum * c.health;
    g.w().write_message(sim::SpellHit{*local, *local});
    g.app->update();
    const auto flash = ecs::query<const engine::ui::BackgroundColor&, const scene::Visibility&,
                                  ecs::With<damage_feedback::DamageFlash>>(g.w()).single();
    ASSERT_TRUE(flash);
    const auto& [background, visibility] = *flash;
    EXPECT_EQ(visibility, scene::Visibility::Visible) << c.picture;
    EXPECT_NEAR(background.color.a, c.alpha, 1e-3f) << c.picture;
    const double red = redness(g.shot(c.picture));
    EXPECT_GT(red, last + 3.0) << c.picture << ": redder than the picture before";
    last = red;
  }
}

}  // namespace
}  // namespace brindlemar::client
