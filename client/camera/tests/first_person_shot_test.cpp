// Playing the offline quick-start in first person on a real OpenGL window, by scripted keyboard and
// mouse input: the player walks and turns, a click casts, and after its death the view becomes the
// death camera and then the grey ghost view.
#include <gtest/gtest.h>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/death_view.hpp"
#include "sim/status.hpp"
#include "client/testing/gl_app.hpp"
#include "engine/app/time.hpp"
#include "engine/window/input.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using window::KeyCode;

struct Play {
  test_support::GlApp q;
  // Alone on the arena, so nothing but the player changes the picture between two shots.
  // Each frame is one simulation step long, so the walk does not depend on how fast frames draw.
  explicit Play(const char* map) : q({.argv = {"--solo", "--map", map}}) {
    if (q.app) q.app->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  }
  ecs::World& w() { return q.w(); }
  ecs::Entity window() { return *window::primary_window(w()); }
  ecs::Entity player() {
    auto e = ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(w()).single();
    return e ? *e : ecs::Entity::PLACEHOLDER;
  }
  Vec3 at() { return w().get<scene::Transform>(player())->translation; }
  void key(KeyCode k, bool down) {
    auto m = down ? window::KeyboardInput::press(k) : window::KeyboardInput::release(k);
    m.window = window();
    w().write_message(m);
  }
  void click(bool down) {
    w().write_message(window::MouseButtonInput{
        window::MouseButton::Left, down ? window::ButtonState::Pressed : window::ButtonState::Released, window()});
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) q.app->update();
  }
};

// Share of pixels that differ clearly between two captures of one size.
double changed(const render::Image& a, const render::Image& b) {
  std::size_t differ = 0;
  const std::size_t n = std::size_t{a.width} * a.height;
  for (std::size_t i = 0; i < n; ++i) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(int(a.data[i * 4 + c]) - int(b.data[i * 4 + c]));
    differ += d > 24;
  }
  return n ? static_cast<double>(differ) / static_cast<double>(n) : 0.0;
}

TEST(FirstPersonShot, WalkTurnAndCastThenDieAndWalkAsAGhost) {
  Play p("keep");
  ASSERT_TRUE(p.q.app);
  if (!p.q.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  ASSERT_TRUE(p.q.run_until_scene_ready());
  ASSERT_EQ(p.w().resource<app::State<AppState>>().current, AppState::InGame);
  p.frames(5);
  // In play the cursor is locked for mouse look.
  EXPECT_EQ(p.w().get<window::CursorOptions>(p.window())->grab_mode, window::CursorGrabMode::Locked);
  const render::Image before = p.q.shot("fp_before.png");
  const Vec3 start = p.at();
  const float yaw = p.w().resource<LookState>().yaw;

  // Walk forward for a while, turning right as we go.
  p.key(KeyCode::KeyW, true);
  for (int i = 0; i < 40; ++i) {
    p.w().write_message(window::MouseMotion{Vec2(10.0f, 0.0f)});
    p.frames(1);
  }
  p.key(KeyCode::KeyW, false);
  p.frames(3);
  EXPECT_NEAR(p.w().resource<LookState>().yaw, yaw - 40 * 10 * 0.0022f, 1e-4f);
  const Vec3 walked = p.at() - start;
  EXPECT_GT(glm::length(Vec2(walked.x, walked.z)), 0.5f);
  // It walked roughly where it looked at the start of the walk.
  EXPECT_GT(glm::dot(glm::normalize(Vec2(walked.x, walked.z)), Vec2(-std::sin(yaw), -std::cos(yaw))), 0.3f);
  const render::Image after = p.q.shot("fp_after_walk_and_turn.png");
  EXPECT_GT(changed(before, after), 0.2);

  // A click casts the selected spell.
  std::size_t casts = 0;
  auto* cast_messages = p.w().messages<sim::SpellCast>();
  ASSERT_NE(cast_messages, nullptr);
  ecs::MessageCursor cursor;
  cast_messages->mark_read(cursor);
  p.click(true);
  p.frames(2);
  p.click(false);
  for (int i = 0; i < 30 && casts == 0; ++i) {
    p.frames(1);
    for (const sim::SpellCast& c : cast_messages->read(cursor)) casts += c.caster == p.player();
  }
  EXPECT_GT(casts, 0u);
  // The body slides on after the key is let go; the pictures compared below are taken at rest.
  for (int i = 0; i < 300; ++i) {
    const Vec3 was = p.at();
    p.frames(1);
    if (glm::distance(was, p.at()) < 1e-4f) break;
  }
  p.frames(2);
  const render::Image cast = p.q.shot("fp_cast.png");

  // Tunnel vision: nothing beyond ten units is drawn, so the far walls give way to the clear colour.
  p.w().get_mut<sim::StatusEffects>(p.player())->apply(sim::StatusEffect::TunnelVision{3}, 5.0f);
  p.frames(3);
  const render::Image tunnel = p.q.shot("fp_tunnel_vision.png");
  EXPECT_GT(changed(cast, tunnel), 0.05);
  p.w().get_mut<sim::StatusEffects>(p.player())->active.clear();
  p.frames(3);
  EXPECT_LT(changed(cast, p.q.capture()), 0.05);

  // Death: the camera eases back and looks down on the body.
  p.w().get_mut<sim::Health>(p.player())->current = 0.0f;
  for (int i = 0; i < 30 && !p.w().get<sim::Respawning>(p.player()); ++i) p.frames(1);
  ASSERT_NE(p.w().get<sim::Respawning>(p.player()), nullptr);
  // A long delay holds the death camera for as long as the frames of this slow renderer take.
  p.w().get_mut<sim::Respawning>(p.player())->remaining = 600.0f;
  p.frames(20);
  EXPECT_EQ(p.w().resource<DeathView>().stage, DeathStage::Dead);
  const Vec3 eye = p.w().get<scene::Transform>(*ecs::query<ecs::Entity, ecs::With<PlayerCamera>>(p.w()).single())->translation;
  EXPECT_GT(glm::distance(eye, p.at()), 1.0f);
  p.q.shot("fp_death_camera.png");
  // The respawn delay runs out away from the node: a ghost in grey fog.
  if (auto r = p.w().get_mut<sim::Respawning>(p.player())) r->remaining = 0.0f;
  p.frames(5);
  EXPECT_EQ(p.w().resource<DeathView>().stage, DeathStage::Ghost);
  const render::Image ghost = p.q.shot("fp_ghost.png");
  // The ghost grey fills most of the view.
  std::size_t grey = 0;
  for (std::size_t i = 0; i < std::size_t{ghost.width} * ghost.height; ++i) {
    const int r = ghost.data[i * 4], g = ghost.data[i * 4 + 1], b = ghost.data[i * 4 + 2];
    grey += std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 90;
  }
  EXPECT_GT(double(grey) / (double(ghost.width) * ghost.height), 0.5);
}

}  // namespace
}  // namespace brindlemar::client
