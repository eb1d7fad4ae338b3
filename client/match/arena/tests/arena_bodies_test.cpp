// The arena's bodies in the collision world: the demo arena's ground and four walls, nothing on a map
// with a grid, and nothing once the match is left.
#include <gtest/gtest.h>

#include <set>

#include "client/testing/match_app.hpp"
#include "engine/app/state.hpp"
#include "engine/physics/world.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;

const physics::PhysicsWorld& bodies(test_support::MatchApp& m) { return m.w().resource<physics::PhysicsWorld>(); }

TEST(ArenaBodies, TheDemoArenaIsItsGroundAndFourWallsAndAGridArenaHasNone) {
  struct Case {
    const char* map;
    std::size_t bodies;
  };
  for (const Case& c : {Case{"demo", 5}, Case{"keep", 0}, Case{"temple", 0}, Case{"duel", 0}}) {
    test_support::MatchApp m({"--quickstart", "--map", c.map});
    ASSERT_TRUE(m.app) << c.map;
    m.app->update();  // the first fixed step places the bodies
    EXPECT_EQ(bodies(m).body_count(), c.bodies) << c.map;

    m.w().resource<app::NextState<AppState>>().set(AppState::Menu);
    m.app->update();
    EXPECT_EQ(bodies(m).body_count(), 0u) << c.map << " after the match";
  }
}

TEST(ArenaBodies, FromTheCentreARayMeetsEachWallAt29AndAHalfAndTheGroundAtHeightZero) {
  test_support::MatchApp m({"--quickstart", "--map", "demo"});
  ASSERT_TRUE(m.app);
  m.app->update();
  const Vec3 centre(0.0f, 1.0f, 0.0f);
  std::set<ecs::Entity> walls;
  for (const Vec3 way : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)}) {
    const auto hit = bodies(m).cast_ray(centre, way, 100.0f);
    ASSERT_TRUE(hit) << way.x << "," << way.z;
    EXPECT_NEAR(hit->distance, 29.5f, 1e-3f) << way.x << "," << way.z;
    walls.insert(hit->entity);
  }
  EXPECT_EQ(walls.size(), 4u);
  // A wall is 6 high from the ground up: a ray along it at 5.9 still meets it, at 6.1 it passes over.
  EXPECT_TRUE(bodies(m).cast_ray(Vec3(0, 5.9f, 0), Vec3(1, 0, 0), 100.0f));
  EXPECT_FALSE(bodies(m).cast_ray(Vec3(0, 6.1f, 0), Vec3(1, 0, 0), 100.0f));

  const auto ground = bodies(m).cast_ray(centre, Vec3(0, -1, 0), 100.0f);
  ASSERT_TRUE(ground);
  EXPECT_NEAR(ground->point.y, 0.0f, 1e-3f);
  EXPECT_FALSE(walls.contains(ground->entity));
  // The ground reaches the walls: near a corner the floor is still there.
  const auto corner = bodies(m).cast_ray(Vec3(29.0f, 1.0f, -29.0f), Vec3(0, -1, 0), 100.0f);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->entity, ground->entity);
}

}  // namespace
}  // namespace brindlemar::client
