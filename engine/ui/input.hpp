#pragma once
// What the interface layer takes from the window: the target's metrics as a resource, and the
// pointer as messages. The window bridge (or a test) writes them; nothing here talks to the platform. Positions are physical window pixels, origin top-left, y down.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/math.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ui {

// The window the interface is drawn into. Logical size = physical size / scale factor; the
// interface's own canvas is that divided by UiScale.
struct UiWindow {
  UVec2 physical_size{1280, 720};
  float scale_factor = 1.0f;  // the effective one: the override when the window has one

  Vec2 logical_size() const { return Vec2(physical_size) / scale_factor; }
  friend bool operator==(const UiWindow&, const UiWindow&) = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };
inline constexpr std::size_t kPointerButtons = 3;

// The cursor moved to `position` inside the window; empty when it left the window.
struct CursorMoved {
  std::optional<Vec2> position;
};

struct MouseButtonInput {
  PointerButton button = PointerButton::Primary;
  bool pressed = true;  // false: released
};

// Wheel movement in lines (positive y scrolls the content up, like moving the wheel away).
struct MouseWheel {
  Vec2 lines{0.0f};
};

// ---- injection, for tests, tools and review runs ----

void inject_cursor(ecs::World& world, Vec2 position);
void inject_cursor_left(ecs::World& world);
void inject_button(ecs::World& world, PointerButton button, bool pressed);
void inject_wheel(ecs::World& world, Vec2 lines);

// Feeds the primary window's metrics and pointer messages into the interface (PreUpdate, before
// UiSystems::Focus). Keyboard input stays with the window layer's KeyboardInput messages.
void bridge_window_input(ecs::World& world);

}  // namespace engine::ui
