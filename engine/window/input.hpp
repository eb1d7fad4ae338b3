#pragma once
// Keyboard and mouse input as messages and per-frame button state. The SDL backend writes the
// messages; tests and tools may write them directly, and the input systems turn them into state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/base/math.hpp"

namespace engine::window {

// Physical keys, named as in the W3C UI Events `code` list ("KeyV", "Digit1", "ShiftLeft").
enum class KeyCode : std::uint16_t {
  Unidentified,
  // writing system keys
  Backquote, Backslash, BracketLeft, BracketRight, Comma, Digit0, Digit1, Digit2, Digit3, Digit4,
  Digit5, Digit6, Digit7, Digit8, Digit9, Equal, IntlBackslash, IntlRo, IntlYen, KeyA, KeyB, KeyC,
  KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM, KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS,
  KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ, Minus, Period, Quote, Semicolon, Slash,
  // functional keys
  AltLeft, AltRight, Backspace, CapsLock, ContextMenu, ControlLeft, ControlRight, Enter, MetaLeft,
  MetaRight, ShiftLeft, ShiftRight, Space, Tab,
  // control pad and arrows
  Delete, End, Help, Home, Insert, PageDown, PageUp, ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
  // numpad
  NumLock, Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8,
  Numpad9, NumpadAdd, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadEqual, NumpadMultiply,
  NumpadSubtract,
  // function section
  Escape, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19,
  F20, F21, F22, F23, F24, PrintScreen, ScrollLock, Pause,
  // media
  AudioVolumeDown, AudioVolumeMute, AudioVolumeUp, MediaPlayPause, MediaStop, MediaTrackNext,
  MediaTrackPrevious,
  Count_,
};

// The W3C name ("KeyV"); "Unidentified" for Unidentified.
std::string_view key_code_name(KeyCode code);
// The code of a W3C name; nothing for unknown names.
std::optional<KeyCode> key_code_from_name(std::string_view name);

// A physical key: a named code, or an unidentified key with the platform's scan code.
struct PhysicalKey {
  KeyCode code = KeyCode::Unidentified;
  std::uint32_t native_scan_code = 0;  // only meaningful for Unidentified

  static PhysicalKey named(KeyCode c) { return {c, 0}; }
  static PhysicalKey unidentified(std::uint32_t scan) { return {KeyCode::Unidentified, scan}; }
  bool is_unidentified() const { return code == KeyCode::Unidentified; }
  // "KeyV", or "Unidentified:<scan code>" so an unidentified key survives a settings file.
  std::string to_string() const;
  static std::optional<PhysicalKey> parse(std::string_view text);
  bool operator==(const PhysicalKey&) const = default;
};

// Keys with a meaning but no text of their own. They never produce text input.
enum class NamedKey : std::uint16_t {
  Space, Tab, Enter, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown, ArrowUp,
  ArrowDown, ArrowLeft, ArrowRight, Shift, Control, Alt, Super, CapsLock, NumLock, ScrollLock,
  PrintScreen, Pause, ContextMenu, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// What the key means under the current layout.
struct LogicalKey {
  enum class Kind : std::uint8_t { Character, Named, Unidentified };
  Kind kind = Kind::Unidentified;
  std::string character;  // Character: the key's character under the layout ("a", "A", "é")
  NamedKey named = NamedKey::Space;

  static LogicalKey chr(std::string s) { return {Kind::Character, std::move(s), NamedKey::Space}; }
  static LogicalKey name(NamedKey n) { return {Kind::Named, {}, n}; }
  bool is_named(NamedKey n) const { return kind == Kind::Named && named == n; }
  bool operator==(const LogicalKey&) const = default;
};

enum class ButtonState : std::uint8_t { Pressed, Released };

// One key press or release. A press of a character key carries the text it produced (also on
// auto-repeat); named keys (Space, Tab, Enter, Escape, Backspace, ...) never carry text.
struct KeyboardInput {
  KeyCode key_code = KeyCode::Unidentified;
  PhysicalKey physical;
  LogicalKey logical_key;
  std::optional<std::string> text;
  ButtonState state = ButtonState::Pressed;
  bool repeat = false;
  ecs::Entity window = ecs::Entity::PLACEHOLDER;

