// Projectile trails: the rate carried over between frames, the layout behind the projectile, the
// double helix's pairs and phase, the vortex of whirling models under a review mode, and the
// projectiles that never emit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "client/effects/vfx/bolts.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "client/effects/vfx/trails.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::ecs::Entity;
using engine::scene::Transform;
using spell_motion::MotionMode;
using testing::VfxWorld;

constexpr float kPi = std::numbers::pi_v<float>;

struct Trail {
  VfxWorld world;
  // Kept as a separate system so that frame() can run it without the rest of the world's schedule.
  std::unique_ptr<engine::ecs::System> emit = engine::ecs::make_system(emit_trails);

  // The name must have a look, because the index is dereferenced without a check. The emitter
  // starts from its defaults, so nothing is carried over into the first frame.
  Entity launch(std::string_view name, Vec3 velocity, Vec3 at = Vec3(0, 1, 0)) {
    return world.w().spawn(sim::Projectile{}, sim::Velocity{velocity}, Transform::from_translation(at),
                           ProjectileVisual{std::string(name), *look_index_of(name)}, TrailEmitter{});
  }
  // One run of the trail system alone, so the particles stay where they were emitted.
  void frame(double seconds) {
    // The clock counts whole nanoseconds, so a sixtieth of a second is rounded to 16,666,667.
    world.w().resource<engine::app::Time<>>().delta_ns = static_cast<std::uint64_t>(std::llround(seconds * 1e9));
    // Refilled before each run, so the admission limit does not cut the counts the tests compare.
    world.w().resource<ParticleAdmission>().budget = kMaxParticles;
    engine::ecs::run_system_once(world.w(), *emit);
  }
  std::vector<Vec3> particles() {
    std::vector<Vec3> out;
    for (auto [at, p] : engine::ecs::query<const Transform&, const Particle&>(world.w())) out.push_back(at.translation);
    return out;
  }
};

TEST(EmitTrails, AFireboltFirstEmitsOnItsFifthFrameAtSixtyFrames) {
  Trail t;
  t.launch("firebolt", Vec3(0, 0, -14));
  for (int frame = 1; frame <= 5; ++frame) {
    // Each frame adds rate / 60 to the accumulator and a particle needs a full 1. Four frames
    // falling short and five reaching it means a rate of at least 12 and below 15 per second.
    t.frame(1.0 / 60.0);
    EXPECT_EQ(t.particles().size(), frame < 5 ? 0u : 1u) << frame;
  }
}

TEST(EmitTrails, ATenthOfASecondOfArcaneRayLaysSevenParticlesBehindIt) {
  Trail t;
  const float speed = 35;
  t.launch("arcane_ray", Vec3(0, 0, -speed), Vec3(0, 1, 0));
  t.frame(0.1);
  std::vector<Vec3> at = t.particles();
  ASSERT_EQ(at.size(), 7u);
  // The bolt flies towards -z, so its trail lies at +z and ascending z runs from the nearest
  // particle to the farthest.
  std::sort(at.begin(), at.end(), [](Vec3 a, Vec3 b) { return a.z < b.z; });
  // 35 units per second at 70 particles per second gives 0.5 between particles. The first lies
  // 0.35 behind the bolt, the seventh at 0.35 + 6 * 0.5 = 3.35.
  const float spacing = speed / 70.0f;
  for (std::size_t k = 0; k < at.size(); ++k)  // each within its jitter of 0.08
    EXPECT_LE(glm::distance(at[k], Vec3(0, 1, 0.35f + spacing * static_cast<float>(k))), 0.08f + 1e-5f) << k;
}

TEST(EmitTrails, AHelixEmitsOppositePairsTurningWithTheDistance) {
  Trail t;
  const Vec3 d(0, 0, -1);
  const float speed = 20;
  const SpellLook& look = SPELL_LOOKS[*look_index_of("void_bolt")];
  ASSERT_EQ(look.trail_style, 2u);
  const Entity bolt = t.launch("void_bolt", speed * d, Vec3(0.0f));
  // Two emissions in one frame.
  const float dt = 2.0f / look.trail_rate + 1e-4f;
  t.frame(dt);
  const std::vector<Vec3> at = t.particles();
  ASSERT_EQ(at.size(), 4u);
  const float spacing = speed / look.trail_rate;
  const auto [b1, b2] = perpendicular_pair(d);
  // Removes the centre of emission k, which lies 0.35 plus k spacings behind the bolt, checks that
  // what is left has the helix radius, and returns its angle in the plane across the flight.
  const auto phase = [&](Vec3 p, float k) {
    const Vec3 off = p - (-d * (spacing * k + 0.35f));
    EXPECT_NEAR(glm::length(off), 0.3f * look.trail_size, 1e-4f);
    return std::atan2(glm::dot(off, b2), glm::dot(off, b1));
  };
  // atan2 jumps at plus and minus pi, so the difference is brought into 0 to 2 pi: from 3 to -3
  // gives -6, which becomes about 0.283.
  const auto turn = [](float a, float b) {
    float r = std::fmod(b - a, 2 * kPi);
    return r < 0 ? r + 2 * kPi : r;
  };
  // Emission order is spawn order: k = 0 gives the first pair.
  EXPECT_NEAR(turn(phase(at[0], 0), phase(at[1], 0)), kPi, 1e-3f);
  EXPECT_NEAR(turn(phase(at[2], 1), phase(at[3], 1)), kPi, 1e-3f);
  // The helix turns 1.1 pi for each unit flown, so neighbouring pairs differ by that times the
  // spacing, whatever the frame rate.
  EXPECT_NEAR(turn(phase(at[0], 0), phase(at[2], 1)), std::fmod(1.1f * kPi * spacing, 2 * kPi), 1e-3f);
  // After two emissions the stored angle has advanced twice and is wrapped below a full turn,
  // ready for the next frame to continue from it.
  EXPECT_NEAR(t.world.get<TrailEmitter>(bolt).helix_angle, std::fmod(2 * 1.1f * kPi * spacing, 2 * kPi), 1e-4f);
}

