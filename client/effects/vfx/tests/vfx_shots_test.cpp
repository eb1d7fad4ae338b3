// The spell visuals on a real (offscreen) OpenGL window, on a bare floor without the effect library,
// so the procedural presentation shows: a firebolt in flight with its travelling light and the sparks
// of its cast, a fireball's cast and impact, and an ice bolt. Screenshots are saved when
// BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include "client/effects/vfx/tests/vfx_stage.hpp"

namespace brindlemar::client::vfx {
namespace {

using namespace shots;

TEST(VfxShots, AFireboltWithItsLightAndTheSparksOfItsCast) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  const render::Image before = s.shot("vfx_stage.png");
  const ecs::Entity bolt = s.launch(0, Vec3(0, 0.9f, 0), Vec3(0, 0, -14));
  ASSERT_TRUE(s.models_ready());
  s.w().write_message(sim::SpellCast{s.caster, Vec3(-0.9f, 0.9f, 0.9f), glm::normalize(Vec3(0.5f, 0.1f, -1)), 0});
  s.frames(4);
  EXPECT_TRUE(s.w().has<ProjectileVisual>(bolt));
  EXPECT_GE(s.served_lights(), 2u) << "the bolt's light and the cast flash's";
  const render::Image after = s.shot("vfx_firebolt.png");
  // The floor under the bolt is lit by its light, and the bolt itself glows at the centre.
  EXPECT_GT(brightness(after, 480, 400, 40), brightness(before, 480, 400, 40) + 0.03);
  EXPECT_GT(brightness(after, 480, 290, 30), brightness(before, 480, 290, 30) + 0.05);
}

TEST(VfxShots, AFireballCastAndImpact) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  const render::Image before = s.shot("vfx_stage_fireball.png");
  const ecs::Entity target = s.w().spawn(scene::Transform::from_xyz(1.2f, 0.9f, 0));
  constexpr std::uint8_t kFireball = 10;  // the Wizard's slot
  s.w().write_message(sim::SpellCast{s.caster, Vec3(-1.4f, 1.0f, 0.8f), glm::normalize(Vec3(1, 0, -0.4f)), kFireball});
  sim::SpellHit hit;
  hit.attacker = s.caster;
  hit.target = target;
  hit.point = Vec3(1.2f, 0.9f, 0);
  hit.direction = Vec3(1, 0, 0);
  hit.spell = kFireball;
  s.w().write_message(hit);
  s.frames(2);
  EXPECT_GE(s.served_lights(), 2u) << "the cast flash and the impact flash";
  const render::Image after = s.shot("vfx_fireball_cast_impact.png");
  EXPECT_GT(brightness(after, 640, 300, 40), brightness(before, 640, 300, 40) + 0.05) << "the impact";
}

TEST(VfxShots, AnIceBolt) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  const render::Image before = s.shot("vfx_stage_ice.png");
  const ecs::Entity bolt = s.launch(2, Vec3(0, 0.9f, 0), Vec3(0, 0, -14));  // the Wizard's ice_shards_i
  ASSERT_TRUE(s.models_ready());
  s.frames(2);
  ASSERT_TRUE(s.w().has<ProjectileVisual>(bolt));
  EXPECT_EQ(s.served_lights(), 0u) << "the ice shards fly without a light";
  const render::Image after = s.shot("vfx_ice_bolt.png");
  EXPECT_GT(brightness(after, 480, 290, 30), brightness(before, 480, 290, 30) + 0.02);
}

}  // namespace
}  // namespace brindlemar::client::vfx
