// The local player's death with a manual clock: the stages and their timings per arena, the death
// camera's ease-out and its pull-in at walls, and the ghost fog.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string_view>

#include "client/camera/death_view.hpp"
#include "client/testing/flow_app.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::FlowApp;

// A player and a camera with the three death systems. The map is optional, so that a world without
// a MapDef can be tried as well.
struct Death {
  FlowApp app;
  ecs::Entity player, camera;

  explicit Death(std::optional<sim::MapId> map) {
    app.w().insert_resource(LookState{0.7f, 0.1f});
    app.w().insert_resource(DeathView{});
    if (map) {
      sim::MapDef def;
      def.id = *map;
      app.w().insert_resource(def);
    }
    // The order matters: the fog reads the stage left by the previous frame, while the camera
    // already sees the stage and elapsed time tracked in this one.
    app.app().add_systems(app::Update,
                          app::chain(camera::ghost_fog, camera::track_death_view, camera::death_camera));
    player = app.w().spawn(LocalPlayer{}, sim::Health{100, 100}, scene::Transform::from_xyz(2, 0, 3));
    camera = app.w().spawn(PlayerCamera{}, render::Camera{}, scene::Transform::from_xyz(0, 9, 9));
  }
  const DeathView& view() { return app.w().resource<DeathView>(); }
  // Two separate signs of death: a Respawning component with health still at 100, or zero health
  // without that component.
  void die(std::optional<float> respawn_delay) {
    if (respawn_delay) app.w().insert(player, sim::Respawning{*respawn_delay});
    else app.w().get_mut<sim::Health>(player)->current = 0;
  }
  // Undoes both kinds of death, whichever one was used.
  void revive() {
    app.w().remove<sim::Respawning>(player);
    app.w().get_mut<sim::Health>(player)->current = 100;
  }
  float camera_distance() {
    return glm::distance(app.w().get<scene::Transform>(camera)->translation,
                         app.w().get<scene::Transform>(player)->translation);
  }
  bool fogged() { return app.w().get<render::DistanceFog>(camera) != nullptr; }
};

TEST(DeathView, GhostsOnlyOnTheGhostArenas) {
  struct Case {
    std::optional<sim::MapId> map;
    std::optional<float> respawn_delay;  // none: dead by health alone
    DeathStage after_six_secs;
  };
  // A ghost needs a ghost arena and either a respawn delay that has run out or, when health alone
  // tells of the death, five seconds. The check at six seconds is past that limit.
  const Case cases[] = {
      {sim::MapId::VezuviroKeep, std::nullopt, DeathStage::Ghost},
      {sim::MapId::VezuviroKeep, 30.0f, DeathStage::Dead},  // the delay has not run out
      {sim::MapId::VezuviroKeep, 0.0f, DeathStage::Ghost},
      {sim::MapId::DemoArena, std::nullopt, DeathStage::Dead},
      {sim::MapId::DemoArena, 0.0f, DeathStage::Dead},
      {sim::MapId::DuelArena, std::nullopt, DeathStage::Dead},
      {std::nullopt, std::nullopt, DeathStage::Dead},
  };
  for (const Case& c : cases) {
    Death d(c.map);
    d.app.frame();
    EXPECT_EQ(d.view(), DeathView{});
    d.die(c.respawn_delay);
    d.app.frame();
    // The frame that notices the death counts as time zero and records the look's yaw.
    EXPECT_EQ(d.view().elapsed, 0.0f);
    EXPECT_EQ(d.view().yaw, 0.7f);
    // 360 frames of 1/60 s make the six seconds.
    d.app.frame(360);
    EXPECT_EQ(d.view().stage, c.after_six_secs);
    EXPECT_NEAR(d.view().elapsed, 6.0f, 1e-3f);
    d.revive();
    // One frame alive clears the whole view state, including the recorded yaw and the elapsed
    // time.
    d.app.frame();
    EXPECT_EQ(d.view(), DeathView{});
  }
}

TEST(DeathView, TheHealthDeathTurnsGhostAtFiveSeconds) {
  Death d(sim::MapId::VadarovoTemple);
  d.die(std::nullopt);
  d.app.frame();
  // The frame before this one was time zero, so 299 frames give 299 / 60 s and the next one
  // reaches 300 / 60 = 5 s exactly.
  d.app.frame(299);  // 4.983 s
  EXPECT_EQ(d.view().stage, DeathStage::Dead);
  d.app.frame();
  EXPECT_EQ(d.view().stage, DeathStage::Ghost);
}

