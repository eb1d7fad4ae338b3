// The authored cue scenes on a real (offscreen) OpenGL window, without the effect library: a fire
// orb's bounce puff and the four thrown pieces of a greater fire orb's death. Screenshots are saved
// when BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include "client/effects/vfx/cue_components.hpp"
#include "client/effects/vfx/tests/vfx_stage.hpp"

namespace brindlemar::client::vfx {
namespace {

using namespace shots;

constexpr std::uint8_t kFireOrb = 5;         // the Wizard's fire_orb_i: a small flame puff at a bounce
constexpr std::uint8_t kGreaterFireOrb = 16;  // fire_orb_ii: four pieces of a medium explosion

TEST(CueShots, ABouncePuff) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  const render::Image before = s.shot("vfx_stage_bounce.png");
  s.w().write_message(sim::SpellBounce{s.caster, Vec3(0, 0.6f, 0), glm::normalize(Vec3(0.6f, 0.8f, -0.2f)), kFireOrb,
                                       std::nullopt});
  s.frames(1);
  ASSERT_EQ(ecs::query<const VfxSceneOrigin&>(s.w()).count(), 1u);
  ASSERT_TRUE(s.models_ready());
  s.frames(2);
  const render::Image after = s.shot("vfx_bounce.png");
  EXPECT_GT(brightness(after, 480, 330, 40), brightness(before, 480, 330, 40) + 0.02);
}

TEST(CueShots, ADeathCueThrownAsDebris) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  const render::Image before = s.shot("vfx_stage_death.png");
  s.w().write_message(
      sim::SpellEnded{s.caster, std::nullopt, Vec3(0, 0.8f, 0), Vec3(0, 0, -14), std::nullopt, kGreaterFireOrb, false});
  s.frames(1);
  ASSERT_EQ(ecs::query<const DeathDebris&>(s.w()).count(), 4u);
  ASSERT_TRUE(s.models_ready());
  s.frames(2);
  const render::Image after = s.shot("vfx_death_debris.png");
  EXPECT_GT(brightness(after, 480, 300, 60), brightness(before, 480, 300, 60) + 0.02);
}

}  // namespace
}  // namespace brindlemar::client::vfx
