// The first-person camera with scripted input and a manual clock: mouse look (sensitivity, smoothing,
// turn cap, pitch limit, the cursor lock it needs), the facing at match start, the eye placement and
// the cursor's grab.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/camera/camera.hpp"
#include "client/camera/cursor.hpp"
#include "client/camera/intents.hpp"
#include "client/camera/mouse_look.hpp"
#include "client/testing/flow_app.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::FlowApp;

// Runs mouse_look as the test's own system, with the cursor locked from the start because an
// unlocked one turns nothing.
struct Look {
  FlowApp app;

  explicit Look(MouseSensitivity s = {}) {
    app.w().insert_resource(LookState{});
    app.w().insert_resource(s);
    app.app().add_systems(app::Update, camera::mouse_look);
    lock(true);
  }
  void lock(bool on) {
    app.w().get_mut<window::CursorOptions>(app.window())->grab_mode =
        on ? window::CursorGrabMode::Locked : window::CursorGrabMode::None;
  }
  // One frame with this motion; the view's change in it.
  LookState move(Vec2 motion) {
    // The view is copied before the frame, so the result is what this one frame changed and not
    // the accumulated angle.
    const LookState before = look();
    // Zero motion sends no message at all, so move({0, 0}) shows what a frame does with motion
    // queued earlier.
    if (motion != Vec2(0.0f)) app.w().write_message(window::MouseMotion{motion});
    app.frame();
    return {look().yaw - before.yaw, look().pitch - before.pitch};
  }
  LookState look() { return app.w().resource<LookState>(); }
};

TEST(MouseLook, SensitivityScalesEachAxis) {
  struct Case {
    MouseSensitivity s;
    float yaw, pitch;
  };
  // One unit of motion turns the view by 0.0022 rad times the factor, and positive motion lowers
  // the angle: 10 * 0.0022 * 2 = 0.044 of yaw, 5 * 0.0022 * 0.5 = 0.0055 of pitch.
  const Case cases[] = {
      {{}, -0.022f, -0.011f},
      {{2.0f, 1.0f}, -0.044f, -0.011f},
      {{1.0f, 0.5f}, -0.022f, -0.0055f},
  };
  for (const Case& c : cases) {
    Look l(c.s);
    const LookState d = l.move({10, 5});
    EXPECT_NEAR(d.yaw, c.yaw, 1e-6f);
    EXPECT_NEAR(d.pitch, c.pitch, 1e-6f);
  }
}

TEST(MouseLook, OnlyALockedCursorTurnsTheViewAndSmoothingReplaysNothingAfterwards) {
  Look l({1, 1, true, false, true});
  l.app.frame();
  l.move({10, 0});  // half of it now, half still queued
  l.lock(false);
  // The unlocked frame must discard both its own motion and the half still queued.
  EXPECT_EQ(l.move({50, 50}).yaw, 0.0f);
  l.lock(true);
  // Had the queue survived the unlock, the remaining 5 units would turn the view by -0.011 here.
  EXPECT_EQ(l.move({0, 0}).yaw, 0.0f);
}

TEST(MouseLook, SmoothingSpreadsAFrameOverOneThirtiethOfASecond) {
  Look l({1, 1, true, false, true});
  l.app.frame();
  // A frame lasts 1/60 s, so 1/30 s is two frames: -0.022 in all, -0.011 in each, and nothing left
  // for the third.
  const float whole = -0.0022f * 10.0f;
  EXPECT_NEAR(l.move({10, 0}).yaw, whole / 2, 1e-6f);
  EXPECT_NEAR(l.move({0, 0}).yaw, whole / 2, 1e-6f);
  EXPECT_NEAR(l.move({0, 0}).yaw, 0.0f, 1e-9f);
  // Without smoothing the same motion lands at once.
  Look plain;
  plain.app.frame();
  EXPECT_NEAR(plain.move({10, 0}).yaw, whole, 1e-6f);
}

