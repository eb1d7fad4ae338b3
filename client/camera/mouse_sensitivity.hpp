#pragma once
// The player's mouse settings and their per-user file ".brindlemar/mouse_sensitivity" under HOME.
#include <optional>
#include <string>
#include <string_view>

#include "engine/ecs/system.hpp"
#include "engine/window/input.hpp"

namespace brindlemar::client {

inline constexpr float kMinSensitivity = 0.05f;
inline constexpr float kMaxSensitivity = 20.0f;

// Resource. Factors multiply the look's yaw (x) and pitch (y) changes.
struct MouseSensitivity {
  float x = 1.0f;
  float y = 1.0f;
  bool linked = true;      // the settings panel edits both factors together
  bool turn_cap = false;   // caps the yaw turn rate
  bool smoothing = false;  // spreads each frame's motion over 1/30 s

  // Writes the file at once (through a temporary file, so a failure leaves the old one whole);
  // without HOME it does nothing. A failure is logged; the game goes on.
  void save() const;
  friend bool operator==(const MouseSensitivity&, const MouseSensitivity&) = default;
};

// The file's whole text: x and y with three decimals, then the three switches as 1 or 0, a line each.
std::string sensitivity_file_text(const MouseSensitivity& s);

// The settings a file's text gives; the defaults when its first line is not a usable factor.
MouseSensitivity parse_sensitivity_file(std::string_view text);

// Both factors from BRINDLEMAR_MOUSE_SENS's text when it is a usable factor; otherwise unchanged.
MouseSensitivity apply_sensitivity_override(MouseSensitivity s, std::optional<std::string_view> value);

// The file under HOME (the defaults without HOME or when it cannot be read), then the override.
MouseSensitivity load_mouse_sensitivity(std::optional<std::string_view> override_value);

namespace camera {

// [ and ] scale both factors by 1/1.1 and 1.1, saved and logged when either changed.
void adjust_mouse_sensitivity(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                              engine::ecs::ResMut<MouseSensitivity> sensitivity);

}  // namespace camera

}  // namespace brindlemar::client
