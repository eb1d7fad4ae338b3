// Particle simulation: retiring, replacement generations, birth counts, emission and colliders.
#include "client/effects/nif_effect/particles.hpp"

#include <gtest/gtest.h>

namespace brindlemar::client::nif_effect {
namespace {

// Drives step, move_part and draw directly on hand-built states, with no world or drawing
// involved. The definition made here emits nothing by itself, so each test switches on just the
// part it studies. A SystemState carries the particles, the fraction of a birth still owed and the
// random state from one step to the next, which is why the tests call step repeatedly on the same
// state and read the results from it.
format::SystemDef system_def() {
  format::SystemDef s;
  s.max_particles = 8;
  s.params.life = 1.0f;
  s.params.rate = 0.0f;
  s.params.speed = 2.0f;
  s.params.emit_stop = -1.0f;
  s.params.dir_mode = 0;
  s.params.emit_axis = {0, 0, 1};
  return s;
}

Particle at_age(float age, std::uint32_t generation = 0) {
  Particle p;
  p.age = age;
  p.generation = generation;
  // One unit per second along x, so a particle's x tells how long it has been moving.
  p.velocity = {1, 0, 0};
  return p;
}

TEST(Step, RetireAndReplace) {
  format::SystemDef s = system_def();
  SystemState state;
  // 0.75 and 0.25 are exact in binary, so the sum is exactly the life of 1 and the boundary is
  // really hit.
  state.particles = {at_age(0.75f)};
  step(state, s, std::nullopt, 0, 0.25f);  // age + dt == life survives
  ASSERT_EQ(state.particles.size(), 1u);
  EXPECT_FLOAT_EQ(state.particles[0].age, 1.0f);
  step(state, s, std::nullopt, 0, 0.25f);
  EXPECT_TRUE(state.particles.empty());

  s.spawn_on_death = format::SpawnOnDeath{2, {}};
  state.particles = {at_age(0.9f)};
  std::vector<std::uint32_t> generations;
  std::vector<float> places;
  // Steps 1 and 2 show generation 1 at ages 0.4 and 0.9, steps 3 and 4 generation 2 at the same
  // ages, and steps 5 and 6 find no particle. That gives four entries in each list.
  for (int i = 0; i < 6; ++i) {
    step(state, s, std::nullopt, 0, 0.5f);
    for (const Particle& p : state.particles) {
      generations.push_back(p.generation);
      places.push_back(p.position.x);
      EXPECT_EQ(p.velocity, engine::Vec3(1, 0, 0));
    }
  }
  // Two replacements, each starting from the leftover age (-0.1 + 0.5), then nothing; each takes
  // over where its particle was and moves on at its velocity.
  EXPECT_EQ(generations, (std::vector<std::uint32_t>{1, 1, 2, 2}));
  EXPECT_EQ(places, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
}

TEST(Step, BirthCounts) {
  struct Case {
    const char* name;
    std::size_t live;
    float rate;
    float emit_stop;
    float t;
    float carry_before;
    std::size_t born;
    float carry_after;
  };
  // With a step of 1 s the births are the whole part of rate plus carry: 2.5 gives 2 and carries
  // 0.5, and 2.5 + 0.5 gives 3 and carries 0. When the cap of 8 cuts births short, the rest is
  // dropped, so a full system does not burst later. Emission still happens at emit_stop itself and
  // ends after it.
  const Case cases[] = {
      {"fraction carried", 0, 2.5f, -1, 5, 0, 2, 0.5f},
      {"carry adds up", 0, 2.5f, -1, 5, 0.5f, 3, 0},
      {"full drops its carry", 8, 2.5f, -1, 5, 0.5f, 0, 0},
      {"room caps and drops", 7, 2.5f, -1, 5, 0, 1, 0},
      {"emit_stop -1 never stops", 0, 1, -1, 1e6f, 0, 1, 0},
      {"past emit_stop", 0, 1, 2, 2.5f, 0, 0, 0},
      {"at emit_stop", 0, 1, 2, 2, 0, 1, 0},
  };
  for (const Case& c : cases) {
    format::SystemDef s = system_def();
    s.params.rate = c.rate;
    s.params.emit_stop = c.emit_stop;
    // Long enough that no particle retires during the step, which would upset the count.
    s.params.life = 100;
    SystemState state;
    state.particles.assign(c.live, at_age(0));
    state.birth_carry = c.carry_before;
    step(state, s, std::nullopt, c.t, 1.0f);
    EXPECT_EQ(state.particles.size(), c.live + c.born) << c.name;
    EXPECT_FLOAT_EQ(state.birth_carry, c.carry_after) << c.name;
  }
}

TEST(Step, EmissionDirectionAndSpin) {
  format::SystemDef s = system_def();
  s.params.rate = 4;
  // A zero vector cannot be normalised; the velocities must come out as zero, not NaN.
  s.params.emit_axis = {0, 0, 0};
  s.spin = format::SpinDef{0, 1, {}};
  SystemState state;
  step(state, s, std::nullopt, 0, 1.0f);
  ASSERT_EQ(state.particles.size(), 4u);
  for (const Particle& p : state.particles) {
    EXPECT_EQ(p.velocity, engine::Vec3(0.0f));  // a zero axis emits particles that do not move
    EXPECT_EQ(p.spin_rate, 0.0f);               // spin time 0
    EXPECT_EQ(p.spin, 0.0f);                    // dir_mode other than 1 and 3
  }
}

TEST(Step, SeedsAlikeGiveIdenticalParticles) {
  format::SystemDef s = system_def();
  s.params.rate = 30;
  s.params.dir_mode = 3;
  s.params.spread_phi = 1;
  s.params.spread_theta = 3;
  s.params.speed_var = 0.5f;
  s.params.width = 2;
  s.params.length = 1;
  s.max_particles = 64;
  // Spread, speed variation, emitter size and gravity are all on, so that any of them breaking
  // repeatability would show up.
  s.gravity = {format::GravityDef{1, 0.5f, 3, {0, 0, 1}, {0, 0, 1}}};
  SystemState a, b;
  reset_fields(a, s);
  reset_fields(b, s);
  for (int i = 0; i < 20; ++i) {
    // Twenty steps of 1/60 s at 30 per second owe about ten births, well under the cap of 64.
    step(a, s, std::nullopt, static_cast<float>(i) / 60.0f, 1.0f / 60.0f);
    step(b, s, std::nullopt, static_cast<float>(i) / 60.0f, 1.0f / 60.0f);
  }
  // Without this, two empty lists would pass as identical.
  EXPECT_FALSE(a.particles.empty());
  EXPECT_EQ(a.particles, b.particles);
  // Equal random states show that both runs also made the same draws.
  EXPECT_EQ(a.rng, b.rng);
}

TEST(MovePart, ColliderBounce) {
  // Centre at the origin, radius 1, and half the speed kept on a bounce.
  const std::vector<format::ColliderDef> sphere = {{{0, 0, 0}, 1, 0.5f}};
  Particle p;
  p.position = {-3, 0, 0};
  p.velocity = {4, 0, 0};
  move_part(sphere, p, 1.0f);
  // Hits the sphere at x = -1 after half the step, bounces back at half speed for the other half.
  EXPECT_FLOAT_EQ(p.velocity.x, -2.0f);
  EXPECT_FLOAT_EQ(p.position.x, -2.0f);
  Particle miss;
  miss.position = {-3, 5, 0};
  miss.velocity = {4, 0, 0};
  move_part(sphere, miss, 1.0f);
  // It passes at y = 5, outside the radius, and covers its full 4 units from -3 to 1.
  EXPECT_FLOAT_EQ(miss.position.x, 1.0f);
}

TEST(Draw, LinearCongruentialSequence) {
  std::uint32_t state = 1;
  const float first = draw(state);
  EXPECT_EQ(state, 1u * 214013u + 2531011u);
  // The result is taken from bits 16 to 30 of the advanced state. From seed 1 the state becomes
  // 2745024, those bits give 41, and the draw is about 0.00125; the largest value, 32767, gives
  // about 1.
  EXPECT_FLOAT_EQ(first, static_cast<float>((state >> 16) & 0x7FFF) * 3.0518509e-5f);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
