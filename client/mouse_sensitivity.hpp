#pragma once
// The player's mouse settings and their per-user file ".brindlemar/mouse_sensitivity" under HOME.
#include <string>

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

}  // namespace brindlemar::client
