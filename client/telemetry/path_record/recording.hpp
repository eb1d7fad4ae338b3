#pragma once
// Path recording: the local player's path through a match sent to telemetry as a start event, one
// sample per second of real time and a stop event. Nothing is written locally.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::path_record {

// Where the events go: the telemetry sender unless a test hands in its own.
struct PathTelemetry {
  std::function<void(std::string_view kind, core::json::Value fields)> send;
  std::function<bool()> active;  // whether `send` passes events on
  std::function<std::chrono::system_clock::time_point()> wall_clock;

  static PathTelemetry process();
};

// "rec-" and the wall clock's nanoseconds since the Unix epoch in lower-case hexadecimal; "rec-0"
// before the epoch.
std::string recording_id_at(std::chrono::system_clock::time_point wall);

struct PathRecording {
  std::optional<std::string> recording_id;  // present while recording
  std::chrono::nanoseconds next_sample_at{0};  // on the real clock
  std::uint32_t samples = 0;                   // sent in the current recording

  // Starts a new recording at `now` (real clock); callers start only while idle.
  void start(std::chrono::nanoseconds now, const PathTelemetry& telemetry);
  // Ends the active recording with its stop event; nothing when idle.
  void stop(const PathTelemetry& telemetry);
  // Whether a sample is due at `now`; if so the next one is due a second later, counted from `now`
  // after a stall, so no catch-up samples follow.
  bool sample_due(std::chrono::nanoseconds now);
};

// "alive", "dead" while the respawn timer runs, "ghost" once it ran out but the player is not back.
std::string_view life_of(const float* respawn_remaining);

// What one sample reports of the local player.
struct PathSample {
  std::string_view map;  // the arena's variant name; empty without one
  engine::Vec3 position{0.0f};
  float yaw = 0.0f;
  float pitch = 0.0f;
  std::optional<sim::Team> team;
  std::string_view life = "alive";
  float match_elapsed = 0.0f;
  const sim::TileGrid* grid = nullptr;
};

// The "path_sample" fields; the grid cell only when the position lies on the grid.
core::json::Value sample_fields(std::string_view recording_id, std::uint32_t index, const PathSample& sample);

}  // namespace brindlemar::client::path_record
