#pragma once
// Every line of the map is a thin rotated rectangle under a layer node; a dark under-line is spawned
// before the line it lies under, so it draws beneath it.
#include <span>

#include "client/hud/tactical_map/layout.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/render_records/color.hpp"

namespace brindlemar::client::tactical_map {

using engine::render::Color;

inline constexpr Color kUnderLine = Color::srgba(0.0f, 0.0f, 0.0f, 0.5f);

// One line of `width` px in `color` under `layer`.
void spawn_stroke(engine::ecs::Commands& commands, engine::ecs::Entity layer, const Segment& segment, float width,
                  Color color);
// A dark 3.6 px line, then a 1.6 px one in `color`, for each edge of the closed outline through `points`.
void polygon(engine::ecs::Commands& commands, engine::ecs::Entity layer, std::span<const Vec2> points, Color color);

}  // namespace brindlemar::client::tactical_map
