// Status effects on the view: the tunnel-vision projection (its depth, its clamps, its swaps) and
// heading twists.
#include <gtest/gtest.h>

#include "client/camera/heading_twists.hpp"
#include "client/testing/flow_app.hpp"
#include "client/camera/tunnel_vision.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::FlowApp;

// Later expectations lean on these numbers, above all near 0.1 and far 1000.
render::PerspectiveProjection lens() {
  render::PerspectiveProjection p;
  p.fov = 1.4f;
  p.aspect_ratio = 16.0f / 9.0f;
  p.near = 0.1f;
  p.far = 1000.0f;
  return p;
}

// Reversed depth of a point `distance` ahead.
float depth_at(const Mat4& clip_from_view, float distance) {
  // The view looks along -Z, so a point ahead has a negative z.
  const Vec4 clip = clip_from_view * Vec4(0.0f, 0.0f, -distance, 1.0f);
  return clip.z / clip.w;
}

// With near 0.1 and limit 30, a point at distance d gets depth 0.1 * (30 - d) / (29.9 * d). That
// is 1 at 0.1, 0 at 30 and negative at 31, which puts it outside the clip range.
TEST(TunnelProjection, DepthRunsFromOneAtNearToZeroAtTheLimit) {
  const TunnelProjection p(lens(), 30.0f);
  EXPECT_FLOAT_EQ(p.far(), 30.0f);
  const Mat4 m = p.clip_from_view();
  EXPECT_NEAR(depth_at(m, 0.1f), 1.0f, 1e-6f);
  EXPECT_NEAR(depth_at(m, 30.0f), 0.0f, 1e-6f);
  EXPECT_LT(depth_at(m, 31.0f), 0.0f);  // clipped
  EXPECT_GT(depth_at(m, 29.0f), 0.0f);
  // Depth falls with distance, and x and y are the lens's own.
  EXPECT_GT(depth_at(m, 1.0f), depth_at(m, 2.0f));
  // The first two columns scale x and y and must match the lens exactly, or the picture would
  // change its field of view on a swap. The -1 in the third column makes w equal the distance
  // ahead.
  const Mat4 plain = lens().clip_from_view();
  EXPECT_EQ(m[0], plain[0]);
  EXPECT_EQ(m[1], plain[1]);
  EXPECT_EQ(m[3][3], 0.0f);
  EXPECT_EQ(m[2][3], -1.0f);
}

// A limit at or below near is raised to near + 0.001, here 0.101, and one beyond far falls back to
// 1000. The depth tolerance is wider than in the test above because far - near can be as small as
// 0.001, which magnifies rounding.
TEST(TunnelProjection, TheLimitIsKeptBetweenNearAndFar) {
  struct Case {
    float limit, far;
  };
  for (const Case c : {Case{30, 30}, Case{5000, 1000}, Case{0.05f, 0.101f}, Case{0.1f, 0.101f}, Case{-3, 0.101f}}) {
    const TunnelProjection p(lens(), c.limit);
    EXPECT_NEAR(p.far(), c.far, 1e-6f) << c.limit;
    EXPECT_NEAR(depth_at(p.clip_from_view(), p.far()), 0.0f, 1e-4f) << c.limit;
  }
}

// The corners are asked for at 500, well past the limit of 10, and still equal the lens's. 800 by
// 400 gives an aspect of 2, and sizes with a zero height leave it there.
TEST(TunnelProjection, CornersAndViewportFollowTheLens) {
  TunnelProjection p(lens(), 10.0f);
  EXPECT_EQ(p.frustum_corners(-0.1f, -500.0f), lens().frustum_corners(-0.1f, -500.0f));
  p.update(800, 400);
  EXPECT_EQ(p.normal.aspect_ratio, 2.0f);
  p.update(0, 0);
  p.update(100, 0);
  EXPECT_EQ(p.normal.aspect_ratio, 2.0f);
  const TunnelProjection q = p;
  EXPECT_TRUE(p.equals(q));
  EXPECT_FALSE(p.equals(TunnelProjection(p.normal, 11.0f)));
}

// One camera and one local player driven by the real sync system, so each test only sets effects
// and runs frames.
struct Tunnel {
  FlowApp app;
  ecs::Entity camera, player;

