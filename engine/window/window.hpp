#pragma once
// Windows as entities. The primary window is the entity with PrimaryWindow; the game changes its
// components and the backend applies the changes, and reports the platform's own changes back.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/app/app.hpp"
#include "engine/base/math.hpp"
#include "engine/window/input.hpp"

namespace engine::window {

enum class PresentMode : std::uint8_t {
  AutoVsync,    // vsync, adaptive where offered
  AutoNoVsync,  // no vsync, falling back to vsync when the driver refuses
  Fifo,         // strict vsync
  Immediate,
};

enum class CursorGrabMode : std::uint8_t { None, Confined, Locked };

struct CursorOptions {
  CursorGrabMode grab_mode = CursorGrabMode::None;
  bool visible = true;
  bool operator==(const CursorOptions&) const = default;
};

// Size in physical pixels and the factor from logical to physical pixels.
struct WindowResolution {
  std::uint32_t physical_width = 1280;
  std::uint32_t physical_height = 720;
  float base_scale_factor = 1.0f;                  // reported by the platform
  std::optional<float> scale_factor_override;      // set by the game (review windows use 1.0)

  WindowResolution() = default;
  WindowResolution(std::uint32_t w, std::uint32_t h) : physical_width(w), physical_height(h) {}

  float scale_factor() const { return scale_factor_override.value_or(base_scale_factor); }
  float width() const { return static_cast<float>(physical_width) / scale_factor(); }
  float height() const { return static_cast<float>(physical_height) / scale_factor(); }
  UVec2 physical_size() const { return UVec2(physical_width, physical_height); }
  Vec2 size() const { return Vec2(width(), height()); }
  void set_physical_resolution(std::uint32_t w, std::uint32_t h) {
    physical_width = w;
    physical_height = h;
  }
  bool operator==(const WindowResolution&) const = default;
};

struct Window {
  std::string title = "Brindlemar";
  WindowResolution resolution;
  UVec2 min_size{640, 480};  // logical pixels
  PresentMode present_mode = PresentMode::AutoVsync;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  // Window position in screen coordinates; empty lets the platform choose.
  std::optional<IVec2> position;
  // Written by the backend.
  bool focused = false;
  // Logical cursor position inside the window, when it is inside.
  std::optional<Vec2> cursor_position;
  // Written by the backend: the Monitor entity the window is on, when the platform says.
  std::optional<ecs::Entity> monitor;

  float width() const { return resolution.width(); }
  float height() const { return resolution.height(); }
  UVec2 physical_size() const { return resolution.physical_size(); }
  float scale_factor() const { return resolution.scale_factor(); }
  bool operator==(const Window&) const = default;
};

struct PrimaryWindow {};

// A display, as an entity the backend spawns for each one the platform reports.
struct Monitor {
  std::string name;
  // Only when the display reports a rate.
  std::optional<std::uint32_t> refresh_rate_millihertz;
  // SDL 2 scales windows, not displays: this is the factor it gives the windows on this display,
  // 1 until one has been placed there.
  float scale_factor = 1.0f;
  bool operator==(const Monitor&) const = default;
};

// ---- messages ----
struct WindowResized {
  ecs::Entity window;
  float width = 0.0f;  // logical
  float height = 0.0f;
};
struct WindowFocused {
  ecs::Entity window;
  bool focused = false;
};
struct WindowCloseRequested {
  ecs::Entity window;
};
struct WindowScaleFactorChanged {
  ecs::Entity window;
  double scale_factor = 1.0;
};

enum class WindowBackend : std::uint8_t {
  Sdl,       // a real window (X11, Wayland, or SDL's offscreen driver, where a resize remakes the window)
  Headless,  // no platform window; components and input still work (tests, tools)
};

// Sets in First: the backend pumps platform events; in Last it applies component changes.
enum class WindowSystems : std::uint8_t { Pump, Apply };

struct WindowPlugin {
  std::optional<Window> primary_window = Window{};
  WindowBackend backend = WindowBackend::Sdl;
  // Sends AppExit when the primary window is asked to close.
  bool exit_on_primary_closed = true;
  void build(app::App& app) const;
};

// How the frame loop paces itself while a window is focused or not: frame after frame, or waiting
// before each frame for a platform event, at most `wait`.
struct UpdateMode {
  enum class Kind : std::uint8_t { Continuous, ReactiveLowPower };
  Kind kind = Kind::Continuous;
  std::chrono::nanoseconds wait{0};

  static UpdateMode continuous() { return {}; }
  static UpdateMode reactive_low_power(std::chrono::nanoseconds wait) { return {Kind::ReactiveLowPower, wait}; }
  bool operator==(const UpdateMode&) const = default;
};

// Resource, placed by WindowPlugin unless the app placed one first. A window in the background
// updates about 60 times a second unless the app asks for more.
struct UpdateSettings {
  UpdateMode focused_mode = UpdateMode::continuous();
  UpdateMode unfocused_mode = UpdateMode::reactive_low_power(std::chrono::nanoseconds(16'666'667));

  static UpdateSettings continuous() { return {UpdateMode::continuous(), UpdateMode::continuous()}; }
  const UpdateMode& mode(bool focused) const { return focused ? focused_mode : unfocused_mode; }
  bool operator==(const UpdateSettings&) const = default;
};

// The primary window entity, if exactly one exists.
std::optional<ecs::Entity> primary_window(ecs::World& world);

// Whether the backend opened a platform window (false in headless mode or when SDL failed).
struct WindowBackendInfo {
  WindowBackend backend = WindowBackend::Headless;
  std::string video_driver;  // "x11", "offscreen", ... (empty when headless)
  std::string error;         // why an SDL window could not be made, if it could not
};

}  // namespace engine::window
