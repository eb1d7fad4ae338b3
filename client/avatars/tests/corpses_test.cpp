// Corpses: who dies, which spare serves, how class-model corpses fall and when they return; and the
// avatar gallery's row.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/avatars/corpses.hpp"
#include "client/testing/match_app.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::MatchApp;

// The samples pin an angle that grows with the square of the time and stops at 4/3 of a second.
// The base is unrotated, so the sign of the pitch gives the direction of the fall.
TEST(Topple, QuarterTurnAcceleratingForwardThenStill) {
  const Quat base(1, 0, 0, 0);
  auto pitch = [&](float age) { return glm::eulerAngles(avatars::toppled(base, age)).x; };
  const float quarter = std::numbers::pi_v<float> / 2.0f;
  EXPECT_NEAR(pitch(0.0f), 0.0f, 1e-5f);
  // Half the fall time gives a quarter of the turn: (2/3 ÷ 4/3)² = 0.25, so 22.5 of the 90
  // degrees.
  EXPECT_NEAR(pitch(2.0f / 3.0f), -quarter / 4.0f, 1e-4f);
  EXPECT_NEAR(pitch(4.0f / 3.0f), -quarter, 1e-3f);
  EXPECT_NEAR(pitch(10.0f), -quarter, 1e-3f);
  // Forward is −Z: the head goes that way.
  const Vec3 up = avatars::toppled(base, 2.0f) * Vec3(0, 1, 0);
  EXPECT_NEAR(up.z, -1.0f, 1e-4f);
}

// Zero health and the second argument each suffice for death; missing health alone does not count
// as dead.
TEST(CorpseRules, DeadAndExpiry) {
  const sim::Health alive{50, 100}, down{0, 100};
  EXPECT_TRUE(avatars::is_dead(&down, false));
  EXPECT_TRUE(avatars::is_dead(&alive, true));
  EXPECT_FALSE(avatars::is_dead(&alive, false));
  EXPECT_FALSE(avatars::is_dead(nullptr, false));
  struct Case {
    float age;
    bool exists;
    const sim::Health* health;
    bool respawning;
    bool expires;
  };
  // With the owner gone the age decides, and 30 seconds is the limit. With the owner present, a
  // one-second-old corpse stays while the owner has zero health or is respawning, and expires
  // otherwise, missing health included.
  for (const Case& c : {Case{30.0f, false, nullptr, false, true}, Case{29.9f, false, nullptr, false, false},
                        Case{1.0f, true, &down, false, false}, Case{1.0f, true, &alive, true, false},
                        Case{1.0f, true, &alive, false, true}, Case{1.0f, true, nullptr, false, true}}) {
    EXPECT_EQ(avatars::corpse_expires(c.age, c.exists, c.health, c.respawning), c.expires) << c.age;
  }
}

// GoogleTest builds a fresh fixture for each test, so every test here runs its own two-team match.
struct Pool : ::testing::Test {
  MatchApp m{{"--quickstart", "--teams", "2", "--team-size", "3"}};
  ecs::World& w() { return m.w(); }
  std::vector<ecs::Entity> bots() {
    std::vector<ecs::Entity> out;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<sim::Player>, ecs::Without<LocalPlayer>>(w())) out.push_back(e);
    return out;
  }
  template <typename Marker>
  std::size_t count() {
    std::size_t n = 0;
    for (auto e : ecs::query<ecs::Entity, ecs::With<Marker>>(w())) {
      (void)e;
      ++n;
    }
    return n;
  }
};

TEST_F(Pool, SparesForEveryPairThenADeathTakesOneAndLifeReturnsIt) {
  m.app->update();
  m.app->update();
  const std::size_t spares = count<SpareCorpse>();
  EXPECT_GE(spares, 1u);
  EXPECT_EQ(count<Corpse>(), 0u);
  const ecs::Entity victim = bots().front();
  // Health is written directly, without a damage event, so the corpse has to come from the change
  // between frames: alive in the two updates above, zero in the next.
  w().get_mut<sim::Health>(victim)->current = 0.0f;
  m.app->update();
  ASSERT_EQ(count<Corpse>(), 1u);
  const ecs::Entity corpse = *ecs::query<ecs::Entity, ecs::With<Corpse>>(w()).begin();
  EXPECT_EQ(w().get<Corpse>(corpse)->owner, victim);
  // The corpse's avatar names the corpse as its owner, not the victim; only the Corpse component
  // links back to the player.
  EXPECT_EQ(w().get<AvatarScene>(corpse)->owner, corpse);
  EXPECT_EQ(*w().get<scene::Visibility>(corpse), scene::Visibility::Inherited);
  // The lying corpse stands for its pair: no new spare is made.
  m.app->update();
  EXPECT_EQ(count<SpareCorpse>() + count<Corpse>(), spares);
  // Alive again: back to the pool, hidden.
  w().get_mut<sim::Health>(victim)->current = 50.0f;
  // Restored health is not enough: a respawning owner keeps its corpse, as the expiry cases above
  // show.
  w().remove<sim::Respawning>(victim);
  m.app->update();
  m.app->update();
  EXPECT_EQ(count<Corpse>(), 0u);
  EXPECT_TRUE(w().has<SpareCorpse>(corpse));
  EXPECT_EQ(*w().get<scene::Visibility>(corpse), scene::Visibility::Hidden);
}

// The newcomer has zero health from its first frame, so it is never seen going from alive to dead.
TEST_F(Pool, ADeathOnTheFirstFrameSeenMakesNoCorpse) {
  const ecs::Entity newcomer = w().spawn(sim::Health{0, 100}, sim::Player{});
  const ecs::Entity avatar = w().spawn(AvatarScene{newcomer, sim::ClassKind::Healer}, TintTeam{sim::Team::Blue},
                                       scene::Transform{}, scene::GlobalTransform{});
  (void)avatar;
  m.app->update();
  m.app->update();
  for (const Corpse& c : ecs::query<const Corpse&>(w())) EXPECT_NE(c.owner, newcomer);
}

}  // namespace
}  // namespace brindlemar::client
