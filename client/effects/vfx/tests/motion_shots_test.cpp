// The spell visuals in motion on a real (offscreen) OpenGL window, on a bare floor without the effect
// library: two psionic beams, death debris bouncing on the ground and the trails of an ember stream, a
// double helix and a mist. Screenshots are saved when BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/effects/vfx/debris.hpp"
#include "client/effects/vfx/tests/vfx_stage.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::vfx {
namespace {

using namespace shots;

// Drives the spell visuals through the world of a Stage and through rendered frames: entities and
// messages go in, s.frames steps them, and s.shot hands back the picture. The beam test compares
// pixels with a picture taken before the beams; the other two count entities left in the world, so
// their pictures are there to be looked at. Each test skips itself when the stage has no GL
// context, before it touches the world.
TEST(VfxShots, TwoPsionicBeams) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.frames(3);
  // This picture of the stage without beams is the baseline, so the check at the end measures
  // added light and not the brightness of the stage itself.
  const render::Image before = s.shot("vfx_stage_beams.png");
  const ecs::Entity psionic = s.w().spawn(sim::ClassKind::Psionic, sim::Team::Blue);
  constexpr std::uint8_t kMindShear = 17;  // the Psionic's slot
  s.w().write_message(sim::BeamCast{psionic, std::nullopt, Vec3(-2.2f, 1.1f, 0.6f), Vec3(2.0f, 0.8f, -1.5f)});
  s.frames(1);
  // The second beam goes out together with a SpellCast of the same caster from the same starting
  // point, while the first one went out alone a frame earlier.
  s.w().write_message(sim::SpellCast{psionic, Vec3(-2.2f, 0.5f, 0.6f), Vec3(1, 0, 0), kMindShear});
  s.w().write_message(sim::BeamCast{psionic, std::nullopt, Vec3(-2.2f, 0.5f, 0.6f), Vec3(2.2f, 0.5f, -0.4f)});
  s.frames(1);
  const render::Image after = s.shot("vfx_beams.png");
  // Both pictures are measured at the same place, and the margin of 0.05 keeps a tiny change from
  // passing as a beam.
  EXPECT_GT(brightness(after, 480, 250, 20), brightness(before, 480, 250, 20) + 0.05) << "the upper beam";
}

TEST(VfxShots, BouncingDebris) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.w().insert_resource(sim::MapDef{});
  auto& meshes = s.w().resource<asset::Assets<render::Mesh>>();
  auto& materials = s.w().resource<asset::Assets<render::StandardMaterial>>();
  render::StandardMaterial ember;
  ember.base_color = render::Color::srgb(0.9f, 0.35f, 0.1f);
  ember.emissive = render::Color::linear_rgba(4.0f, 1.2f, 0.2f, 1.0f);
  const auto cube = meshes.add(render::cuboid(Vec3(0.06f, 0.06f, 0.12f)));
  const auto glow = materials.add(ember);
  // Steps of 0.785 are about an eighth of a turn, so the eight pieces leave in a full ring.
  for (int i = 0; i < 8; ++i) {
    const float a = 0.785f * static_cast<float>(i);
    DeathDebris d;
    d.bounces = true;
    d.restitution = 0.5f;
    d.bounces_left = 3;
    // The upward speed cycles through 2.5, 2.8 and 3.1 so that the pieces are at different heights
    // in the picture.
    d.velocity = Vec3(1.6f * std::cos(a), 2.5f + 0.3f * static_cast<float>(i % 3), 1.6f * std::sin(a));
    d.gravity = 9.8f;
    s.w().spawn(render::Mesh3d{cube}, render::MeshMaterial3d<>{glow},
                scene::Transform::from_xyz(0.0f, 0.9f, 0.0f), d, sim::Lifetime{5});
  }
  s.frames(24);
  const render::Image after = s.shot("vfx_debris.png");
  std::size_t flying = 0;
  // Each comparison adds 0 or 1. One piece above 0.05 is enough, since others may be touching the
  // ground at this moment.
  for (auto [at, d] : ecs::query<const scene::Transform&, const DeathDebris&>(s.w())) flying += at.translation.y > 0.05f;
  EXPECT_GT(flying, 0u);
}

TEST(VfxShots, TrailsOfAnEmberStreamAHelixAndAMist) {
  Stage s;
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  const ecs::Entity eldritch = s.w().spawn(sim::ClassKind::Eldritch, sim::Team::Blue);
  const ecs::Entity healer = s.w().spawn(sim::ClassKind::Healer, sim::Team::Blue);
  struct Shot {
    ecs::Entity caster;
    std::uint8_t slot;
    float height;
  };
  std::vector<ecs::Entity> bolts;
  // The heights of 1.5, 1.0 and 0.5 keep the three trails apart in one picture.
  for (const Shot& shot : {Shot{s.caster, 0, 1.5f}, Shot{eldritch, 0, 1.0f}, Shot{healer, 21, 0.5f}}) {
    sim::Projectile p;
    p.owner = shot.caster;
    p.spell = shot.slot;
    bolts.push_back(s.w().spawn(p, sim::Velocity{Vec3(4, 0, 0)}, scene::Transform::from_xyz(-3.0f, shot.height, -0.5f)));
  }
  // The wait stands after the spawns and before the first move by hand, so no part of the flight
  // is spent on missing models.
  ASSERT_TRUE(s.models_ready());
  // The simulation does not run here: the projectiles are moved by hand.
  for (int i = 0; i < 60; ++i) {
    // A step of 4/60 agrees with the Velocity of 4 at sixty frames a second; sixty steps carry
    // each projectile from x = -3 to x = 1.
    for (ecs::Entity b : bolts) s.w().get_mut<scene::Transform>(b)->translation.x += 4.0f / 60.0f;
    s.frames(1);
  }
  const render::Image after = s.shot("vfx_trails.png");
  std::size_t particles = 0;
  // Particles whose time has run out are left out. The sum covers the three trails together and
  // not each one.
  for (const Particle& p : ecs::query<const Particle&>(s.w())) particles += p.remaining > 0.0f;
  EXPECT_GT(particles, 20u);
}

}  // namespace
}  // namespace brindlemar::client::vfx