TEST(MouseLook, TheTurnCapLimitsYawButNotPitch) {
  Look l({1, 1, true, true, false});
  l.app.frame();
  // Uncapped, this yaw would be -220 rad. The pitch, 100 * 0.0022 = 0.22, passes through
  // unchanged.
  const LookState d = l.move({100000, 100});
  EXPECT_NEAR(d.yaw, -kTurnCapRadiansPerSec / 60.0f, 1e-5f);
  EXPECT_NEAR(d.pitch, -0.22f, 1e-6f);
  // The cap holds in the other direction too, and the excess of the previous frame is not carried
  // over: it would cancel this turn.
  EXPECT_NEAR(l.move({-100000, 0}).yaw, kTurnCapRadiansPerSec / 60.0f, 1e-5f);
}

TEST(MouseLook, PitchStopsShortOfStraightUpAndYawNeverWraps) {
  Look l;
  // About 2200 rad upwards before the limit. The comparison is exact because the pitch must land
  // on the limit itself.
  l.move({0, -1e6f});
  EXPECT_EQ(l.look().pitch, kPitchLimit);
  l.move({0, 1e7f});
  EXPECT_EQ(l.look().pitch, -kPitchLimit);
  // Ten turns of 1000 * 0.0022 = 2.2 rad add up to 22, more than three full circles, so any
  // wrapping would show.
  for (int i = 0; i < 10; ++i) l.move({-1000, 0});
  EXPECT_NEAR(l.look().yaw, 22.0f, 1e-3f);
}

TEST(MouseLook, AnUnusableMotionReportLeavesTheViewAlone) {
  Look l;
  l.app.frame();
  // A NaN added to an angle would stay there through every later frame, so one bad report could
  // ruin the view for good. The checks ask for finite angles; they do not settle what becomes of
  // the valid y beside the NaN.
  l.move({std::numeric_limits<float>::quiet_NaN(), 1});
  l.move({std::numeric_limits<float>::infinity(), 0});
  EXPECT_TRUE(std::isfinite(l.look().yaw));
  EXPECT_TRUE(std::isfinite(l.look().pitch));
}

// Starts with a turned view and spell 7 selected, so a reset to zero is visible as a change.
struct Scene {
  FlowApp app;
  ecs::Entity camera;

  Scene() {
    app.w().insert_resource(LookState{0.5f, -0.2f});
    app.w().insert_resource(SelectedSpell{7});
    camera = app.w().spawn(PlayerCamera{}, scene::Transform::from_xyz(0, 1.6f, 8));
  }
  const scene::Transform& eye() { return *app.w().get<scene::Transform>(camera); }
};

TEST(Camera, AMatchStartsFacingTheArenaCentreFromTheTeamsSpawn) {
  struct Case {
    sim::MapId map;
    std::optional<sim::Team> local;
    Vec3 spawn, node;
    float yaw;
  };
  const float pi = std::numbers::pi_v<float>;
  // Forward at a yaw is (-sin, -cos) in x and z. From (10, 1, 0) the centre lies towards -x, so
  // the yaw is pi / 2; from (0, 0, -5) it lies towards +z, which is pi. In the last case the
  // centre would give pi / 4, so pi proves that the node was used.
  const Case cases[] = {
      {sim::MapId::DemoArena, sim::Team::Red, {10, 1, 0}, {}, pi / 2},
      {sim::MapId::DemoArena, std::nullopt, {0, 0, -5}, {}, pi},  // no local player yet: red
      {sim::MapId::VadarovoTemple, sim::Team::Red, {10, 0, 10}, {10, 0, 20}, pi},  // towards its own node
  };
  for (const Case& c : cases) {
    Scene s;
    sim::MapDef map;
    map.id = c.map;
    // The team's value indexes both spawns and nodes; without a local player red's entries are
    // filled.
    const auto tag = static_cast<std::size_t>(c.local.value_or(sim::Team::Red));
    map.spawns[tag] = c.spawn;
    map.nodes[tag] = c.node;
    s.app.w().insert_resource(map);
    if (c.local) s.app.w().spawn(LocalPlayer{}, *c.local);
    s.app.app().add_systems(app::Update, camera::reset_look);
    s.app.frame();
    EXPECT_NEAR(s.app.w().resource<LookState>().yaw, c.yaw, 1e-5f);
    EXPECT_EQ(s.app.w().resource<LookState>().pitch, 0.0f);
    EXPECT_EQ(s.app.w().resource<SelectedSpell>().value, 0u);
  }
}

