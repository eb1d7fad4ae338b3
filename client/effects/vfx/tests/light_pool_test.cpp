// The eight pooled lights: who gets them, how they fade over three frames, and what they do without a
// camera or when a request goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "client/camera/camera.hpp"
#include "client/effects/vfx/light_pool.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::ecs::Entity;
using testing::VfxWorld;

struct Pool {
  VfxWorld world;

  Entity request(Vec3 at, float intensity) {
    return world.w().spawn(VfxLight{engine::render::Color::white(), intensity, 10.0f},
                           engine::scene::Transform::from_translation(at));
  }
  Entity camera(Vec3 at) { return world.w().spawn(PlayerCamera{}, engine::scene::Transform::from_translation(at)); }

  // The served requests with the light they get, by request.
  struct Lit {
    Entity request;
    float intensity;
    bool shown;
    Vec3 at;
  };
  // Idle lights are left out of the list but checked to be hidden, so each call is also an
  // assertion on the rest of the pool. Sorting by request makes the result independent of the
  // query's order and comparable with lists in spawn order.
  std::vector<Lit> lit() {
    std::vector<Lit> out;
    for (auto [pooled, light, global, visibility] :
         engine::ecs::query<const PooledLight&, const engine::render::PointLight&,
                            const engine::scene::GlobalTransform&, const engine::scene::Visibility&>(world.w())) {
      if (!pooled.serving) {
        EXPECT_EQ(visibility, engine::scene::Visibility::Hidden);
        continue;
      }
      out.push_back({*pooled.serving, light.intensity, visibility != engine::scene::Visibility::Hidden,
                     global.translation()});
    }
    std::sort(out.begin(), out.end(), [](const Lit& a, const Lit& b) { return a.request < b.request; });
    return out;
  }
  std::vector<Entity> served() {
    std::vector<Entity> out;
    for (const Lit& l : lit()) out.push_back(l.request);
    return out;
  }
  // Gives 0 for a request without a light, so a waiting request and a released one read the same.
  float intensity_of(Entity request) {
    for (const Lit& l : lit())
      if (l.request == request) return l.intensity;
    return 0.0f;
  }
};

TEST(LightPool, WithoutRequestsEveryLightIsHidden) {
  Pool pool;
  pool.world.step(0.01);
  EXPECT_EQ(pool.world.all<PooledLight>().size(), kPooledLights);
  EXPECT_TRUE(pool.lit().empty());
  EXPECT_TRUE(pool.world.w().resource<LightPoolSeen>().entities.empty());
}

TEST(LightPool, TheBrightestFromTheCameraWinAndStandWhereTheirRequestsAre) {
  Pool pool;
  pool.camera(Vec3(0.0f));
  std::vector<Entity> requests;
  // Equal intensities leave the distance to decide: request 0 stands at x = 10 and request 9 at x
  // = 1, so with eight lights the first two spawned go without.
  for (int i = 0; i < 10; ++i) requests.push_back(pool.request(Vec3(static_cast<float>(10 - i), 0, 0), 100.0f));
  pool.world.step(0.01);
  // The two farthest (x = 10 and 9) lose.
  EXPECT_EQ(pool.served(), std::vector<Entity>(requests.begin() + 2, requests.end()));
  for (const Pool::Lit& l : pool.lit()) {
    EXPECT_TRUE(l.shown);
    EXPECT_EQ(l.at, pool.world.get<engine::scene::GlobalTransform>(l.request).translation());
  }
  // Inside one unit of the camera every request scores its full intensity.
  EXPECT_EQ(pool.intensity_of(requests[9]), 100.0f);
}

TEST(LightPool, TiesAtTheCutOffGoToTheSmallerEntity) {
  Pool pool;
  pool.camera(Vec3(0.0f));
  std::vector<Entity> requests;
  // Seven near requests take seven lights, and the two at distance 20 tie for the eighth. The
  // three at 40 lose to both, so the tie falls exactly on the cut-off.
  for (int i = 0; i < 7; ++i) requests.push_back(pool.request(Vec3(0, 0, static_cast<float>(i + 1)), 1000.0f));
  const Entity first = pool.request(Vec3(20, 0, 0), 1000.0f);
  const Entity second = pool.request(Vec3(0, 20, 0), 1000.0f);
  for (int i = 0; i < 3; ++i) pool.request(Vec3(0, 0, 40), 1000.0f);
  pool.world.step(0.01);
  const auto served = pool.served();
  EXPECT_TRUE(std::find(served.begin(), served.end(), first) != served.end());
  EXPECT_TRUE(std::find(served.begin(), served.end(), second) == served.end());
}