TEST(EmitTrails, WhirlingModelsTurnToAVortexUnderAReviewMode) {
  const SpellLook& tornado = SPELL_LOOKS[*look_index_of("tornado")];
  struct Case {
    MotionMode mode;
    TrailShape shape;
  };
  for (const Case& c : {Case{MotionMode::Current, {1, 0, 8}}, Case{MotionMode::Proposed, {0, 0.5f, 40}},
                        Case{MotionMode::HalfSpeed, {0, 0.5f, 40}}}) {
    const TrailShape s = trail_shape(tornado, "tornado", c.mode);
    EXPECT_EQ(s.style, c.shape.style);
    EXPECT_EQ(s.radius, c.shape.radius);
    EXPECT_EQ(s.rate, c.shape.rate);
  }
  // The vortex radius depends on the spell: 0.35 here against 0.5 for the tornado.
  EXPECT_EQ(trail_shape(SPELL_LOOKS[*look_index_of("whirlwind_i")], "whirlwind_i", MotionMode::Proposed).radius, 0.35f);

  Trail t;
  t.world.w().insert_resource(MotionMode::Proposed);
  t.launch("tornado", Vec3(0, 0, -6), Vec3(0.0f));
  t.frame(0.1);
  const std::vector<Vec3> at = t.particles();
  ASSERT_EQ(at.size(), 4u);  // 40 per second
  const float spacing = 6.0f / 40.0f;
  for (std::size_t k = 0; k < at.size(); ++k) {  // on a ring of radius 0.5 about each emission point
    EXPECT_NEAR(at[k].y, 0.1f, 1e-5f);
    // The spacing is 6 / 40 = 0.15, and the first ring is centred on the projectile itself,
    // without the 0.35 gap the arcane ray's trail has.
    EXPECT_NEAR(std::hypot(at[k].x, at[k].z - spacing * static_cast<float>(k)), 0.5f, 1e-4f) << k;
  }
}

TEST(EmitTrails, NothingAtRestOrAtRateZero) {
  Trail t;
  const Entity still = t.launch("firebolt", Vec3(0.0f));
  // A part-filled accumulator shows that a resting projectile is skipped entirely: it neither
  // gains nor loses its 0.7.
  t.world.w().get_mut<TrailEmitter>(still)->accumulator = 0.7f;
  const Entity heal = t.launch("heal_i", Vec3(0, 0, -10));
  ASSERT_EQ(SPELL_LOOKS[*look_index_of("heal_i")].trail_rate, 0.0f);
  // Three seconds in all, far longer than a moving firebolt needs for its first particle, so an
  // empty result is not just a slow start.
  for (int i = 0; i < 30; ++i) t.frame(0.1);
  EXPECT_TRUE(t.particles().empty());
  EXPECT_EQ(t.world.get<TrailEmitter>(still).accumulator, 0.7f);
  EXPECT_EQ(t.world.get<TrailEmitter>(heal).accumulator, 0.0f);
}

TEST(EmitTrails, IceShedsGlintsOnlyUnderAReviewMode) {
  for (bool review : {false, true}) {
    Trail t;
    if (review) t.world.w().insert_resource(MotionMode::HalfSpeed);
    t.launch("ice_shards_i", Vec3(0, 0, -10));
    t.frame(0.1);
    std::size_t glints = 0;
    // Only particles with a twinkle are counted, so ordinary trail particles do not affect the
    // result in either pass.
    for (const GlintTwinkle& g : engine::ecs::query<const GlintTwinkle&>(t.world.w())) {
      EXPECT_EQ(g.rate, 10.0f);
      ++glints;
    }
    EXPECT_EQ(glints, review ? 3u : 0u);
  }
}

}  // namespace
}  // namespace brindlemar::client::vfx