TEST(Camera, TheEyeFollowsTheLocalPlayerAndItsCrouch) {
  Scene s;
  s.app.app().add_systems(app::Update, camera::sync_camera);
  const ecs::Entity player = s.app.w().spawn(LocalPlayer{}, scene::Transform::from_xyz(3, 2, 1));
  s.app.frame();
  // The standing eye is 1.125 above the player's origin: 2 + 1.125.
  EXPECT_EQ(s.eye().translation, Vec3(3, 3.125f, 1));
  const Vec3 forward = s.eye().rotation * Vec3(0, 0, -1);
  // The look's yaw of 0.5 and pitch of -0.2 must reach the camera's rotation, with the yaw turning
  // about the vertical axis.
  EXPECT_NEAR(forward.x, -std::sin(0.5f) * std::cos(-0.2f), 1e-5f);
  EXPECT_NEAR(forward.y, std::sin(-0.2f), 1e-5f);
  s.app.w().insert(player, sim::Posture{true});
  s.app.frame();
  EXPECT_EQ(s.eye().translation, Vec3(3, 1.875f, 1));  // 1.25 lower
  // Two local players: the camera stays where it was.
  s.app.w().spawn(LocalPlayer{}, scene::Transform::from_xyz(-9, 0, 0));
  // Standing up again would raise a camera that still followed this player to 3.125, so the
  // unchanged 1.875 shows that it follows neither.
  s.app.w().insert(player, sim::Posture{false});
  s.app.frame();
  EXPECT_EQ(s.eye().translation, Vec3(3, 1.875f, 1));
}

TEST(Cursor, LockedInPlayFreeWhenPausedOrEndedAndReleasedOnLeaving) {
  FlowApp app;
  app.w().insert_resource(Paused{});
  app.w().insert_resource(sim::MatchState{});
  app.app().add_systems(app::Update, camera::manage_cursor);
  // Reads the component afresh on each call, after whatever the last frame did to it.
  const auto cursor = [&] { return *app.w().get<window::CursorOptions>(app.window()); };
  const window::CursorOptions locked{window::CursorGrabMode::Locked, false}, free{window::CursorGrabMode::None, true};
  app.frame();
  EXPECT_EQ(cursor(), locked);
  app.w().resource_mut<Paused>()->value = true;
  app.frame();
  EXPECT_EQ(cursor(), free);
  app.w().resource_mut<Paused>()->value = false;
  app.frame();
  EXPECT_EQ(cursor(), locked);
  // Visibility is set only with a change of grab.
  app.w().get_mut<window::CursorOptions>(app.window())->visible = true;
  app.frame();
  EXPECT_TRUE(cursor().visible);
  // Paused is still false here, so the end of the match alone frees the cursor.
  app.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{};
  app.frame();
  EXPECT_EQ(cursor(), free);

  // Leaving is tried in a fresh app where the test adds neither Paused nor MatchState, starting
  // from a locked, hidden cursor.
  FlowApp leaving;
  leaving.app().add_systems(app::Update, camera::release_cursor);
  *leaving.w().get_mut<window::CursorOptions>(leaving.window()) = locked;
  leaving.frame();
  EXPECT_EQ(*leaving.w().get<window::CursorOptions>(leaving.window()), free);
}

}  // namespace
}  // namespace brindlemar::client
