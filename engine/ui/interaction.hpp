#pragma once
// Buttons, hovering and pressing, the cursor relative to a node, picking flags and click events.
//
// Picking walks the nodes from the top of the drawing order down. A node under the pointer is hit
// unless it ignores picking; a hit node and its ancestors are hovered (unless they are not
// hoverable); the first hit that blocks stops the walk. A primary press presses every hovered node
// with an Interaction, and they stay pressed until the button is released, wherever the pointer goes.
// An Interaction written by other code (a programmatic press) is left alone for the frame after.
#include <array>
#include <cstdint>
#include <optional>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "engine/ui/input.hpp"

namespace engine::ui {

// Marks a node as a button; it gets an Interaction.
struct Button {
  friend bool operator==(const Button&, const Button&) = default;
};

enum class Interaction : std::uint8_t { None, Hovered, Pressed };

// Where the cursor is across the node: (0, 0) at its top-left corner, (1, 1) at its bottom-right,
// in the node's own (untransformed) frame; outside the node the values leave 0..1. Empty while the
// cursor's position is unknown.
struct RelativeCursorPosition {
  std::optional<Vec2> normalized;
  bool cursor_over = false;  // the node is hovered
  friend bool operator==(const RelativeCursorPosition&, const RelativeCursorPosition&) = default;
};

// How a node takes part in picking. Without this component a node blocks and can be hovered.
struct Pickable {
  bool should_block_lower = true;
  bool is_hoverable = true;
  // Neither blocks what lies below nor can be hovered.
  static constexpr Pickable ignore() { return {false, false}; }
  // Can be hovered but lets the pointer through to what lies below.
  static constexpr Pickable pass_through() { return {false, true}; }
  friend bool operator==(const Pickable&, const Pickable&) = default;
};

// A press and release of `button` over the same node. Delivered to the node's observers and then
// to each ancestor's (Trigger::entity() is the node being told, `target` the node clicked).
struct PointerClick {
  PointerButton button = PointerButton::Primary;
  ecs::Entity target;
  Vec2 position{0.0f};  // window pixels
};

// The pointer as the interface last read it from the input messages.
struct UiPointer {
  std::optional<Vec2> position;
  std::array<bool, kPointerButtons> held{};
  std::array<bool, kPointerButtons> just_pressed{};
  std::array<bool, kPointerButtons> just_released{};
  Vec2 wheel{0.0f};
  // A release that arrived in the frame of its press waits one frame, so every press is seen.
  std::array<bool, kPointerButtons> deferred_release{};

  bool is_held(PointerButton b) const { return held[static_cast<std::size_t>(b)]; }
};

// Window position of a node's centre, after transforms; empty when it has no layout.
std::optional<Vec2> node_center(const ecs::World& world, ecs::Entity node);

// Presses a button the way a click does, for review runs and tests: every Interaction that is not
// at rest goes back to None, then the button's becomes Pressed, each marked changed. False when the
// entity has no Interaction.
bool press_button(ecs::World& world, ecs::Entity button);
// Returns every Interaction to None (marking only those that change).
void release_buttons(ecs::World& world);

}  // namespace engine::ui
