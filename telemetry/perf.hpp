#pragma once
// Performance windows: the client feeds one `PerfFrame` per frame while a match is on screen;
// every window of about ten seconds closes into `WindowStats`, which `perf_fields` turns into the
// fields of one `perf` event.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace brindlemar::telemetry {

inline constexpr std::chrono::nanoseconds kDefaultPerfWindow = std::chrono::seconds(10);

// Trimmed decimal seconds, > 0 and finite, rounded to whole nanoseconds; anything else (and a
// length too long for a duration) gives 10 s.
std::chrono::nanoseconds parse_perf_window(std::optional<std::string_view> text);
// From "BRINDLEMAR_PERF_WINDOW_S".
std::chrono::nanoseconds perf_window();

struct Summary {
  std::uint64_t count = 0;
  double avg = 0.0;
  double p50 = 0.0;
  double p95 = 0.0;
  double p99 = 0.0;
  double max = 0.0;

  // "{prefix}_avg_ms", "_p50_ms", "_p95_ms", "_p99_ms", "_max_ms".
  core::json::Object fields(std::string_view prefix) const;
};

// Sorts `values` ascending; nearest-rank percentiles; all zeros for no values.
Summary summarize(std::vector<double>& values);

// What one frame measured.
struct PerfFrame {
  std::uint64_t real_elapsed_ns = 0;  // the real clock's time since start-up
  std::uint64_t real_delta_ns = 0;    // the real clock's last frame duration
  std::uint64_t fixed_elapsed_ns = 0;
  std::uint64_t fixed_step_ns = 1;
  bool focused = false;  // exactly one primary window, and it has input focus
  std::uint64_t particles = 0;
  std::uint64_t point_lights = 0;
  std::uint64_t material_assets = 0;
  std::uint64_t mesh_assets = 0;
  std::optional<double> entity_count;  // latest "entity_count" measurement, if any
  // Missing counters count as 0.
  std::uint32_t rollbacks = 0;
  std::uint32_t rollback_ticks = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
};

// One closed window.
struct WindowStats {
  Summary frame;
  double window_s = 0.0;
  std::uint32_t fixed_ticks_0 = 0;
  std::uint32_t fixed_ticks_1 = 0;
  std::uint32_t fixed_ticks_2plus = 0;
  std::uint32_t focused_frames = 0;
  // The closing frame's counts, and the extremes over the window.
  std::uint64_t entities = 0, entities_max = 0;
  std::uint64_t material_assets = 0, material_assets_max = 0, material_assets_min = 0;
  std::uint64_t mesh_assets = 0, mesh_assets_max = 0;
  std::uint64_t point_lights = 0, point_lights_max = 0;
  std::uint64_t particles = 0, particles_max = 0;
  std::uint32_t rollbacks = 0;
  double rollbacks_per_s = 0.0;
  double bytes_in_per_s = 0.0;
  double bytes_out_per_s = 0.0;
  std::uint32_t rollback_depth_max = 0;
};

class PerfWindow {
 public:
  explicit PerfWindow(std::chrono::nanoseconds length = kDefaultPerfWindow) : length_(length) {}

  std::chrono::nanoseconds length() const { return length_; }
  // Adds one frame; returns the window when this frame closes it (the next one opens at once).
  std::optional<WindowStats> frame(const PerfFrame& f);
  // Back to the initial state with the same length; an unfinished window is discarded.
  void restart() { *this = PerfWindow(length_); }

 private:
  std::chrono::nanoseconds length_;
  std::optional<std::uint64_t> start_ns_;
  std::vector<double> frame_ms_;
  std::optional<std::uint64_t> prev_fixed_ns_;
  std::uint32_t ticks_[3] = {0, 0, 0};
  std::uint32_t focused_ = 0;
  std::uint64_t entities_max_ = 0, materials_max_ = 0, meshes_max_ = 0, lights_max_ = 0,
                particles_max_ = 0;
  std::uint64_t materials_min_ = UINT64_MAX;
  bool baseline_set_ = false;
  std::uint64_t base_sent_ = 0, base_received_ = 0;
  std::uint32_t base_rollbacks_ = 0;
  std::uint64_t prev_sent_ = 0, prev_received_ = 0;
  std::uint32_t prev_rollbacks_ = 0, prev_rollback_ticks_ = 0;
  std::uint32_t depth_max_ = 0;
};

// What the closing frame sees beyond the window's own numbers.
struct Monitor {
  std::optional<std::uint32_t> refresh_millihertz;
  double scale_factor = 1.0;
};
struct Diagnostic {
  std::string path;
  double smoothed = 0.0;  // the store's moving average
};
struct PerfView {
  std::optional<double> window_scale;  // only with exactly one primary window
  std::optional<Monitor> monitor;      // the monitor that window is on, while it exists
  std::uint64_t players = 0;
  std::uint64_t bots = 0;
  std::uint64_t nif_effects = 0;
  std::optional<double> link_rtt_ms;    // set when a client link exists: adds the online fields
  std::vector<Diagnostic> diagnostics;  // only those holding at least one measurement
};

// "diag_" + the path with ASCII letters lower-cased, digits kept and every other character "_".
std::string diag_field_name(std::string_view path);

// The fields of the `perf` event; non-finite values become null.
core::json::Value perf_fields(const WindowStats& stats, const PerfView& view);

}  // namespace brindlemar::telemetry
