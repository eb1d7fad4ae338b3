/*
 * Turns running totals into rates. Each run of the system passes the current counters and the real
 * clock to the sampler, which keeps the totals from the window's start and publishes their growth
 * divided by the elapsed time once a window is long enough. Between closings the published fields
 * keep the values of the last finished window.
 */
#include "client/diagnostics/netgraph.hpp"

#include <algorithm>

namespace brindlemar::client::diagnostics {

namespace {

// The counters are unsigned, so a plain subtraction would wrap when one restarts: grown(10, 80000)
// is 0.
template <typename T>
T grown(T now, T base) {
  return now > base ? now - base : T{0};
}

}  // namespace

void NetGraph::sample(std::uint32_t r, std::uint32_t k, std::uint64_t s, std::uint64_t v, double now) {
  if (!started) {
    started = true;
    base_sent = s;
    base_received = v;
    base_rollbacks = r;
    base_rollback_ticks = k;
  } else {
    // Measured against the previous sample, not the window's start: totals of 0, 3, 8 and 10 leave
    // a peak of 5.
    depth_peak = std::max(depth_peak, grown(k, last_rollback_ticks));
  }
  last_sent = s;
  last_received = v;
  last_rollbacks = r;
  last_rollback_ticks = k;

  const double dt = now - window_start;
  // Written as a negation so that a NaN also returns here.
  if (!(dt >= 1.0)) return;
  rollbacks_in_window = static_cast<double>(grown(r, base_rollbacks));
  rollbacks_per_second = rollbacks_in_window / dt;
  depth_max = static_cast<double>(depth_peak);
  depth_peak = 0;
  base_rollbacks = r;
  base_rollback_ticks = k;
  received_per_second = static_cast<double>(grown(v, base_received)) / dt;
  sent_per_second = static_cast<double>(grown(s, base_sent)) / dt;
  base_sent = s;
  base_received = v;
  window_start = now;
}

void sample_netgraph(engine::ecs::ResMut<NetGraph> graph, engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
                     std::optional<engine::ecs::Res<engine::netcode::PredictionMetrics>> metrics,
                     std::optional<engine::ecs::Res<net::LinkBytes>> bytes) {
  // A missing resource counts as zero.
  const std::uint32_t r = metrics ? (*metrics)->rollbacks : 0;
  const std::uint32_t k = metrics ? (*metrics)->rollback_ticks : 0;
  const std::uint64_t s = bytes ? (*bytes)->sent : 0;
  const std::uint64_t v = bytes ? (*bytes)->received : 0;
  graph->sample(r, k, s, v, real->elapsed_secs_f64());
}

}  // namespace brindlemar::client::diagnostics
