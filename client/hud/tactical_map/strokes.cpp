/*
 * Map lines become UI nodes here: each segment is turned into one rectangle parented to the
 * caller's layer, and a closed outline is a pair of such strokes per edge.
 */
#include "client/hud/tactical_map/strokes.hpp"

#include "engine/ui/interaction.hpp"

namespace brindlemar::client::tactical_map {

namespace eui = engine::ui;

void spawn_stroke(engine::ecs::Commands& commands, engine::ecs::Entity layer, const Segment& segment, float width,
                  Color color) {
  StrokeGeometry g = stroke_node(segment, width);
  commands.spawn(std::move(g.node), g.transform, eui::BackgroundColor{color}, eui::Pickable::ignore()).set_parent(layer);
}

void polygon(engine::ecs::Commands& commands, engine::ecs::Entity layer, std::span<const Vec2> points, Color color) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The modulo closes the outline: with 4 points, i = 3 joins point 3 to point 0. An empty span
    // draws nothing.
    const Segment edge{points[i], points[(i + 1) % points.size()]};
    // Both strokes share a centre line, so (3.6 - 1.6) / 2 leaves a 1 px dark rim on each side.
    spawn_stroke(commands, layer, edge, 3.6f, kUnderLine);
    spawn_stroke(commands, layer, edge, 1.6f, color);
  }
}

}  // namespace brindlemar::client::tactical_map
