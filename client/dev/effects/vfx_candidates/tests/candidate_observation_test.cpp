/*
 * Checks the JSON that the two observation functions report about a running candidate. The tests
 * use bare ECS worlds without an app, so they put in by hand what the functions read: the
 * candidate resource, which decides whether there is a report at all, and the card entities, which
 * become its rows. Whole reports and rows are compared as text, so member order and number format
 * count too; single members are picked out with at().
 */
#include "client/dev/effects/vfx_candidates/candidate_observation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "client/dev/effects/vfx_candidates/candidates.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {
namespace {

namespace ecs = engine::ecs;
namespace json = core::json;
namespace scene = engine::scene;
using engine::Vec3;

// Insertion order is asked for so the text shows the members in the order the report was built,
// which the expected strings below spell out.
std::string written(const json::Value& v) { return json::write(v, {.insertion_order = true}); }

// A missing key, or a value that is no object, gives a shared default value, so a failed lookup
// shows up as a wrong comparison and not as a null dereference. Otherwise the reference points
// into v, which must outlive it.
const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value missing;
  const json::Value* member = v.as_object() ? v.as_object()->find(key) : nullptr;
  return member ? *member : missing;
}

// Needs at least one listed card, and the result refers into v.
const json::Value& first_row(const json::Value& v) { return at(v, "billboards").as_array()->at(0); }

SunfiresCandidate sunfires() {
  SunfiresCandidate c;
  c.id = "sunfires-fidelity-02";
  c.scene_path = "dev://spell-candidates/sunfires-fidelity-02/sunfires.glb#Scene0";
  c.slot = 9;
  return c;
}

// The flag and the gain are set apart from each other, so the tests can also build pairs that
// disagree, such as an implicit gain of 2.
FirestreakCandidate firestreak(bool explicit_gain, std::uint8_t gain) {
  FirestreakCandidate c;
  c.id = "firestreak-fidelity-02";
  c.scene_path = "dev://spell-candidates/firestreak-fidelity-02/firebolt.glb#Scene0";
  c.card = "FX_Firestreak_Card_02";
  c.gain_explicit = explicit_gain;
  c.material_gain = gain;
  return c;
}

// The cards have world transforms and could be listed; the missing candidate resources alone must
// keep both reports empty.
TEST(CandidateObservation, NoneWithoutTheCandidateEvenWhenCardsExist) {
  ecs::World world;
  world.spawn(SunfiresBillboard{"FX_Billboard_Sunfires_Disc"}, scene::GlobalTransform{});
  world.spawn(FirestreakCard{"FX_Firestreak_Card_01", ecs::Entity::PLACEHOLDER}, scene::GlobalTransform{});
  EXPECT_FALSE(sunfires_candidate_observation(world));
  EXPECT_FALSE(firestreak_candidate_observation(world));
}

TEST(CandidateObservation, WithoutCardsTheListIsEmpty) {
  ecs::World world;
  world.insert_resource(sunfires());
  world.insert_resource(firestreak(false, 0));
  // A card without a world transform is not listed.
  world.spawn(SunfiresBillboard{"FX_Billboard_Sunfires_Disc"});
  // The candidate resource is enough for a report: the list is empty and the count 0, but the
  // report itself exists.
  const auto sun = sunfires_candidate_observation(world);
  ASSERT_TRUE(sun);
  EXPECT_EQ(written(*sun),
            R"({"billboard_count":0,"billboards":[],"id":"sunfires-fidelity-02",)"
            R"("scene_path":"dev://spell-candidates/sunfires-fidelity-02/sunfires.glb#Scene0","slot":9,)"
            R"("visual_approval":false})");
  const auto fire = firestreak_candidate_observation(world);
  ASSERT_TRUE(fire);
  EXPECT_EQ(written(*fire),
            R"({"billboard_count":0,"billboards":[],"gain_explicit":false,"id":"firestreak-fidelity-02",)"
            R"("material_gain":1,"orientation_policy":"inferred-directional-roll",)"
            R"("scene_path":"dev://spell-candidates/firestreak-fidelity-02/firebolt.glb#Scene0","slot":0,)"
            R"("visual_approval":false})");
}

