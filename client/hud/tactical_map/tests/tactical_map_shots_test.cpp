// The tactical map on a real OpenGL window during offline matches on the keep (on its ground floor
// and on its highest floor) and on the glacier: the panel in the bottom-right corner, the white arrow
// and the bright outline of the player's floor inside it. Screenshots are saved when
// BRINDLEMAR_TEST_SHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "client/base/app_state.hpp"
#include "client/hud/tactical_map/map_types.hpp"
#include "client/testing/gl_app.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using test_support::GlApp;
using test_support::pixel;

struct Rect {
  Vec2 min, max;
};
Rect rect_of(ecs::World& w, ecs::Entity e) {
  const auto* cn = w.get<eui::ComputedNode>(e);
  const auto* g = w.get<eui::UiGlobalTransform>(e);
  const Vec2 a = g->affine.apply(-0.5f * cn->size), b = g->affine.apply(0.5f * cn->size);
  return {glm::min(a, b), glm::max(a, b)};
}

// The highest floor of the arena with room to stand, and a tile centre on it.
Vec3 highest_floor(const sim::MapDef& map) {
  Vec3 best(0, -1e9f, 0);
  const sim::TileGrid& g = *map.grid;
  for (int row = 0; row < g.height(); ++row)
    for (int col = 0; col < g.width(); ++col) {
      const Vec3 c = g.tile_center(col, row);
      for (const auto& span : g.column_intervals(c))
        if (span.top - span.floor >= 2.0f && span.floor > best.y) best = Vec3(c.x, span.floor, c.z);
    }
  return best;
}

struct Shot {
  std::string map;
  bool upstairs;
  std::string name;
};

TEST(TacticalMapShots, PanelArrowAndFloorOutline) {
  for (const Shot& s : {Shot{"keep", false, "tactical_map_keep_ground.png"}, Shot{"keep", true, "tactical_map_keep_upper.png"},
                        Shot{"glacier", false, "tactical_map_glacier.png"}}) {
    SCOPED_TRACE(s.name);
    GlApp g({.argv = {"--quickstart", "--map", s.map}, .window = UVec2(1280, 720)});
    ASSERT_TRUE(g.app);
    if (!g.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
    ASSERT_TRUE(g.run_until_scene_ready());
    if (s.upstairs) {
      // The local player stands on the keep's highest floor; the rules do not move this stand-in.
      for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(g.w())) g.w().remove<LocalPlayer>(e);
      const Vec3 at = highest_floor(g.w().resource<sim::MapDef>());
      g.w().spawn(LocalPlayer{}, scene::Transform::from_xyz(at.x, at.y + 0.1f, at.z));
    }
    for (int i = 0; i < 20; ++i) g.app->update();

    auto overlay = ecs::query<ecs::Entity, ecs::With<tactical_map::MapOverlay>>(g.w()).single();
    ASSERT_TRUE(overlay);
    const Rect panel = rect_of(g.w(), *overlay);
    // Right 12 px and bottom 48 px off the corner of a 1280 x 720 window; 320 x 288 large.
    EXPECT_NEAR(panel.max.x, 1268.0f, 1.0f);
    EXPECT_NEAR(panel.max.y, 672.0f, 1.0f);
    EXPECT_NEAR(panel.max.x - panel.min.x, 320.0f, 1.0f);
    EXPECT_NEAR(panel.max.y - panel.min.y, 288.0f, 1.0f);

    const render::Image img = g.shot(s.name);
    ASSERT_EQ(img.width, 1280u);
    // Around the player's point on the map: the white arrow over its dark under-lines.
    const auto& c = g.w().resource<tactical_map::MapCache>();
    auto me = ecs::query<const scene::Transform&, ecs::With<LocalPlayer>>(g.w()).single();
    ASSERT_TRUE(me);
    const Vec2 at = panel.min + c.offset + (Vec2(me->translation.x, me->translation.z) - c.bounds_min) * c.scale;
    int white = 0, dark = 0;
    for (int dy = -10; dy <= 10; ++dy)
      for (int dx = -10; dx <= 10; ++dx) {
        const auto p = pixel(img, static_cast<std::uint32_t>(at.x) + dx, static_cast<std::uint32_t>(at.y) + dy);
        white += p.r > 225 && p.g > 225 && p.b > 225;
        dark += p.r < 70 && p.g < 70 && p.b < 70;
      }
    EXPECT_GE(white, 6);
    EXPECT_GE(dark, 6);
    const auto& cache = g.w().resource<tactical_map::MapCache>();
    EXPECT_TRUE(cache.floor_bounds);
    EXPECT_GE(cache.sites.size(), 3u);
  }
}

}  // namespace
}  // namespace brindlemar::client
