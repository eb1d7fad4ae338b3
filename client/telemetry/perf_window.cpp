/*
 * Gathers one frame's clocks, counters and asset totals, feeds them to the window kept in the
 * `PerfWindow` resource, and sends a `perf` event when that window closes. On other frames the
 * system stops right after feeding the window. Player, bot and effect counts are therefore taken
 * on the closing frame alone and are snapshots, not averages over the window.
 */
#include "client/telemetry/perf_window.hpp"

#include "telemetry/telemetry.hpp"

namespace brindlemar::client {

using namespace engine;

std::vector<telemetry::Diagnostic> measured_diagnostics(const engine::diagnostics::DiagnosticsStore& store) {
  std::vector<telemetry::Diagnostic> out;
  // A diagnostic needs both a current value and a moving average to get in; the value is only
  // tested, the average is what goes out.
  for (const engine::diagnostics::Diagnostic& d : store.all())
    if (const auto smoothed = d.smoothed(); smoothed && d.value()) out.push_back({d.path(), *smoothed});
  return out;
}

void perf_window(ecs::Res<app::Time<app::Real>> real, ecs::Res<app::Time<app::Fixed>> fixed, PerfSources sources,
                 PerfCounts counts, std::optional<ecs::Res<engine::diagnostics::DiagnosticsStore>> store,
                 ecs::ResMut<PerfWindow> window) {
  const window::Window* primary = sources.windows.single();
  telemetry::PerfFrame frame;
  frame.real_elapsed_ns = real->elapsed_ns;
  frame.real_delta_ns = real->delta_ns;
  frame.fixed_elapsed_ns = fixed->elapsed_ns;
  frame.fixed_step_ns = fixed->timestep_ns;
  frame.focused = primary && primary->focused;
  if (sources.vfx) {
    frame.particles = sources.vfx->particle_count();
    frame.point_lights = sources.vfx->visible_point_lights();
    frame.material_assets = sources.vfx->material_asset_count();
  }
  frame.mesh_assets = sources.meshes ? (*sources.meshes)->len() : 0;
  if (store) frame.entity_count = (*store)->value("entity_count");
  if (sources.prediction) {
    frame.rollbacks = (*sources.prediction)->rollbacks;
    frame.rollback_ticks = (*sources.prediction)->rollback_ticks;
  }
  if (sources.link_bytes) {
    frame.bytes_sent = (*sources.link_bytes)->sent;
    frame.bytes_received = (*sources.link_bytes)->received;
  }

  const auto closed = window->window.frame(frame);
  if (!closed) return;

  telemetry::PerfView view;
  if (primary) {
    view.window_scale = primary->scale_factor();
    // The window holds its monitor as an entity that may already be despawned; the lookup then
    // gives null and the view carries no monitor.
    if (primary->monitor)
      if (const window::Monitor* monitor = sources.monitors.get(*primary->monitor))
        view.monitor = telemetry::Monitor{monitor->refresh_rate_millihertz, monitor->scale_factor};
  }
  view.players = counts.players.count();
  view.bots = counts.bots.count();
  view.nif_effects = counts.effects.count();
  for (const netcode::ClientEndpoint* endpoint : counts.links) {
    // Only the first link is read. One without an endpoint gives 0.0, while no link at all leaves
    // the field untouched. The division turns nanoseconds into milliseconds: 25,000,000 becomes
    // 25.0.
    view.link_rtt_ms = endpoint ? static_cast<double>(endpoint->link().rtt().count()) / 1e6 : 0.0;
    break;
  }
  if (store) view.diagnostics = measured_diagnostics(**store);
  telemetry::send("perf", telemetry::perf_fields(*closed, view));
}

}  // namespace brindlemar::client
