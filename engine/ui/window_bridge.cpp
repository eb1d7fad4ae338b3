#include "engine/ecs/query.hpp"
#include "engine/ui/input.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"

namespace engine::ui {

namespace {
struct BridgeState {
  ecs::MessageCursor cursor, buttons, wheel;
  bool inside = false;
};

std::optional<PointerButton> pointer_button(window::MouseButton b) {
  switch (b) {
    case window::MouseButton::Left: return PointerButton::Primary;
    case window::MouseButton::Right: return PointerButton::Secondary;
    case window::MouseButton::Middle: return PointerButton::Middle;
    default: return std::nullopt;
  }
}
}  // namespace

void bridge_window_input(ecs::World& world) {
  auto& state = world.init_resource<BridgeState>();
  const auto primary = window::primary_window(world);
  if (!primary) return;
  const auto* win = world.get<window::Window>(*primary);
  if (!win) return;
  const float scale = win->resolution.scale_factor();
  if (auto target = world.resource_mut<UiWindow>()) {
    target.set_if_neq(UiWindow{win->resolution.physical_size(), scale});
  }
  // Window positions are logical; the interface works in physical pixels.
  if (auto* moved = world.messages<window::CursorMoved>()) {
    for (const auto& m : moved->read(state.cursor)) {
      if (m.window == *primary) world.write_message(CursorMoved{m.position * scale});
    }
  }
  const bool inside = win->cursor_position.has_value();
  if (state.inside && !inside) world.write_message(CursorMoved{std::nullopt});
  state.inside = inside;
  if (auto* presses = world.messages<window::MouseButtonInput>()) {
    for (const auto& m : presses->read(state.buttons)) {
      if (auto b = pointer_button(m.button))
        world.write_message(MouseButtonInput{*b, m.state == window::ButtonState::Pressed});
    }
  }
  if (auto* wheels = world.messages<window::MouseWheel>()) {
    // A wheel notch is one line; touchpads report pixels, about twenty to a line.
    constexpr float kPixelsPerLine = 20.0f;
    for (const auto& m : wheels->read(state.wheel)) {
      const float per = m.unit == window::MouseScrollUnit::Line ? 1.0f : 1.0f / kPixelsPerLine;
      world.write_message(MouseWheel{Vec2(m.x, m.y) * per});
    }
  }
}

}  // namespace engine::ui