TEST(CandidateObservation, TheGainIsOneWhenImplicitAndAsGivenWhenExplicit) {
  struct Case {
    bool explicit_gain;
    std::uint8_t gain;
    std::uint64_t reported;
  };
  // The stored gain counts only when it is explicit. An explicit 0 is reported as 0 and not raised
  // to 1, while an implicit 2 is ignored and reported as 1.
  for (const Case c : {Case{false, 0, 1}, Case{true, 0, 0}, Case{true, 2, 2}, Case{false, 2, 1}}) {
    ecs::World world;
    world.insert_resource(firestreak(c.explicit_gain, c.gain));
    const auto fire = firestreak_candidate_observation(world);
    ASSERT_TRUE(fire);
    EXPECT_EQ(written(at(*fire, "material_gain")), std::to_string(c.reported));
    EXPECT_EQ(at(*fire, "gain_explicit").as_bool(), c.explicit_gain);
  }
}

TEST(CandidateObservation, RowsPlaceEachCardInTheWorld) {
  ecs::World world;
  world.insert_resource(sunfires());
  // The root only serves as the parent to be reported. It has no billboard component, so it adds
  // no row and the count stays 1.
  const ecs::Entity root = world.spawn(scene::GlobalTransform{});
  // The world transform is given directly, as nothing propagates transforms here. The quaternion
  // is built with w first, 1, 0, 0, 0, but reported with w last, 0, 0, 0, 1. Values such as 0.5
  // are exact in binary, so the text comparison has no rounding to fear.
  const ecs::Entity disc = world.spawn(
      SunfiresBillboard{"FX_Billboard_Sunfires_Disc"}, ecs::ChildOf{root},
      scene::GlobalTransform::from(scene::Transform{Vec3(1, 2, 3), engine::Quat(1, 0, 0, 0), Vec3(0.5f, 0.5f, 1)}));
  const auto sun = sunfires_candidate_observation(world);
  ASSERT_TRUE(sun);
  EXPECT_EQ(written(first_row(*sun)),
            R"({"entity":)" + std::to_string(disc.to_bits()) + R"(,"parent_entity":)" +
                std::to_string(root.to_bits()) +
                R"(,"role":"FX_Billboard_Sunfires_Disc","world_position":[1.0,2.0,3.0],)"
                R"("world_rotation":[0.0,0.0,0.0,1.0],"world_scale":[0.5,0.5,1.0]})");
  EXPECT_EQ(written(at(*sun, "billboard_count")), "1");
}

TEST(CandidateObservation, ACardWhoseProjectileIsGoneHasNoVelocityButKeepsItsProjectile) {
  ecs::World world;
  world.insert_resource(firestreak(false, 0));
  const ecs::Entity projectile = world.spawn(sim::Projectile{}, sim::Velocity{Vec3(0, 0, -12)});
  FirestreakCard card{"FX_Firestreak_Card_02", projectile};
  // Set by hand so that the row shows the card's own flag; the projectile still has its velocity
  // when the first row is read, so the flag is not derived from a missing one.
  card.velocity_fallback = true;
  const ecs::Entity e = world.spawn(card, scene::GlobalTransform{});
  // The row is copied out because the observation is a temporary that ends with this statement; a
  // reference to its first row would dangle.
  const auto row = [&] { return json::Value(first_row(*firestreak_candidate_observation(world))); };
  EXPECT_EQ(written(at(row(), "velocity")), "[0.0,0.0,-12.0]");
  // The card still stores the projectile's id after the despawn, so the row keeps naming it while
  // the velocity, looked up in the world, turns null. The parent is null too, since this card was
  // spawned without one.
  world.despawn(projectile);
  const json::Value gone = row();
  EXPECT_EQ(written(gone),
            R"({"entity":)" + std::to_string(e.to_bits()) +
                R"(,"facing_degenerate":false,"parent_entity":null,"projectile_entity":)" +
                std::to_string(projectile.to_bits()) +
                R"(,"role":"FX_Firestreak_Card_02","velocity":null,"velocity_fallback":true,)"
                R"("world_position":[0.0,0.0,0.0],"world_rotation":[0.0,0.0,0.0,1.0],"world_scale":[1.0,1.0,1.0]})");
}

}  // namespace
}  // namespace brindlemar::client::vfx
