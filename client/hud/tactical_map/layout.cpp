/*
 * Turns the window size and the arena into the numbers the map is drawn with. `map_layout` chains
 * the steps, each needing the one before: fitted canvas, panel size, world bounds, projection. The
 * arrow and stroke helpers work apart from that chain, on points already projected to panel
 * pixels.
 */
#include "client/hud/tactical_map/layout.hpp"

#include <algorithm>
#include <cmath>

namespace brindlemar::client::tactical_map {

namespace eui = engine::ui;

// A 1280 x 720 canvas gives 320 x 288: the width is capped from 409.6, the height is not.
Vec2 panel_size(Vec2 canvas) {
  return Vec2(std::clamp(0.32f * canvas.x, 1.0f, 320.0f), std::clamp(0.40f * canvas.y, 1.0f, 320.0f));
}

WorldBounds world_bounds(const sim::MapDef& map) {
  if (map.grid) {
    const Vec2 origin = map.grid->origin();
    // A grid cell covers 2 world units, hence the factor.
    return {origin, origin + 2.0f * Vec2(static_cast<float>(map.grid->width()), static_cast<float>(map.grid->height()))};
  }
  WorldBounds b{Vec2(-30.0f), Vec2(30.0f)};
  const auto include = [&](const engine::Vec3& p) {
    const Vec2 xz(p.x, p.z);
    b.min = glm::min(b.min, xz - 2.0f);
    b.max = glm::max(b.max, xz + 2.0f);
  };
  for (const auto& node : map.nodes) include(node);
  for (const auto& pool : map.pools) include(pool.position);
  return b;
}

Projection fit_projection(Vec2 panel, const WorldBounds& bounds) {
  const Vec2 inner = glm::max(panel - Vec2(24.0f, 56.0f), Vec2(1.0f));
  const Vec2 extent = glm::max(bounds.max - bounds.min, Vec2(1.0f));
  const float scale = std::min(inner.x / extent.x, inner.y / extent.y);
  // One scale for both axes keeps the arena's proportions, and the spare room is split evenly. A
  // 320 x 288 panel with a 60 x 60 area has 296 x 232 inside, so the scale is 232 / 60 and the
  // offset (44, 24).
  return {bounds.min, (inner - extent * scale) / 2.0f + Vec2(12.0f, 24.0f), scale};
}

std::int32_t height_level(float y) {
  const float l = std::floor(2.0f * y);
  // A position off every scale still gets a level, the nearest one an i32 holds.
  if (!(l == l)) return 0;
  // The upper limit is the largest float below 2^31; 2^31 itself would overflow the cast. A height
  // of 3.7 gives level 7, and -0.2 gives -1.
  return static_cast<std::int32_t>(std::clamp(l, -2147483648.0f, 2147483520.0f));
}

std::array<Segment, 3> arrow_segments(Vec2 p, float yaw) {
  const Vec2 d(std::sin(yaw), std::cos(yaw));
  const Vec2 side(d.y, -d.x);
  // Panel y grows downwards, so the tip lies at minus `d`: yaw 0 puts it 8 px above `p`, and a
  // quarter turn (pi / 2) 8 px to its left.
  const Vec2 tip = p - 8.0f * d;
  const Vec2 back = p + 4.0f * d;
  const Vec2 left = back - 5.0f * side;
  const Vec2 right = back + 5.0f * side;
  return {Segment{left, tip}, Segment{tip, right}, Segment{p + 6.0f * d, p - 4.0f * d}};
}

StrokeGeometry stroke_node(const Segment& s, float width) {
  const Vec2 delta = s.b - s.a;
  const float length = std::hypot(delta.x, delta.y);
  const Vec2 mid = (s.a + s.b) * 0.5f;
  StrokeGeometry g;
  g.node.position_type = eui::PositionType::Absolute;
  // The unrotated rectangle is centred on the midpoint, because the rotation turns it about its
  // centre. From (0, 0) to (6, 8) it is 10 px long with its left edge at -2.
  g.node.left = eui::px(mid.x - length / 2.0f);
  g.node.top = eui::px(mid.y - width / 2.0f);
  g.node.width = eui::px(length);
  g.node.height = eui::px(width);
  g.transform.rotation = eui::Rot2::radians(std::atan2(delta.y, delta.x));
  return g;
}

MapLayout map_layout(std::optional<Vec2> window_logical, const eui::UiScale* scale, const sim::MapDef& map) {
  MapLayout out;
  out.fit = ui::fit_canvas(ui::interface_size(window_logical.value_or(Vec2(1280.0f, 720.0f)), scale), ui::kCanvasDesign);
  out.panel = panel_size(Vec2(out.fit.width, out.fit.height));
  out.bounds = world_bounds(map);
  out.projection = fit_projection(out.panel, out.bounds);
  return out;
}

}  // namespace brindlemar::client::tactical_map