  static KeyboardInput press(KeyCode code, LogicalKey logical = {}, std::optional<std::string> text = {});
  static KeyboardInput release(KeyCode code, LogicalKey logical = {});
};

// Mouse buttons; buttons past Forward are Other + n.
enum class MouseButton : std::uint16_t { Left, Right, Middle, Back, Forward, Other };

struct MouseButtonInput {
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Pressed;
  ecs::Entity window = ecs::Entity::PLACEHOLDER;
};

// Raw device motion (x right, y down), independent of the cursor and of cursor grab.
struct MouseMotion {
  Vec2 delta{0.0f};
};

enum class MouseScrollUnit : std::uint8_t { Line, Pixel };
struct MouseWheel {
  MouseScrollUnit unit = MouseScrollUnit::Line;
  float x = 0.0f;
  float y = 0.0f;  // positive away from the user
  ecs::Entity window = ecs::Entity::PLACEHOLDER;
};

// The cursor moved inside a window; logical pixels from the top-left corner.
struct CursorMoved {
  ecs::Entity window = ecs::Entity::PLACEHOLDER;
  Vec2 position{0.0f};
  std::optional<Vec2> delta;
};

// Held, just pressed and just released buttons. `just_*` hold for the frame they happened in.
template <typename T>
class ButtonInput {
 public:
  void press(T b) {
    if (pressed_.insert(b).second) just_pressed_.insert(b);
  }
  void release(T b) {
    if (pressed_.erase(b) != 0) just_released_.insert(b);
  }
  void release_all() {
    for (const T& b : pressed_) just_released_.insert(b);
    pressed_.clear();
  }
  bool pressed(T b) const { return pressed_.count(b) != 0; }
  bool just_pressed(T b) const { return just_pressed_.count(b) != 0; }
  bool just_released(T b) const { return just_released_.count(b) != 0; }
  template <typename... Ts>
  bool any_pressed(Ts... bs) const {
    return (pressed(bs) || ...);
  }
  template <typename... Ts>
  bool any_just_pressed(Ts... bs) const {
    return (just_pressed(bs) || ...);
  }
  // Forgets one frame's edges; called at the start of each frame's input processing.
  void clear() {
    just_pressed_.clear();
    just_released_.clear();
  }
  // Forgets everything (focus loss).
  void reset_all() {
    pressed_.clear();
    just_pressed_.clear();
    just_released_.clear();
  }
  const std::unordered_set<T>& get_pressed() const { return pressed_; }
  const std::unordered_set<T>& get_just_pressed() const { return just_pressed_; }

 private:
  std::unordered_set<T> pressed_, just_pressed_, just_released_;
};

// Sum of this frame's raw mouse motion.
struct AccumulatedMouseMotion {
  Vec2 delta{0.0f};
};
// Sum of this frame's wheel movement (lines and pixels are not mixed: pixels are divided by 20).
struct AccumulatedMouseScroll {
  Vec2 delta{0.0f};
};

// PreUpdate set where messages become ButtonInput and accumulators.
enum class InputSystems : std::uint8_t { Process };

void keyboard_input_system(ecs::ResMut<ButtonInput<KeyCode>> keys, ecs::MessageReader<KeyboardInput> events);
void mouse_button_input_system(ecs::ResMut<ButtonInput<MouseButton>> buttons,
                               ecs::MessageReader<MouseButtonInput> events);
void accumulate_mouse_system(ecs::ResMut<AccumulatedMouseMotion> motion, ecs::ResMut<AccumulatedMouseScroll> scroll,
                             ecs::MessageReader<MouseMotion> motions, ecs::MessageReader<MouseWheel> wheels);

// Registers the messages, the input resources and the PreUpdate systems.
struct InputPlugin {
  void build(app::App& app) const;
};

// A run condition: true in the frame `code` was first pressed.
app::Condition input_just_pressed(KeyCode code);

}  // namespace engine::window