TEST(LightPool, WithoutACameraTheStrongestWin) {
  Pool pool;
  std::vector<Entity> requests;
  // Intensities run from 10 to 21 and grow with distance, so the first four lose. The last one
  // wins at x = 1100, which shows that distance does not count without a camera.
  for (int i = 0; i < 12; ++i)
    requests.push_back(pool.request(Vec3(static_cast<float>(i) * 100, 0, 0), 10.0f + static_cast<float>(i)));
  pool.world.step(0.01);
  EXPECT_EQ(pool.served(), std::vector<Entity>(requests.begin() + 4, requests.end()));
  EXPECT_EQ(pool.intensity_of(requests[11]), 21.0f);
}

TEST(LightPool, LightsChangeHandsOverThreeFrames) {
  Pool pool;
  pool.camera(Vec3(0.0f));
  std::vector<Entity> near;
  // Eight requests of 90 fill the pool, and the ninth, at the same spot with 80, has to wait.
  for (int i = 0; i < 8; ++i) near.push_back(pool.request(Vec3(0, 0, 2), 90.0f));
  const Entity waiting = pool.request(Vec3(0, 0, 2), 80.0f);
  pool.world.step(0.01);
  EXPECT_EQ(pool.intensity_of(near[0]), 90.0f);  // new this frame: full at once
  EXPECT_EQ(pool.intensity_of(waiting), 0.0f);

  // The waiting request becomes the brightest; the weakest of the others loses its light.
  pool.world.w().get_mut<VfxLight>(waiting)->intensity = 200.0f;
  // The fade works on the request's present intensity: near[7] goes through 6.67 and 3.33 to 0,
  // not down from 90. Its light is handed over in the frame it reaches 0, so the waiting request
  // starts at 200 / 3 = 66.7 in that same frame.
  pool.world.w().get_mut<VfxLight>(near[7])->intensity = 10.0f;
  pool.world.step(0.01);
  EXPECT_FLOAT_EQ(pool.intensity_of(near[7]), 10.0f * (2.0f / 3.0f));
  EXPECT_EQ(pool.intensity_of(waiting), 0.0f);  // no free light yet
  pool.world.step(0.01);
  EXPECT_FLOAT_EQ(pool.intensity_of(near[7]), 10.0f * (1.0f / 3.0f));
  pool.world.step(0.01);
  EXPECT_EQ(pool.intensity_of(near[7]), 0.0f);  // released
  // Only a request that is new this frame starts at full strength. This one was already there
  // while it waited, so it climbs by thirds.
  EXPECT_FLOAT_EQ(pool.intensity_of(waiting), 200.0f / 3.0f);  // it existed last frame: a third
  pool.world.step(0.01);
  EXPECT_FLOAT_EQ(pool.intensity_of(waiting), 200.0f * (2.0f / 3.0f));
  pool.world.step(0.01);
  EXPECT_FLOAT_EQ(pool.intensity_of(waiting), 200.0f);
}

TEST(LightPool, ADespawnedRequestIsHiddenInTheSameFrame) {
  Pool pool;
  pool.camera(Vec3(0.0f));
  const Entity gone = pool.request(Vec3(0, 0, 3), 100.0f);
  const Entity kept = pool.request(Vec3(0, 0, 3), 50.0f);
  pool.world.step(0.01);
  ASSERT_EQ(pool.served().size(), 2u);
  // Losing to a brighter request fades over three frames, but a request that no longer exists must
  // let go at once. It must also leave LightPoolSeen, which should list just the living one.
  pool.world.w().despawn(gone);
  pool.world.step(0.01);
  EXPECT_EQ(pool.served(), std::vector<Entity>{kept});
  EXPECT_EQ(pool.world.w().resource<LightPoolSeen>().entities, std::vector<Entity>{kept});
}

}  // namespace
}  // namespace brindlemar::client::vfx
