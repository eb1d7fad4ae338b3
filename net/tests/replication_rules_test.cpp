// The replication rules: the pose interpolation, the transform tolerance, the posture step, and the
// list of replicated components with the checks and interpolations registered for them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/netcode/plugin.hpp"
#include "net/component_payloads.hpp"
#include "net/protocol_plugin.hpp"
#include "net/replication_rules.hpp"
#include "sim/prediction.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using engine::Quat;
using engine::Vec3;
using engine::scene::Transform;

namespace {

// Comparisons with it are false, and it is unequal even to itself. The cases below fix which way
// each rule falls: a pose stays at its start, a posture goes to its end, a translation does not
// roll back and a scale does.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sets x alone of the three coordinates, in units of 1/1024. Yaw is unsigned and wraps, with 65536
// units to a full turn; pitch is signed and does not wrap.
NetPose pose(std::int32_t x, std::uint16_t yaw, std::int16_t pitch = 0) { return NetPose{x, 0, 0, yaw, pitch}; }

// A turn of `angle` radians about an axis, as a unit quaternion.
Quat turn(float angle, Vec3 axis) { return glm::angleAxis(angle, glm::normalize(axis)); }

Transform moved(Vec3 translation) { return Transform{translation}; }

}  // namespace

TEST(NetPoseLerp, RoundsHalvesAwayFromZeroAndTurnsTheShortWay) {
  struct Case {
    const char* what;
    NetPose start, end;
    float t;
    NetPose expected;
  };
  // Halfway to 3 is 1.5, rounded to 2, and to -3 it is -2. From yaw 65000 to 500 the short way is
  // +1036, so half of it gives 65518. Half a turn counts as -32768, so halfway is -16384, or
  // 49152. At t 2 a yaw step of 60000 is held to 32767. Pitch 32767 - 65535 * -1 is 98302, whose
  // low 16 bits are 32766.
  const Case cases[] = {
      {"0 to 3 halfway", pose(0, 0), pose(3, 0), 0.5f, pose(2, 0)},
      {"0 to -3 halfway", pose(0, 0), pose(-3, 0), 0.5f, pose(-2, 0)},
      {"yaw through 0", pose(0, 65000), pose(0, 500), 0.5f, pose(0, 65518)},
      {"yaw half a turn apart goes the negative way", pose(0, 0), pose(0, 32768), 0.5f, pose(0, 49152)},
      {"yaw step clamped", pose(0, 0), pose(0, 30000), 2.0f, pose(0, 32767)},
      {"pitch without wrapping", pose(0, 0, -100), pose(0, 0, 100), 0.5f, pose(0, 0, 0)},
      {"pitch end to end", pose(0, 0, 32767), pose(0, 0, -32768), 1.0f, pose(0, 0, -32768)},
      {"pitch past its range keeps its low 16 bits", pose(0, 0, 32767), pose(0, 0, -32768), -1.0f, pose(0, 0, 32766)},
      {"t not a number stays at the start", pose(7, 100, 5), pose(1000, 9000, -5), kNaN, pose(7, 100, 5)},
      {"across the 24 bits at t 1", pose(8388607, 0), pose(-8388608, 0), 1.0f, pose(-8388608, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(NetPose::lerp(c.start, c.end, c.t), c.expected) << c.what;

  // t 0 is the start and t 1 the end, for positions less than 2^24 units of 1/1024 apart.
  const NetPose a{-5'000'000, 3, 8'000'000, 65535, -300}, b{6'000'000, -4, -8'000'000, 1, 300};
  // The largest differences, 11,000,000 in x and 16,000,000 in z, are under 2^24 = 16,777,216, so
  // a float holds them exactly and t 1 lands on the end without rounding.
  EXPECT_EQ(NetPose::lerp(a, b, 0.0f), a);
  EXPECT_EQ(NetPose::lerp(a, b, 1.0f), b);
  EXPECT_EQ(NetPose::lerp(b, a, 1.0f), a);
}

TEST(TransformRollback, TolerancesOfTranslationRotationAndScale) {
  // Compares bits, so even one float step of change shows. The value is about 0.000001, the square
  // of 0.001: a distance of 0.0009 squares to 0.00000081 and stays under it, while 0.0011 gives
  // 0.00000121 and goes over.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kTranslationTolerance2), 0x358637BEu);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kRotationTolerance), 0x3851B717u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(sim::kPowerRollbackTolerance), 0x3BA3D70Au);

  const Transform origin;
  const Vec3 axis{0.3f, 1.0f, -0.2f};
  Transform negated;
  // A quaternion and its negation are the same rotation, though all their components differ in
  // sign; the rule must not take them for a difference.
  negated.rotation = -turn(1.0f, axis);
  Transform turned;
  turned.rotation = turn(1.0f, axis);
  Transform scaled;
  // The smallest change a float can make. Scale has no tolerance, so even this rolls back.
  scaled.scale.y = std::nextafter(1.0f, 2.0f);
  Transform nan_scale;
  nan_scale.scale.x = kNaN;
  struct Case {
    const char* what;
    Transform a, b;
    bool rolls_back;
  };
  // A distance of 0.001 itself does not roll back. The row that compares nan_scale with itself
  // does, because its x is not equal to itself, so such a scale counts as a mismatch on every
  // comparison.
  const Case cases[] = {
      {"equal", origin, origin, false},
      {"0.001 apart on one axis", origin, moved({0.0f, 0.001f, 0.0f}), false},
      {"0.0009 apart", origin, moved({0.0009f, 0.0f, 0.0f}), false},
      {"0.0011 apart", origin, moved({0.0f, 0.0f, 0.0011f}), true},
      {"a translation that is not a number", origin, moved({kNaN, 0.0f, 0.0f}), false},
      {"a rotation and its negation", turned, negated, false},
      {"0.00005 radian apart", turned, Transform{Vec3(0.0f), turn(1.0f + 0.00005f, axis)}, false},
      {"0.0002 radian apart", turned, Transform{Vec3(0.0f), turn(1.0f + 0.0002f, axis)}, true},
      {"one scale component one float step off", origin, scaled, true},
      {"a scale that is not a number", nan_scale, nan_scale, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transform_should_rollback(c.a, c.b), c.rolls_back) << c.what;
    // The rule must not depend on which side is the predicted one, so each case is asked both ways
    // round.
    EXPECT_EQ(transform_should_rollback(c.b, c.a), c.rolls_back) << c.what << " (swapped)";
  }
}

TEST(PostureStep, TheEndFromHalfwayOn) {
  const sim::Posture standing{false}, crouched{true};
  struct Case {
    float t;
    bool crouched;
  };
  // Posture has no middle state: below 0.5 the start is kept, and from 0.5 on the end is taken. A
  // t that is not a number gives the end here, while NetPose::lerp gives the start.
  const Case cases[] = {{0.0f, false}, {0.49f, false}, {0.5f, true}, {1.0f, true}, {kNaN, true}, {-1.0f, false}};
  for (const Case& c : cases) EXPECT_EQ(posture_step(standing, crouched, c.t).crouched, c.crouched) << c.t;
}

// GoogleTest builds a new fixture for each test, so every test gets its own app and registry,
// filled by the constructor before the body runs.
class ReplicationRules : public ::testing::Test {
 protected:
  ReplicationRules() { app.add_plugins(engine::netcode::NetClientPlugin{}, ProtocolPlugin{}); }

  const engine::netcode::NetRegistry& registry() { return app.world().resource<engine::netcode::NetRegistry>(); }

  // Finds the registered operations of C by trying each entry's dynamic type, so a test can call
  // the same functions that were registered and not merely the free functions they should be.
  template <class C>
  engine::netcode::TypedComponentOps<C>& ops() {
    for (const auto& o : registry().components)
      if (auto* typed = dynamic_cast<engine::netcode::TypedComponentOps<C>*>(o.get())) return *typed;
    // Records the failure but does not leave the function. There is no object to return a
    // reference to, so the abort then ends the whole test program.
    ADD_FAILURE() << "not registered";
    std::abort();
  }

  // Owns the registry, so references from registry() and ops() are good for as long as the fixture
  // lives.
  engine::app::App app;
};

// Expands at compile time into one flag for each component type in the tuple. The flags come from
// the types, whereas predicted and interpolated are read from the registry.
template <std::size_t... I>
std::vector<bool> entity_mapped(std::index_sequence<I...>) {
  return {MapsEntities<std::tuple_element_t<I, ReplicatedComponents>>...};
}

TEST_F(ReplicationRules, TheComponentsInOrderWithTheirRules) {
  // Indexed below with the registry's own index, so the tuple and the registry must agree in
  // length and order.
  const auto mapped = entity_mapped(std::make_index_sequence<kReplicatedComponentCount>{});
  std::vector<std::string> rows;
  int predicted = 0, interpolated = 0, with_entities = 0;
  for (std::size_t i = 0; i < registry().components.size(); ++i) {
    const auto& c = *registry().components[i];
    // Keeps what follows the last colon. If a name has none, rfind gives npos, and adding 1 wraps
    // it to 0, so the whole name is kept.
    std::string name = c.name.substr(c.name.rfind(':') + 1);
    rows.push_back(fmt::format("{:2} {}{}{}{}", i + 1, name, c.predicted ? ", predicted" : "",
                               c.interpolated ? ", interpolated" : "", mapped[i] ? ", entities mapped" : ""));
    // A bool adds 0 or 1, so these sums count the rows that carry each flag.
    predicted += c.predicted;
    interpolated += c.interpolated;
    with_entities += mapped[i];
  }
  // Transform is predicted while NetPose is interpolated; Posture is the one component that is
  // both. StatusView has its entities mapped without being predicted.
  const std::vector<std::string> expected{
      " 1 Transform, predicted",
      " 2 NetPose, interpolated",
      " 3 Player, predicted",
      " 4 Team, predicted",
      " 5 ClassKind, predicted",
      " 6 Attributes, predicted",
      " 7 Level, predicted",
      " 8 Xp, predicted",
      " 9 Health, predicted",
      "10 Power, predicted",
      "11 PowerRegenCarry, predicted",
      "12 Fatigue, predicted",
      "13 Velocity, predicted",
      "14 ReadiedSpell, predicted",
      "15 CastCooldown, predicted",
      "16 Casting, predicted",
      "17 BiasChannel",
      "18 Posture, predicted, interpolated",
      "19 ConjuredWall, predicted, entities mapped",
      "20 PlacedRune, predicted, entities mapped",
      "21 StatusEffects, predicted, entities mapped",
      "22 RunemageCharge, predicted",
      "23 CastStart",
      "24 BiasView",
      "25 StatusView, entities mapped",
      "26 BiasNode",
      "27 Pool",
  };
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(predicted, 20);
  EXPECT_EQ(interpolated, 2);
  EXPECT_EQ(with_entities, 4);
}

TEST_F(ReplicationRules, TheRegisteredChecksAreTheToleranceRules) {
  // Each pair differs, but by less than its component's tolerance, except where equality rules.
  EXPECT_FALSE(ops<sim::Power>().should_rollback({10, 100, 0}, {10, 100, 0.004f}));
  // A difference of exactly 0.005 already rolls back, unlike the translation, where 0.001 itself
  // still passes.
  EXPECT_TRUE(ops<sim::Power>().should_rollback({10, 100, 0}, {10, 100, 0.005f}));
  EXPECT_FALSE(ops<sim::Fatigue>().should_rollback({40.0f}, {40.004f}));
  EXPECT_TRUE(ops<sim::Fatigue>().should_rollback({40.0f}, {40.006f}));
  EXPECT_FALSE(ops<Transform>().should_rollback(Transform{}, moved({0.0009f, 0, 0})));
  EXPECT_TRUE(ops<Transform>().should_rollback(Transform{}, moved({0.0011f, 0, 0})));
  sim::PowerRegenCarry carry, remainder_off;
  // With the source equal on both sides, a difference in the remainder alone is let through.
  remainder_off.thousandths = 7;
  EXPECT_FALSE(ops<sim::PowerRegenCarry>().should_rollback(carry, remainder_off));
  // Now the sources differ too, and that is enough to roll back.
  remainder_off.source = sim::PowerRegenSource{};
  EXPECT_TRUE(ops<sim::PowerRegenCarry>().should_rollback(carry, remainder_off));
  // Equality: a marker never differs, a float one step off does.
  EXPECT_FALSE(ops<sim::Player>().should_rollback({}, {}));
  EXPECT_TRUE(ops<sim::Velocity>().should_rollback({Vec3(1.0f)}, {Vec3(std::nextafter(1.0f, 2.0f), 1.0f, 1.0f)}));
  // Health has no tolerance: 0.001 off rolls back, though Fatigue lets 0.004 pass.
  EXPECT_TRUE(ops<sim::Health>().should_rollback({50, 100}, {50.001f, 100}));

  // Gives the same result as the direct call in the NetPoseLerp cases, so the registered function
  // turns the short way as well.
  EXPECT_EQ(ops<NetPose>().lerp(pose(0, 65000), pose(0, 500), 0.5f), pose(0, 65518));
  EXPECT_EQ(ops<sim::Posture>().lerp({false}, {true}, 0.49f), sim::Posture{false});
  EXPECT_EQ(ops<sim::Posture>().lerp({false}, {true}, 0.5f), sim::Posture{true});
}

TEST(ProtocolPlugin, BothEndsRegisterTheSameProtocol) {
  engine::app::App client, server;
  // Both apps add their plugins in the same order. Message kinds are places in the registration
  // order, so a different order at one end would give the same message another number.
  client.add_plugins(engine::netcode::NetClientPlugin{}, ProtocolPlugin{}, player_input_plugin());
  server.add_plugins(engine::netcode::NetServerPlugin{}, ProtocolPlugin{}, player_input_plugin());
  // Each app runs one update before its protocol is read, so whatever is registered during that
  // update is compared too.
  client.update();
  server.update();
  const auto& a = client.world().resource<engine::netcode::Protocol>();
  const auto& b = server.world().resource<engine::netcode::Protocol>();
  // The two ends have different network plugins, yet their fingerprints must be equal.
  EXPECT_EQ(a.fingerprint(), b.fingerprint());
  EXPECT_EQ(a.message_count(), b.message_count());
  // The input message comes after the game's.
  EXPECT_TRUE(a.message(static_cast<engine::netcode::MessageKind>(a.message_count() - 1)).name.starts_with("netcode/InputMessage"));
}
