#pragma once
// Where the map sits and how the arena maps onto it: the panel in the fitted canvas, the world area
// drawn, the projection north-up, the player's level and arrow, and the geometry of one drawn line.
#include <array>
#include <cstdint>
#include <optional>

#include "client/screens/ui/fit.hpp"
#include "engine/base/math.hpp"
#include "engine/ui/node.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::tactical_map {

using engine::Vec2;

// A line from `a` to `b` in the parent's pixels (or grid units before projection).
struct Segment {
  Vec2 a{0.0f};
  Vec2 b{0.0f};
  friend bool operator==(const Segment&, const Segment&) = default;
};

// The panel's size in canvas pixels: 32 % of the width and 40 % of the height, each within [1, 320].
Vec2 panel_size(Vec2 canvas);

// The world (x, z) area drawn: the grid's extent, or without a grid every site with 2 units around it
// inside at least -30..30.
struct WorldBounds {
  Vec2 min{0.0f};
  Vec2 max{0.0f};
  friend bool operator==(const WorldBounds&, const WorldBounds&) = default;
};
WorldBounds world_bounds(const sim::MapDef& map);

// World (x, z) to panel pixels: offset + (p - bounds_min) * scale.
struct Projection {
  Vec2 bounds_min{0.0f};
  Vec2 offset{0.0f};
  float scale = 1.0f;
  Vec2 project(Vec2 world_xz) const { return offset + (world_xz - bounds_min) * scale; }
};
// The bounds centred in the panel between 12 px at the sides, 24 px at the top and 32 px at the bottom.
Projection fit_projection(Vec2 panel, const WorldBounds& bounds);

// The player's height level: floor(2y), and its height, the level over 2.
std::int32_t height_level(float y);
inline float level_height(std::int32_t level) { return static_cast<float>(level) / 2.0f; }

// The three lines of the arrow at `p` for a view turned by `yaw` (0 points up the panel, north).
std::array<Segment, 3> arrow_segments(Vec2 p, float yaw);

// A line as a rectangle `width` high whose long axis, after the rotation about its centre, lies on
// the segment.
struct StrokeGeometry {
  engine::ui::Node node;
  engine::ui::UiTransform transform;
};
StrokeGeometry stroke_node(const Segment& segment, float width);

// Everything a frame lays out before it draws.
struct MapLayout {
  ui::UiFit fit;
  Vec2 panel{0.0f};
  WorldBounds bounds;
  Projection projection;
};
MapLayout map_layout(std::optional<Vec2> window_logical, const engine::ui::UiScale* scale, const sim::MapDef& map);

}  // namespace brindlemar::client::tactical_map
