// Dressed projectiles in flight (the bolt's flicker range, orbiting sparks, a projectile at rest) and
// the fizzle of an expired bolt: when it shows, in which look, within the particle budget, and only
// in the match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/vfx/bolts.hpp"
#include "client/effects/vfx/fizzle.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::Vec4;
using engine::ecs::Entity;
using engine::scene::Transform;
using testing::spell;
using testing::VfxWorld;

// Drives the effect systems through a VfxWorld: a test spawns a projectile or writes a message,
// calls step, then reads the components that the step left behind. The bolt tests go through
// Flight, whose launch runs one step of zero seconds so that the parts hang under the projectile
// before a test looks them up. The fizzle tests go through fizzle_of, which writes one ended
// spell, steps by zero and counts what stands exactly at its position. Expected values come from
// SPELL_LOOKS by name, and the name must have an entry there because the found index is
// dereferenced without a check.
const SpellLook& look(std::string_view name) { return SPELL_LOOKS[*look_index_of(name)]; }

// Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN, hence
// the clamp. The result is unsigned, from 0 to pi, and neither vector may have zero length.
float angle_between(Vec3 a, Vec3 b) {
  return std::acos(std::clamp(glm::dot(glm::normalize(a), glm::normalize(b)), -1.0f, 1.0f));
}

// The world is declared before the caster because the caster's initializer spawns into it, and
// members are initialized in order of declaration.
struct Flight {
  VfxWorld world;
  Entity caster = world.w().spawn(sim::ClassKind::Wizard);

  Entity launch(std::uint8_t slot, Vec3 velocity = Vec3(0, 0, -12)) {
    sim::Projectile p;
    p.owner = caster;
    p.spell = slot;
    const Entity e = world.w().spawn(p, sim::Velocity{velocity}, Transform{});
    // A step of zero seconds lets the systems dress the new projectile without moving the
    // animation on.
    world.step(0.0);
    return e;
  }
  // Keeps the order of the projectile's children, so an index means the same part for as long as
  // that order holds. The projectile must already have children, which launch's step sees to.
  std::vector<Entity> parts(Entity projectile, std::uint32_t role) {
    std::vector<Entity> out;
    for (Entity c : world.get<engine::ecs::Children>(projectile))
      if (const auto* part = world.w().get<BoltPart>(c); part && part->role == role) out.push_back(c);
    return out;
  }
};

TEST(AnimateBolts, AFireboltsCoreFlickersWithinItsRange) {
  const SpellLook& fire = look("firebolt");
  // These three values are the basis of the bounds below. If the table changes, the test stops
  // here instead of failing on numbers that no longer apply.
  ASSERT_EQ(fire.flicker_speed, 1.0f);
  ASSERT_EQ(fire.bolt_core_width, 1.0f);
  ASSERT_EQ(fire.bolt_core_length, 2.6f);
  Flight f;
  const Entity bolt = f.launch(0);
  const Entity core = f.parts(bolt, BoltPart::Core).at(0);
  // Both start outside the expected range, so the first sample replaces them.
  float lo = 10, hi = 0;
  // 400 steps of 0.0071 s cover 2.84 s, enough samples for both ends of the swing to show.
  for (int i = 0; i < 400; ++i) {
    f.world.step(0.0071);
    const Vec3 s = f.world.get<Transform>(core).scale;
    EXPECT_EQ(s.x, s.y);
    // Length follows width by the look's factor of 2.6: a width of 0.8 gives a length of 2.08.
    EXPECT_NEAR(s.z, s.x * 2.6f, 1e-5f);
    lo = std::min(lo, s.x);
    hi = std::max(hi, s.x);
  }
  EXPECT_GE(lo, 0.75f - 1e-5f);
  EXPECT_LE(hi, 1.01f + 1e-5f);
  EXPECT_LT(lo, 0.8f);  // it does swing
  EXPECT_GT(hi, 0.97f);
  // The bolt lies along its flight.
  EXPECT_NEAR(glm::distance(f.world.get<Transform>(core).forward(), Vec3(0, 0, -1)), 0.0f, 1e-5f);
}