TEST(DeathView, TheCameraEasesBackAndKeepsTheHeadingOfTheDeath) {
  // The distance grows from 1 to 6 units over two seconds, fast at first: halfway in time it has
  // covered 0.7071 of the five units, 1 + 5 * 0.7071 = 4.5355. After two seconds it stays at 6.
  EXPECT_NEAR(death_camera_distance(0.0f), 1.0f, 1e-6f);
  EXPECT_NEAR(death_camera_distance(1.0f), 4.5355339f, 1e-5f);
  EXPECT_EQ(death_camera_distance(2.0f), 6.0f);
  EXPECT_EQ(death_camera_distance(50.0f), 6.0f);

  Death d(sim::MapId::DemoArena);
  d.die(30.0f);
  d.app.frame();
  d.app.frame(60);
  EXPECT_NEAR(d.camera_distance(), 4.5355339f, 1e-3f);
  // Turning while dead changes the look, not the death camera.
  d.app.w().resource_mut<LookState>()->yaw = -2.0f;
  // One more second completes the two-second ease, hence the full 6 units.
  d.app.frame(60);
  EXPECT_NEAR(d.camera_distance(), 6.0f, 1e-5f);
  const scene::Transform& eye = *d.app.w().get<scene::Transform>(d.camera);
  // The camera looks along its local -z, so its +z points from the body to the camera. The yaw in
  // it must be the 0.7 of the death, not the later -2.
  const Vec3 back = eye.rotation * Vec3(0, 0, 1);
  EXPECT_NEAR(back.x, std::sin(0.7f) * std::cos(kDeathCameraPitch), 1e-5f);
  EXPECT_NEAR(back.y, -std::sin(kDeathCameraPitch), 1e-5f);
  // Position and rotation agree: the camera sits six units along that line, so it looks straight
  // at the body's origin.
  EXPECT_NEAR(glm::distance(eye.translation, Vec3(2, 0, 3) + back * 6.0f), 0.0f, 1e-4f);
}

TEST(DeathView, WallsPullTheCameraIn) {
  {
    // Inside solid terrain the camera comes to the body's origin.
    Death d(sim::MapId::VezuviroKeep);
    const std::array<std::string_view, 3> rows = {"###", "###", "###"};
    d.app.w().resource_mut<sim::MapDef>()->grid = sim::TileGrid::from_rows(rows, 0.0f, 0.0f);
    d.app.w().get_mut<scene::Transform>(d.player)->translation = Vec3(1.5f, 0.5f, 1.5f);
    d.die(30.0f);
    // The first frame is time zero, so 129 / 60 = 2.15 s have passed and the ease is over;
    // anything short of 6 units is the walls' doing.
    d.app.frame(130);
    EXPECT_NEAR(d.camera_distance(), 0.0f, 1e-5f);
  }
  {
    // On a real arena, the ray's hit less a tenth.
    Death d(sim::MapId::VezuviroKeep);
    const sim::MapDef keep = sim::map_def(sim::MapId::VezuviroKeep);
    d.app.w().insert_resource(keep);
    d.die(30.0f);
    d.app.frame(130);
    std::size_t pulled = 0;
    // 21 by 21 places, four units apart. The body is moved while dead, and the camera must settle
    // at each place within a single frame.
    for (float x = -40; x <= 40; x += 4)
      for (float z = -40; z <= 40; z += 4) {
        // Puts the body on the floor found below height 50, or at height 0 where there is none.
        // The extra half unit added below lifts the ray's start off that floor.
        const Vec3 at(x, keep.grid->surface_at(Vec3(x, 50, z)) ? keep.grid->surface_at(Vec3(x, 50, z))->floor : 0.0f, z);
        d.app.w().get_mut<scene::Transform>(d.player)->translation = at + Vec3(0, 0.5f, 0);
        d.app.frame();
        const scene::Transform& eye = *d.app.w().get<scene::Transform>(d.camera);
        const Vec3 back = eye.rotation * Vec3(0, 0, 1);
        const auto hit = keep.grid->ray_impact(at + Vec3(0, 0.5f, 0), back, 6.0f);
        // Less than a tenth from a wall the difference would be negative and put the camera in
        // front of the body, so it stops at 0.
        const float want = hit ? std::max(hit->distance - 0.1f, 0.0f) : 6.0f;
        EXPECT_NEAR(d.camera_distance(), want, 1e-4f);
        pulled += hit.has_value();
      }
    // Without a single hit the loop would have compared nothing but the open distance of 6.
    EXPECT_GT(pulled, 0u);
  }
}

TEST(DeathView, TheGhostFogComesAndGoesWithTheGhost) {
  Death d(sim::MapId::RorivuzeziRuins);
  d.die(0.0f);
  d.app.frame();
  // The stage turns Ghost after the fog ran this frame; the fog follows on the next.
  EXPECT_EQ(d.view().stage, DeathStage::Ghost);
  EXPECT_FALSE(d.fogged());
  d.app.frame();
  ASSERT_TRUE(d.fogged());
  EXPECT_EQ(*d.app.w().get<render::DistanceFog>(d.camera), ghost_fog_settings());
  EXPECT_EQ(ghost_fog_settings().falloff, render::FogFalloff::linear(-10.0f, 20.0f));
  EXPECT_EQ(d.app.w().get<render::Camera>(d.camera)->clear_color, render::ClearColorConfig::custom(kGhostGrey));
  // The grey is 150 of 255 in sRGB.
  EXPECT_NEAR(kGhostGrey.to_srgba().r, 0.5882353f, 1e-6f);
  d.revive();
  // Two frames again: the first ends the ghost stage after the fog system has run, the second lets
  // that system remove the fog and restore the clear colour.
  d.app.frame();
  d.app.frame();
  EXPECT_FALSE(d.fogged());
  EXPECT_EQ(d.app.w().get<render::Camera>(d.camera)->clear_color, render::ClearColorConfig{});
}

}  // namespace
}  // namespace brindlemar::client