  Tunnel() {
    app.app().add_systems(app::Update, camera::sync_tunnel_vision);
    camera = app.w().spawn(PlayerCamera{}, render::Projection{lens()});
    player = app.w().spawn(LocalPlayer{}, sim::StatusEffects{});
  }
  // Each pair is a level and its remaining time. The insert replaces the whole component, so
  // effects from an earlier call do not linger.
  void effects(std::vector<std::pair<std::uint8_t, float>> levels) {
    sim::StatusEffects e;
    for (auto [level, remaining] : levels)
      e.active.push_back({sim::StatusEffect::TunnelVision{level}, remaining});
    app.w().insert(player, e);
  }
  const render::Projection& projection() { return *app.w().get<render::Projection>(camera); }
  // None stands for a projection that is not custom. A custom one is taken to be a
  // TunnelProjection, and the cast is not checked.
  std::optional<float> limit() {
    const auto* custom = projection().custom();
    if (!custom) return std::nullopt;
    return custom->get_as<TunnelProjection>()->limit;
  }
};

TEST(TunnelVision, TheCameraSwapsWhileTheEffectLasts) {
  Tunnel t;
  struct Step {
    std::vector<std::pair<std::uint8_t, float>> levels;
    std::optional<float> limit;
  };
  // The steps run in order on the same camera, so each starts from the projection the last one
  // left. Levels 1, 2 and 3 give 20, 15 and 10; with 1 and 3 together the shorter 10 wins. An
  // effect with no time left, or a level of 0 or 4, gives no limit.
  const Step steps[] = {
      {{}, std::nullopt},
      {{{2, 3.0f}}, 15.0f},
      {{{1, 3.0f}}, 20.0f},
      {{{1, 3.0f}, {3, 1.0f}}, 10.0f},
      {{{3, 0.0f}}, std::nullopt},
      {{{0, 5.0f}, {4, 5.0f}}, std::nullopt},
  };
  for (const Step& s : steps) {
    t.effects(s.levels);
    t.app.frame();
    EXPECT_EQ(t.limit(), s.limit);
  }
  EXPECT_EQ(t.projection(), render::Projection{lens()});
}

TEST(TunnelVision, WritesOnlyWhenItSwapsAndRestoresWithoutALocalPlayer) {
  Tunnel t;
  t.effects({{2, 3.0f}});
  t.app.frame();
  // The change tick is compared, not the value, because rewriting an equal projection would go
  // unnoticed in the value.
  const auto changed = [&] { return t.app.w().component_ticks<render::Projection>(t.camera)->changed; };
  const auto swapped = changed();
  t.app.frame(2);
  EXPECT_EQ(changed(), swapped);
  // Level 2 to 1 changes the limit in place.
  t.effects({{1, 3.0f}});
  t.app.frame();
  EXPECT_EQ(t.limit(), 20.0f);
  // With no local player there is no range, which must restore the lens just as an expired effect
  // does.
  t.app.w().despawn(t.player);
  t.app.frame();
  EXPECT_EQ(t.projection(), render::Projection{lens()});
  // An orthographic camera is never touched.
  const ecs::Entity flat = t.app.w().spawn(PlayerCamera{}, render::Projection{render::OrthographicProjection{}});
  // The helper writes to t.player, so it has to name the new entity before effects is called.
  t.player = t.app.w().spawn(LocalPlayer{}, sim::StatusEffects{});
  t.effects({{1, 3.0f}});
  t.app.frame();
  EXPECT_TRUE(std::holds_alternative<render::OrthographicProjection>(t.app.w().get<render::Projection>(flat)->kind));
}

// Both twists for the local player add up in one frame: 1.0 + 0.3 - 0.1 = 1.2, and the other
// player's 2.0 is left out. While the local player is respawning its 0.5 is dropped, so the yaw
// stays at 1.2.
TEST(HeadingTwists, TurnTheLivingLocalView) {
  FlowApp app;
  app.w().insert_resource(LookState{1.0f, 0.0f});
  app.app().add_message<sim::HeadingTwisted>();
  app.app().add_systems(app::Update, camera::apply_heading_twists);
  const ecs::Entity me = app.w().spawn(LocalPlayer{});
  const ecs::Entity other = app.w().spawn(sim::Player{});
  app.w().write_message(sim::HeadingTwisted{me, 0.3f});
  app.w().write_message(sim::HeadingTwisted{me, -0.1f});
  app.w().write_message(sim::HeadingTwisted{other, 2.0f});
  app.frame();
  EXPECT_NEAR(app.w().resource<LookState>().yaw, 1.2f, 1e-6f);
  app.frame();  // each message counts once
  EXPECT_NEAR(app.w().resource<LookState>().yaw, 1.2f, 1e-6f);
  app.w().insert(me, sim::Respawning{3.0f});
  app.w().write_message(sim::HeadingTwisted{me, 0.5f});
  app.frame();
  EXPECT_NEAR(app.w().resource<LookState>().yaw, 1.2f, 1e-6f);
}

}  // namespace
}  // namespace brindlemar::client
