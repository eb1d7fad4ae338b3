#include "engine/window/input.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace engine::window {
namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(KeyCode::Count_)> kKeyNames = {
    "Unidentified",
    "Backquote",
    "Backslash",
    "BracketLeft",
    "BracketRight",
    "Comma",
    "Digit0",
    "Digit1",
    "Digit2",
    "Digit3",
    "Digit4",
    "Digit5",
    "Digit6",
    "Digit7",
    "Digit8",
    "Digit9",
    "Equal",
    "IntlBackslash",
    "IntlRo",
    "IntlYen",
    "KeyA",
    "KeyB",
    "KeyC",
    "KeyD",
    "KeyE",
    "KeyF",
    "KeyG",
    "KeyH",
    "KeyI",
    "KeyJ",
    "KeyK",
    "KeyL",
    "KeyM",
    "KeyN",
    "KeyO",
    "KeyP",
    "KeyQ",
    "KeyR",
    "KeyS",
    "KeyT",
    "KeyU",
    "KeyV",
    "KeyW",
    "KeyX",
    "KeyY",
    "KeyZ",
    "Minus",
    "Period",
    "Quote",
    "Semicolon",
    "Slash",
    "AltLeft",
    "AltRight",
    "Backspace",
    "CapsLock",
    "ContextMenu",
    "ControlLeft",
    "ControlRight",
    "Enter",
    "MetaLeft",
    "MetaRight",
    "ShiftLeft",
    "ShiftRight",
    "Space",
    "Tab",
    "Delete",
    "End",
    "Help",
    "Home",
    "Insert",
    "PageDown",
    "PageUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "ArrowUp",
    "NumLock",
    "Numpad0",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "NumpadAdd",
    "NumpadDecimal",
    "NumpadDivide",
    "NumpadEnter",
    "NumpadEqual",
    "NumpadMultiply",
    "NumpadSubtract",
    "Escape",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "PrintScreen",
    "ScrollLock",
    "Pause",
    "AudioVolumeDown",
    "AudioVolumeMute",
    "AudioVolumeUp",
    "MediaPlayPause",
    "MediaStop",
    "MediaTrackNext",
    "MediaTrackPrevious",
};

}  // namespace

std::string_view key_code_name(KeyCode code) {
  const auto i = static_cast<std::size_t>(code);
  return i < kKeyNames.size() ? kKeyNames[i] : kKeyNames[0];
}

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i)
    if (kKeyNames[i] == name) return static_cast<KeyCode>(i);
  return std::nullopt;
}

std::string PhysicalKey::to_string() const {
  if (code == KeyCode::Unidentified) return "Unidentified:" + std::to_string(native_scan_code);
  return std::string(key_code_name(code));
}

std::optional<PhysicalKey> PhysicalKey::parse(std::string_view text) {
  constexpr std::string_view kPrefix = "Unidentified:";
  if (text.substr(0, kPrefix.size()) == kPrefix) {
    const auto digits = text.substr(kPrefix.size());
    std::uint32_t scan = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), scan);
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return unidentified(scan);
  }
  const auto code = key_code_from_name(text);
  if (!code || *code == KeyCode::Unidentified) return std::nullopt;
  return named(*code);
}

KeyboardInput KeyboardInput::press(KeyCode code, LogicalKey logical, std::optional<std::string> text) {
  KeyboardInput k;
  k.key_code = code;
  k.physical = PhysicalKey::named(code);
  k.logical_key = std::move(logical);
  if (k.logical_key.kind == LogicalKey::Kind::Character) k.text = std::move(text);
  k.state = ButtonState::Pressed;
  return k;
}

KeyboardInput KeyboardInput::release(KeyCode code, LogicalKey logical) {
  KeyboardInput k;
  k.key_code = code;
  k.physical = PhysicalKey::named(code);
  k.logical_key = std::move(logical);
  k.state = ButtonState::Released;
  return k;
}

void keyboard_input_system(ecs::ResMut<ButtonInput<KeyCode>> keys, ecs::MessageReader<KeyboardInput> events) {
  auto& k = keys.bypass_change_detection();
  k.clear();
  bool touched = false;
  for (const KeyboardInput& e : events.read()) {
    if (e.key_code == KeyCode::Unidentified) continue;
    if (e.state == ButtonState::Pressed) k.press(e.key_code);
    else k.release(e.key_code);
    touched = true;
  }
  if (touched) keys.set_changed();
}

void mouse_button_input_system(ecs::ResMut<ButtonInput<MouseButton>> buttons,
                               ecs::MessageReader<MouseButtonInput> events) {
  auto& b = buttons.bypass_change_detection();
  b.clear();
  bool touched = false;
  for (const MouseButtonInput& e : events.read()) {
    if (e.state == ButtonState::Pressed) b.press(e.button);
    else b.release(e.button);
    touched = true;
  }
  if (touched) buttons.set_changed();
}

void accumulate_mouse_system(ecs::ResMut<AccumulatedMouseMotion> motion, ecs::ResMut<AccumulatedMouseScroll> scroll,
                             ecs::MessageReader<MouseMotion> motions, ecs::MessageReader<MouseWheel> wheels) {
  // A non-finite report from a device is dropped rather than poisoning the frame's sum.
  const auto finite = [](Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); };
  Vec2 d(0.0f);
  for (const MouseMotion& m : motions.read())
    if (finite(m.delta)) d += m.delta;
  Vec2 s(0.0f);
  for (const MouseWheel& w : wheels.read()) {
    if (!finite(Vec2(w.x, w.y))) continue;
    const float k = w.unit == MouseScrollUnit::Pixel ? 1.0f / 20.0f : 1.0f;
    s += Vec2(w.x, w.y) * k;
  }
  if (motion->delta != d) motion->delta = d;
  if (scroll->delta != s) scroll->delta = s;
}

void InputPlugin::build(app::App& app) const {
  app.add_message<KeyboardInput>();
  app.add_message<MouseButtonInput>();
  app.add_message<MouseMotion>();
  app.add_message<MouseWheel>();
  app.add_message<CursorMoved>();
  app.init_resource<ButtonInput<KeyCode>>();
  app.init_resource<ButtonInput<MouseButton>>();
  app.init_resource<AccumulatedMouseMotion>();
  app.init_resource<AccumulatedMouseScroll>();
  app.add_systems(app::PreUpdate, app::group(keyboard_input_system, mouse_button_input_system,
                                             accumulate_mouse_system)
                                      .in_set(InputSystems::Process));
}

app::Condition input_just_pressed(KeyCode code) {
  return app::Condition(
      [code]() {
        return ecs::make_system([code](std::optional<ecs::Res<ButtonInput<KeyCode>>> keys) {
          return keys && (*keys)->just_pressed(code);
        });
      },
      fmt::format("input_just_pressed({})", key_code_name(code)));
}

}  // namespace engine::window
