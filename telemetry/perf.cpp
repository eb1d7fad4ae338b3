#include "telemetry/perf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/knobs.hpp"
#include "core/num.hpp"
#include "core/utf8.hpp"

namespace brindlemar::telemetry {
namespace {

double seconds_f64(std::uint64_t ns) {
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

// d / s rounded half up, without overflow near the top of the range.
std::uint64_t whole_steps(std::uint64_t d, std::uint64_t s) {
  const std::uint64_t q = d / s;
  const std::uint64_t r = d % s;
  return q + (r >= s - s / 2 ? 1 : 0);
}

}  // namespace

std::chrono::nanoseconds parse_perf_window(std::optional<std::string_view> text) {
  if (!text) return kDefaultPerfWindow;
  const auto secs = core::knob_real(core::Knob::PerfWindowS, *text);
  if (!secs) return kDefaultPerfWindow;
  const double ns = std::round(*secs * 1e9);
  // Past about 292 years a duration cannot hold it.
  if (!(ns < 9.2e18)) return kDefaultPerfWindow;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

std::chrono::nanoseconds perf_window() {
  return parse_perf_window(core::process_value(core::Knob::PerfWindowS));
}

core::json::Object Summary::fields(std::string_view prefix) const {
  return core::json::Object{
      {fmt::format("{}_avg_ms", prefix), avg}, {fmt::format("{}_p50_ms", prefix), p50},
      {fmt::format("{}_p95_ms", prefix), p95}, {fmt::format("{}_p99_ms", prefix), p99},
      {fmt::format("{}_max_ms", prefix), max},
  };
}

Summary summarize(std::vector<double>& values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return core::total_order_key(a) < core::total_order_key(b); });
  double sum = 0.0;
  for (double v : values) sum += v;
  const std::size_t n = values.size();
  const auto rank = [&](double p) {
    auto r = core::sat_cast<std::size_t>(std::ceil(static_cast<double>(n) * p));
    r = std::min(r, n);
    return values[r == 0 ? 0 : r - 1];
  };
  return {n, sum / static_cast<double>(n), rank(0.50), rank(0.95), rank(0.99), values.back()};
}

std::optional<WindowStats> PerfWindow::frame(const PerfFrame& f) {
  const std::uint64_t reading = f.real_elapsed_ns;
  if (!start_ns_) start_ns_ = reading;
  frame_ms_.push_back(seconds_f64(f.real_delta_ns) * 1000.0);

  if (prev_fixed_ns_) {
    const std::uint64_t d = core::sat_sub(f.fixed_elapsed_ns, *prev_fixed_ns_);
    const std::uint64_t steps = whole_steps(d, std::max<std::uint64_t>(f.fixed_step_ns, 1));
    ++ticks_[std::min<std::uint64_t>(steps, 2)];
  }
  prev_fixed_ns_ = f.fixed_elapsed_ns;

  if (f.focused) ++focused_;

  const auto entities = f.entity_count ? core::sat_cast<std::uint64_t>(*f.entity_count) : 0;
  entities_max_ = std::max(entities_max_, entities);
  materials_max_ = std::max(materials_max_, f.material_assets);
  materials_min_ = std::min(materials_min_, f.material_assets);
  meshes_max_ = std::max(meshes_max_, f.mesh_assets);
  lights_max_ = std::max(lights_max_, f.point_lights);
  particles_max_ = std::max(particles_max_, f.particles);

  if (!baseline_set_) {
    baseline_set_ = true;
    base_sent_ = f.bytes_sent;
    base_received_ = f.bytes_received;
    base_rollbacks_ = f.rollbacks;
  } else {
    // Saturating: a counter that restarts (a new link) must not read as four billion.
    depth_max_ = std::max(depth_max_, core::sat_sub(f.rollback_ticks, prev_rollback_ticks_));
  }
  prev_sent_ = f.bytes_sent;
  prev_received_ = f.bytes_received;
  prev_rollbacks_ = f.rollbacks;
  prev_rollback_ticks_ = f.rollback_ticks;

  const std::uint64_t elapsed = core::sat_sub(reading, *start_ns_);
  if (elapsed < static_cast<std::uint64_t>(std::max<std::int64_t>(length_.count(), 0)))
    return std::nullopt;

  WindowStats s;
  s.frame = summarize(frame_ms_);
  const double w = seconds_f64(elapsed);
  s.window_s = w;
  s.fixed_ticks_0 = ticks_[0];
  s.fixed_ticks_1 = ticks_[1];
  s.fixed_ticks_2plus = ticks_[2];
  s.focused_frames = focused_;
  s.entities = entities;
  s.entities_max = entities_max_;
  s.material_assets = f.material_assets;
  s.material_assets_max = materials_max_;
  s.material_assets_min = materials_min_;
  s.mesh_assets = f.mesh_assets;
  s.mesh_assets_max = meshes_max_;
  s.point_lights = f.point_lights;
  s.point_lights_max = lights_max_;
  s.particles = f.particles;
  s.particles_max = particles_max_;
  s.rollbacks = baseline_set_ ? core::sat_sub(prev_rollbacks_, base_rollbacks_) : 0;
  if (w > 0.0) {
    s.bytes_in_per_s = static_cast<double>(core::sat_sub(prev_received_, base_received_)) / w;
    s.bytes_out_per_s = static_cast<double>(core::sat_sub(prev_sent_, base_sent_)) / w;
    s.rollbacks_per_s = static_cast<double>(s.rollbacks) / w;
  }
  s.rollback_depth_max = depth_max_;

  base_sent_ = prev_sent_;
  base_received_ = prev_received_;
  base_rollbacks_ = prev_rollbacks_;
  baseline_set_ = true;
  depth_max_ = 0;
  ticks_[0] = ticks_[1] = ticks_[2] = 0;
  focused_ = 0;
  frame_ms_.clear();
  start_ns_ = reading;
  entities_max_ = materials_max_ = meshes_max_ = lights_max_ = particles_max_ = 0;
  materials_min_ = UINT64_MAX;
  return s;
}

std::string diag_field_name(std::string_view path) {
  std::string out = "diag_";
  std::size_t pos = 0;
  while (pos < path.size()) {
    const auto cp = core::decode_utf8(path, pos);
    if (cp && *cp >= 'A' && *cp <= 'Z') {
      out += static_cast<char>(*cp - 'A' + 'a');
    } else if (cp && ((*cp >= 'a' && *cp <= 'z') || (*cp >= '0' && *cp <= '9'))) {
      out += static_cast<char>(*cp);
    } else {
      out += '_';
    }
  }
  return out;
}

core::json::Value perf_fields(const WindowStats& s, const PerfView& view) {
  core::json::Object f = s.frame.fields("frame");
  const auto frames = s.frame.count;
  f.set("window_s", s.window_s);
  f.set("frames", frames);
  f.set("fps", static_cast<double>(frames) / s.window_s);
  f.set("fixed_ticks_0", s.fixed_ticks_0);
  f.set("fixed_ticks_1", s.fixed_ticks_1);
  f.set("fixed_ticks_2plus", s.fixed_ticks_2plus);
  f.set("focused_frac",
        static_cast<double>(s.focused_frames) / static_cast<double>(frames == 0 ? 1 : frames));
  if (view.window_scale) f.set("window_scale", *view.window_scale);
  if (view.monitor) {
    if (view.monitor->refresh_millihertz)
      f.set("monitor_hz", static_cast<double>(*view.monitor->refresh_millihertz) / 1000.0);
    f.set("monitor_scale", view.monitor->scale_factor);
  }
  f.set("entities", s.entities);
  f.set("entities_max", s.entities_max);
  f.set("material_assets", s.material_assets);
  f.set("material_assets_max", s.material_assets_max);
  f.set("material_assets_min", s.material_assets_min);
  f.set("mesh_assets", s.mesh_assets);
  f.set("mesh_assets_max", s.mesh_assets_max);
  f.set("point_lights", s.point_lights);
  f.set("point_lights_max", s.point_lights_max);
  f.set("particles", s.particles);
  f.set("particles_max", s.particles_max);
  f.set("players", view.players);
  f.set("bots", view.bots);
  f.set("nif_effects", view.nif_effects);
  if (view.link_rtt_ms) {
    f.set("rtt_ms", *view.link_rtt_ms);
    f.set("rollbacks", s.rollbacks);
    f.set("rollbacks_per_s", s.rollbacks_per_s);
    f.set("rollback_depth_max", s.rollback_depth_max);
    f.set("bytes_in_per_s", s.bytes_in_per_s);
    f.set("bytes_out_per_s", s.bytes_out_per_s);
  }
  for (const auto& d : view.diagnostics) f.set(diag_field_name(d.path), d.smoothed);
  return core::json::Value(std::move(f));
}

}  // namespace brindlemar::telemetry