TEST(AnimateBolts, FlameNovaSparksCircleAThirdOfATurnApart) {
  const SpellLook& nova = look("flame_nova");
  ASSERT_EQ(nova.spark_count, 3u);
  Flight f;
  // The velocity is 13 long and lies along no axis, so sparks circling a fixed world axis would
  // fail the dot product check below.
  const Entity bolt = f.launch(4, Vec3(3, 4, -12));
  const std::vector<Entity> sparks = f.parts(bolt, BoltPart::Spark);
  ASSERT_EQ(sparks.size(), 3u);
  // Returns copies of the sparks' translations relative to the projectile, so the values in
  // `before` survive the next step.
  const auto angles = [&] {
    std::vector<Vec3> at;
    for (Entity s : sparks) at.push_back(f.world.get<Transform>(s).translation);
    return at;
  };
  f.world.step(0.01);
  const std::vector<Vec3> before = angles();
  const Vec3 d = glm::normalize(Vec3(3, 4, -12));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(glm::length(before[i]), 0.55f, 1e-5f);
    EXPECT_NEAR(glm::dot(before[i], d), 0.0f, 1e-5f);  // around the flight line
    // The index wraps, so the last spark is also compared with the first. Three equal gaps of
    // about 2.094 rad in one plane rule out sparks that bunch up.
    EXPECT_NEAR(angle_between(before[i], before[(i + 1) % 3]),
                2.0f * std::numbers::pi_v<float> / 3.0f, 1e-4f);
  }
  f.world.step(0.1);
  const std::vector<Vec3> after = angles();
  // 0.1 s at that rate is 0.7 rad, well below pi, so the unsigned angle has not folded back.
  EXPECT_NEAR(angle_between(before[0], after[0]), 0.7f, 1e-3f);  // 7 rad/s
}

TEST(AnimateBolts, AProjectileAtRestKeepsItsPartsLastTransforms) {
  Flight f;
  const Entity bolt = f.launch(4);
  f.world.step(0.05);
  std::vector<Transform> kept;
  for (Entity c : f.world.get<engine::ecs::Children>(bolt)) kept.push_back(f.world.get<Transform>(c));
  f.world.w().get_mut<sim::Velocity>(bolt)->value = Vec3(0.0f);
  // At 7 rad/s the sparks would have turned by 0.35 rad in this step, so exact equality shows that
  // they were left alone.
  f.world.step(0.05);
  std::size_t i = 0;
  for (Entity c : f.world.get<engine::ecs::Children>(bolt)) EXPECT_EQ(f.world.get<Transform>(c), kept[i++]);
}

TEST(BoltPairs, PerpendicularToTheFlightAndEachOther) {
  // The directions include both ways along z as well as x and y, because a cross product with one
  // fixed helper axis vanishes when the flight is parallel to it.
  for (Vec3 d : {Vec3(0, 0, -1), Vec3(0, 0, 1), Vec3(1, 0, 0), glm::normalize(Vec3(3, 4, -12)), Vec3(0, 1, 0)}) {
    const auto [b1, b2] = perpendicular_pair(d);
    EXPECT_NEAR(glm::length(b1), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::length(b2), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(b1, d), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(b2, d), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(b1, b2), 0.0f, 1e-5f);
  }
}

// ---- Fizzles.

data::GameContent fizzle_content() {
  data::GameContent c = testing::small_content();  // Wizard: firebolt, fireball, ice_shards_i, ice_axe, flame_nova
  data::SpellDef hidden = spell("ice_javelin");
  hidden.invisible_projectile = true;
  data::SpellDef cued = spell("fire_orb_i");
  cued.death_model = "models/spells/fire_orb.glb";
  cued.death_lifetime = 0.6f;
  data::SpellDef uncued = spell("fire_orb_ii");
  uncued.death_model = "models/spells/fire_orb.glb";  // with no positive lifetime, no death cue
  // The order of these calls fixes the slots that WhoFizzles uses. Appending leaves the fixture's
  // own slots 0 to 4 as they were.
  c.classes[0].spells.push_back(hidden);  // 5
  c.classes[0].spells.push_back(cued);    // 6
  c.classes[0].spells.push_back(uncued);  // 7
  return c;
}

// The fields not set here keep their defaults; tests that need `silent` or `identity` set them on
// the result.
sim::SpellEnded expired(std::optional<Entity> owner, std::uint8_t slot, Vec3 at) {
  sim::SpellEnded e;
  e.owner = owner;
  e.spell = slot;
  e.position = at;
  e.velocity = Vec3(0, 0, -10);
  return e;
}

struct Fizzled {
  std::size_t flashes = 0;
  std::size_t particles = 0;
  std::optional<Vec4> colour;
};

// Exact comparison of positions works because the zero step gives the particles no time to drift.
// Particles placed elsewhere beforehand are not counted.
Fizzled fizzle_of(VfxWorld& world, const sim::SpellEnded& end) {
  world.w().write_message(end);
  world.step(0.0);
  Fizzled out;
  for (auto [flash, at] : engine::ecs::query<const Flash&, const Transform&>(world.w()))
    if (at.translation == end.position) {
      ++out.flashes;
      out.colour = flash.colour;
    }
  for (auto [p, at] : engine::ecs::query<const Particle&, const Transform&>(world.w()))
    if (at.translation == end.position) ++out.particles;
  return out;
}

