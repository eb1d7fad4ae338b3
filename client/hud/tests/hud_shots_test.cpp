// The in-match HUD on a real OpenGL window during an offline quick-start against bots: the bars,
// the node bars, the spellbook and the crosshair where they belong, the combat log busy, the respawn
// and the end overlays. Screenshots are saved when BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/base/app_state.hpp"
#include "client/hud/chat_log/log.hpp"
#include "client/hud/components.hpp"
#include "client/testing/gl_app.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using test_support::GlApp;
using test_support::pixel;

// The window rectangle of a node.
struct Rect {
  Vec2 min, max;
  Vec2 centre() const { return 0.5f * (min + max); }
};
Rect rect_of(ecs::World& w, ecs::Entity e) {
  const auto* cn = w.get<eui::ComputedNode>(e);
  const auto* g = w.get<eui::UiGlobalTransform>(e);
  const Vec2 a = g->affine.apply(-0.5f * cn->size), b = g->affine.apply(0.5f * cn->size);
  return {glm::min(a, b), glm::max(a, b)};
}
template <typename Marker>
ecs::Entity one(ecs::World& w) {
  auto e = ecs::query<ecs::Entity, ecs::With<Marker>>(w).single();
  return e ? *e : ecs::Entity::PLACEHOLDER;
}
ecs::Entity fill_of(ecs::World& w, hud::StatKind kind) {
  for (auto [e, f] : ecs::query<ecs::Entity, const hud::StatFill&>(w))
    if (f.kind == kind) return e;
  return ecs::Entity::PLACEHOLDER;
}

TEST(HudShots, QuickStartShowsTheHudThenTheRespawnAndEndOverlays) {
  for (const UVec2 size : {UVec2(1280, 720), UVec2(640, 480)}) {
    SCOPED_TRACE(fmt::format("{}x{}", size.x, size.y));
    GlApp g({.argv = {"--quickstart", "--map", "keep"}, .window = size});
    ASSERT_TRUE(g.app);
    if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
    ASSERT_TRUE(g.run_until_scene_ready());
    for (int i = 0; i < 30; ++i) g.app->update();
    const std::string tag = fmt::format("{}x{}", size.x, size.y);

    // The health bar sits at the top left, green over its dark track.
    const Rect hp = rect_of(g.w(), fill_of(g.w(), hud::StatKind::HealthBar));
    EXPECT_LT(hp.min.x, size.x * 0.25f);
    EXPECT_LT(hp.max.y, size.y * 0.15f);
    // The power bar at the top right.
    EXPECT_GT(rect_of(g.w(), fill_of(g.w(), hud::StatKind::PowerBar)).min.x, size.x * 0.5f);
    // The crosshair crosses at the window's centre.
    const Rect cross = rect_of(g.w(), one<hud::Crosshair>(g.w()));
    EXPECT_NEAR(cross.centre().x, size.x / 2.0f, 1.0f);
    EXPECT_NEAR(cross.centre().y, size.y / 2.0f, 1.0f);
    // The spellbook holds the class's first page.
    EXPECT_GT((ecs::query<ecs::Entity, ecs::With<hud::SpellbookName>>(g.w()).count()), 0u);
    const render::Image plain = g.shot(fmt::format("hud_{}.png", tag));
    const glm::ivec3 green = pixel(plain, static_cast<std::uint32_t>(hp.min.x + 3), static_cast<std::uint32_t>(hp.centre().y));
    EXPECT_GT(green.g, green.r + 40) << "the health fill is green";

    // A busy combat log.
    for (const char* line : {"You hit Blue Wizard", "Blue Wizard hit you", "You killed Yellow Healer"})
      g.w().resource_mut<ChatLog>()->push(line);
    g.app->update();
    g.app->update();
    g.shot(fmt::format("hud_{}_log.png", tag));

    // Dead: the respawn overlay.
    const auto local = ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(g.w()).single();
    ASSERT_TRUE(local);
    // Dead for real: a positive health would end the respawn at once.
    const float health = g.w().get<sim::Health>(*local)->current;
    g.w().get_mut<sim::Health>(*local)->current = 0.0f;
    g.w().insert(*local, sim::Respawning{4.0f});
    g.app->update();
    g.app->update();
    EXPECT_EQ(*g.w().get<scene::Visibility>(one<hud::RespawnOverlay>(g.w())), scene::Visibility::Visible);
    g.shot(fmt::format("hud_{}_respawn.png", tag));
    g.w().remove<sim::Respawning>(*local);
    g.w().get_mut<sim::Health>(*local)->current = health;

    // The end of the match.
    g.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{sim::Team::Red};
    g.app->update();
    g.app->update();
    EXPECT_EQ(*g.w().get<scene::Visibility>(one<hud::EndOverlay>(g.w())), scene::Visibility::Visible);
    EXPECT_EQ(g.w().get<eui::Text>(one<hud::EndTitle>(g.w()))->value, "RED WINS");
    g.shot(fmt::format("hud_{}_end.png", tag));
  }
}

}  // namespace
}  // namespace brindlemar::client
