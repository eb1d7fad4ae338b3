// The ghost look on a real (offscreen) OpenGL window, in an offline match on the Keep: two allies in
// front of the camera, the one on the right dead and respawning. The avatar feedback runs here on its
// own, in the frame update. Pictures are saved when BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include "client/testing/allies_in_view.hpp"
#include "client/testing/gl_app.hpp"
#include "client/effects/vfx/hit_feedback.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::GlApp;

TEST(GhostShot, ADeadAllyBesideALivingOne) {
  GlApp g({.argv = {"--solo", "--map", "keep"}, .window = {1280, 720}});
  ASSERT_TRUE(g.app);
  if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  g.app->add_systems(app::Update, vfx::avatar_hit_feedback);
  ASSERT_TRUE(g.run_until_scene_ready());
  for (int i = 0; i < 10; ++i) g.app->update();

  test_support::spawn_ally(g.w(), sim::ClassKind::Psionic, test_support::ahead_of_camera(g.w(), 6.0f, -1.6f),
                           sim::Health{100.0f, 100.0f});
  const ecs::Entity ghost = test_support::spawn_ally(
      g.w(), sim::ClassKind::Psionic, test_support::ahead_of_camera(g.w(), 6.0f, 1.6f), sim::Health{100.0f, 100.0f});
  ASSERT_TRUE(g.run_until_scene_ready());
  for (int i = 0; i < 5; ++i) g.app->update();
  const render::Image alive = g.shot("ghost_none.png");

  // Dead, it leaves a corpse that falls over in 4/3 s; the ghost stands where it died. Then the
  // clock is held still for the picture.
  g.app->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  g.w().get_mut<sim::Health>(ghost)->current = 0.0f;
  g.w().insert(ghost, sim::Respawning{30.0f});
  for (int i = 0; i < 90; ++i) g.app->update();
  g.app->insert_resource(app::TimeUpdateStrategy::manual(0));
  g.app->update();
  const AvatarVisual& visual = *g.w().get<AvatarVisual>(ghost);
  EXPECT_TRUE(visual.ghosted);
  std::size_t ghosted = 0;
  for (auto [mesh, of] : ecs::query<ecs::Entity, const vfx::GhostOf&>(g.w())) ghosted += bool(of.own_material);
  EXPECT_GT(ghosted, 0u) << "meshes of the model wear ghost copies";
  const render::Image image = g.shot("ghost_dead_ally.png");
  ASSERT_EQ(image.width, alive.width);
}

}  // namespace
}  // namespace brindlemar::client