TEST(FizzleExpiredBolts, WhoFizzles) {
  struct Case {
    std::string_view what;
    std::uint8_t slot;
    bool damaged;
    bool has_owner;
    std::size_t flashes;
  };
  const Vec4 fire = look("firebolt").fizzle_colour.to_linear();
  // The flash shows the look's fizzle colour with its alpha cut to 0.6 of the table's value.
  const Vec4 fire_shown(fire.x, fire.y, fire.z, fire.w * 0.6f);
  float x = 0;
  for (const Case& c : {Case{"an expired firebolt", 0, false, true, 1}, Case{"after a damaging hit", 0, true, true, 0},
                        Case{"an invisible projectile", 5, false, true, 0}, Case{"one with a death cue", 6, false, true, 0},
                        Case{"a death model without a lifetime", 7, false, true, 1},
                        Case{"a slot beyond the list", 9, false, true, 1},
                        Case{"damaging, beyond the list", 9, true, true, 0},
                        Case{"a caster who left", 0, false, false, 1}}) {
    // A new world for each case keeps flashes, particles and spent budget from carrying over.
    VfxWorld world(fizzle_content());
    const Entity caster = world.w().spawn(sim::ClassKind::Wizard);
    sim::SpellEnded end = expired(c.has_owner ? std::optional(caster) : std::nullopt, c.slot, Vec3(x += 3, 1, 0));
    // The message marks an end that dealt damage through `silent`.
    end.silent = c.damaged;
    const Fizzled f = fizzle_of(world, end);
    EXPECT_EQ(f.flashes, c.flashes) << c.what;
    EXPECT_EQ(f.particles, c.flashes * 6) << c.what;
    if (c.slot == 9 && f.colour) {
      EXPECT_EQ(*f.colour, fire_shown) << c.what;  // the wizard's default look
    }
  }
}

TEST(FizzleExpiredBolts, AuthoredEndingsShowInstead) {
  // An empty definition is enough, since only the presence of an entry for the spell decides
  // whether the fizzle steps aside.
  const auto effect = std::make_shared<const nif_effect::EffectDef>();
  struct Case {
    std::string_view what;
    bool own_death;
    std::optional<sim::Team> team_death;
    std::optional<sim::Team> message_team;
    std::size_t flashes;
  };
  for (const Case& c : {Case{"the spell's death effect", true, std::nullopt, std::nullopt, 0},
                        Case{"the team's death effect", false, sim::Team::Blue, sim::Team::Blue, 0},
                        Case{"another team's", false, sim::Team::Blue, sim::Team::Red, 1},
                        Case{"a message without a team", false, sim::Team::Blue, std::nullopt, 1}}) {
    VfxWorld world;
    auto& library = world.w().init_resource<nif_effect::NifEffects>();
    if (c.own_death) library.deaths.push_back({"firebolt", effect});
    if (c.team_death) library.team_deaths.push_back({"firebolt", *c.team_death, effect});
    sim::SpellEnded end = expired(world.w().spawn(sim::ClassKind::Wizard), 0, Vec3(1, 1, 1));
    end.identity = sim::ProjectileCastIdentity{sim::ClassKind::Wizard, c.message_team};
    EXPECT_EQ(fizzle_of(world, end).flashes, c.flashes) << c.what;
  }
}

TEST(FizzleExpiredBolts, TheFlashShowsEvenWhenTheBudgetAllowsFewerParticles) {
  VfxWorld world;
  // 1020 particles leave room for four more up to 1024, so a fizzle that wants six gets four. The
  // flash is not counted against that budget.
  for (int i = 0; i < 1020; ++i) world.w().spawn(Particle{});
  const Fizzled f = fizzle_of(world, expired(world.w().spawn(sim::ClassKind::Wizard), 0, Vec3(1, 1, 1)));
  EXPECT_EQ(f.flashes, 1u);
  EXPECT_EQ(f.particles, 4u);
}

TEST(FizzleExpiredBolts, NothingOutsideTheMatch) {
  VfxWorld world;
  world.leave_match();
  const Fizzled f = fizzle_of(world, expired(world.w().spawn(sim::ClassKind::Wizard), 0, Vec3(1, 1, 1)));
  EXPECT_EQ(f.flashes, 0u);
  EXPECT_EQ(f.particles, 0u);
}

}  // namespace
}  // namespace brindlemar::client::vfx
