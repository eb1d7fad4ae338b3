// Rune planes: the plane of a placed rune by its rune spell and team, and the bursts of firing runes
// from the simulation offline and from the server online.
#include "client/effects/nif_effect/planes/rune_planes.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "client/effects/nif_effect/tests/effect_world.hpp"
#include "engine/netcode/link_entity.hpp"

namespace brindlemar::client::nif_effect::planes {
namespace {

using engine::Vec3;
using testing::EffectApp;
namespace ecs = engine::ecs;
namespace scene = engine::scene;

// Sets up a small hand-made library in place of the shipped one, so each effect a rune can show
// has its own handle and the tests can count instances by handle.
struct RuneApp : EffectApp {
  RuneApp() {
    app.add_message<sim::RuneTriggered>();
    app.add_message<net::RuneTriggerCue>();
    // Both rune systems run before spawn_nif_quads, so a plane or burst spawned in a step can be
    // picked up by it in that same step.
    app.add_systems(engine::app::PostUpdate,
                    engine::app::chain(spawn_placed_runes, spawn_rune_triggers).before(spawn_nif_quads));
    const format::EffectFile f = testing::file_with({testing::particle_system()});
    // The three looks come from the same file but need separate handles. of_effect() compares
    // handles, and a shared one would count neutral and blue planes together.
    neutral = effect(f);
    blue = effect(f);
    flight = effect(f);
    format::EffectFile explosion = f;
    explosion.one_shot = true;
    explosion.duration = 0.25f;
    burst = effect(explosion);
    auto& fx = w().resource<NifEffects>();
    // Spell 278 has a row for Blue and one without a team, but none for Red, which the first test
    // uses to show that Red gets no plane at all.
    fx.rune_planes.push_back({278, sim::Team::Blue, blue});
    fx.rune_planes.push_back({278, std::nullopt, neutral});
    // The flight and the explosion share one spell name, so a burst that took its effect from the
    // wrong table would show up as a flight instance.
    fx.projectiles.push_back({"fire_orb_i", std::nullopt, flight});
    fx.deaths.push_back({"fire_orb_i", burst});
  }
  // The pointers refer to components inside the world, so call this again after each step or
  // despawn instead of keeping the result.
  std::vector<const NifEffectInstance*> of_effect(const EffectHandle& e) {
    std::vector<const NifEffectInstance*> out;
    for (const NifEffectInstance& i : ecs::query<const NifEffectInstance&>(w()))
      if (i.effect == e) out.push_back(&i);
    return out;
  }
  ecs::Entity rune(std::optional<std::uint16_t> reference, std::optional<sim::Team> team) {
    sim::PlacedRune placed;
    placed.reference_spell = reference;
    placed.spell = 3;  // a spell-book slot, never a plane key
    const ecs::Entity e = w().spawn(placed, scene::Transform::from_xyz(1, 0.375f, 2));
    // A rune without a team carries no Team component at all, which is a different case from a
    // rune with a team that has no row.
    if (team) w().insert(e, *team);
    return e;
  }
  EffectHandle neutral, blue, flight, burst;
};

TEST(RunePlaneEffects, PlaneByReferenceSpellAndTeam) {
  RuneApp app;
  const ecs::Entity untamed = app.rune(278, std::nullopt);
  app.rune(278, sim::Team::Blue);
  app.rune(278, sim::Team::Red);  // no red variant
  app.rune(266, std::nullopt);   // no plane of this spell
  app.rune(std::nullopt, std::nullopt);
  app.step(0.016);
  // One neutral plane among five runes: the Red rune does not fall back to the neutral row. The
  // check is fatal because element 0 is read next.
  ASSERT_EQ(app.of_effect(app.neutral).size(), 1u);
  EXPECT_EQ(app.of_effect(app.blue).size(), 1u);
  const auto& anchor = std::get<EffectAnchor::Attached>(app.of_effect(app.neutral)[0]->anchor.place);
  EXPECT_EQ(anchor.entity, untamed);
  // The offset is relative to the rune entity and not a world height: the rune itself stands at y
  // 0.375.
  EXPECT_FLOAT_EQ(anchor.offset.y, 0.125f);
  app.step(0.016);  // only new runes get a plane
  EXPECT_EQ(app.of_effect(app.neutral).size(), 1u);
  app.w().despawn(untamed);
  app.step(0.016);
  EXPECT_TRUE(app.of_effect(app.neutral).empty());
}

sim::RuneTriggered fired(std::uint16_t reference, Vec3 at) {
  sim::RuneTriggered r;
  r.reference_spell = reference;
  r.position = at;
  return r;
}

TEST(RunePlaneEffects, BurstsForTheSixRunesFromTheRightSource) {
  const float inf = std::numeric_limits<float>::infinity();
  RuneApp app;
  // Eight runes fire, and only 266 and 8 have no burst. With the two non-finite positions and the
  // cue added below, eleven messages must leave exactly six bursts.
  for (std::uint16_t spell : {93, 94, 239, 277, 278, 291, 266, 8}) app.w().write_message(fired(spell, {1, 0, 1}));
  app.w().write_message(fired(277, {inf, 0, 0}));
  app.w().write_message(fired(277, {0, std::nanf(""), 0}));
  app.w().write_message(net::RuneTriggerCue{1, 277, Vec3(0.0f)});  // offline: cues are not ours
  app.step(0.016);
  const auto bursts = app.of_effect(app.burst);
  ASSERT_EQ(bursts.size(), 6u);
  // The rune fired at height 0, so the burst is lifted by the same 0.125 as a plane, but at a
  // fixed place and not attached to an entity.
  EXPECT_EQ(std::get<EffectAnchor::Fixed>(bursts[0]->anchor.place).position, Vec3(1, 0.125f, 1));
  EXPECT_TRUE(app.of_effect(app.flight).empty()) << "the burst is the spell's explosion, not its flight";
  // Four steps of 0.1 s make 0.4 s, well past the burst's 0.25 s duration.
  for (int i = 0; i < 4; ++i) app.step(0.1);
  EXPECT_TRUE(app.of_effect(app.burst).empty()) << "a burst ends with its lifetime";

  RuneApp online;
  // An entity with both markers makes this world count as online, which swaps the source: server
  // cues now count and simulation messages do not.
  online.w().spawn(engine::netcode::ClientMarker{}, engine::netcode::Connected{});
  online.w().write_message(fired(277, {1, 0, 1}));                         // the server decides online
  online.w().write_message(net::RuneTriggerCue{0, 277, Vec3(0.0f)});       // invalid: id 0
  online.w().write_message(net::RuneTriggerCue{2, 266, Vec3(0.0f)});       // valid, but no burst
  online.w().write_message(net::RuneTriggerCue{3, 93, Vec3(2, 0, 2)});
  online.step(0.016);
  // Only the cue for spell 93 may produce a burst. Counting the local message for 277 as well
  // would give two.
  EXPECT_EQ(online.of_effect(online.burst).size(), 1u);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect::planes
