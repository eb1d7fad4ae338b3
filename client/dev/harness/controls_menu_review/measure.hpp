#pragma once
// Where one region of a menu lands in the laid-out interface of this frame: the region's rectangle,
// its rows, its buttons and every glyph of its texts in physical window pixels, with the layout
// problems found. Read from the values the interface draws from (computed nodes, global interface
// transforms, glyph quads), never from what the menu code asked for. Reads the world, changes nothing.
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/base/result.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client::controls_menu_review {

// Physical window pixels, origin top left, y down.
struct Rect {
  engine::Vec2 min{0.0f};
  engine::Vec2 max{0.0f};
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The regions the menu reviews measure.
enum class Region : std::uint8_t {
  ControlsCard,  // the settings card around "Mouse sensitivity X (left/right)"
  ControlsRow,   // the main menu's row of "Controls" and "Quit"
  DuelCard,      // the first child of the online-duel canvas
};

// The renderer bounds record of the region, or why it could not be measured at all.
engine::Result<core::json::Value, std::string> renderer_bounds(engine::ecs::World& world, Region region);

engine::Result<Rect, std::string> physical_node_rect(engine::ecs::World& world, engine::ecs::Entity node);
// Bounds of the rectangle's four corners carried through the transform.
Rect transformed_rect(const engine::ui::Affine2& transform, const Rect& rect);
// Inner is finite and lies within outer grown by 2 px on every side.
bool contained(const Rect& outer, const Rect& inner);
core::json::Value rect_value(const Rect& rect);
// The only visible node whose text is exactly `text`.
engine::Result<engine::ecs::Entity, std::string> visible_text(engine::ecs::World& world, std::string_view text);
// The button owning the only visible label `label`.
engine::Result<engine::ecs::Entity, std::string> existing_button(engine::ecs::World& world, std::string_view label);
// Printable ASCII and line feeds only; the empty text passes.
bool reviewed_label_supported(std::string_view text);

// The expected labels of the Controls card: the steps, Back and Reset, the switches' labels, and
// the crosshair and voice buttons the panel also carries, each from its own label function.
std::vector<std::string> expected_card_labels(engine::ecs::World& world);

}  // namespace brindlemar::client::controls_menu_review
