// The rune-cap notice on a real (offscreen) OpenGL window, in a real match where the local Eldritch
// keeps placing runes past its limit. Screenshots are saved when BRINDLEMAR_TEST_SHOT_DIR names a
// folder.
#include <gtest/gtest.h>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/hud/rune_feedback/notice.hpp"
#include "client/testing/gl_app.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::GlApp;
using test_support::pixel;

TEST(RuneShots, TheCapNoticeInARealMatch) {
  GlApp g({.argv = {"--quickstart", "--map", "keep", "--class", "eldritch", "--level", "4"}, .window = {1280, 720}});
  ASSERT_TRUE(g.app);
  if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  ASSERT_TRUE(g.run_until_scene_ready());
  for (int i = 0; i < 10; ++i) g.app->update();

  const auto local = ecs::query<ecs::Entity, const sim::SpellBook&, ecs::With<LocalPlayer>>(g.w()).single();
  ASSERT_TRUE(local);
  const auto [player, book] = *local;
  std::size_t rune_slot = book.spells.size();
  for (std::size_t i = 0; i < book.spells.size(); ++i)
    if (book.spells[i].delivery.is<sim::SpellDelivery::PlaceRune>()) rune_slot = i;
  ASSERT_LT(rune_slot, book.spells.size()) << "the Eldritch holds a rune";

  // Fire the rune slot, looking a little down, until the rules refuse one at the limit.
  g.w().resource_mut<SelectedSpell>()->value = rune_slot;
  g.w().resource_mut<LookState>()->pitch = -0.3f;
  g.w().write_message(window::MouseButtonInput{window::MouseButton::Left, window::ButtonState::Pressed, *window::primary_window(g.w())});
  const auto notice = [&] {
    auto n = ecs::query<const rune_feedback::RuneNotice&>(g.w()).single();
    return n && n->shown_at;
  };
  for (int i = 0; i < 600 && !notice(); ++i) {
    if (auto* power = g.w().get_mut<sim::Power>(player).operator->()) power->current = power->max;
    g.app->update();
  }
  ASSERT_TRUE(notice()) << "the local Eldritch was refused a rune past its limit";
  const render::Image img = g.shot("rune_cap_notice.png");
  // The grey text sits just below the middle.
  std::size_t grey = 0;
  for (std::uint32_t y = 720 / 2 + 60; y < 720 / 2 + 100; ++y)
    for (std::uint32_t x = 480; x < 800; ++x) {
      const glm::ivec3 p = pixel(img, x, y);
      grey += p.r > 110 && std::abs(p.r - p.g) < 20 && p.b >= p.r;
    }
  EXPECT_GT(grey, 30u) << "the notice's letters";
}

}  // namespace
}  // namespace brindlemar::client
