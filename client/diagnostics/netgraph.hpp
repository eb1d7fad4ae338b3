#pragma once
// The network sampler: the link's byte counters and the prediction's rollback counters turned into
// per-second rates over windows of at least one second of real time, for the overlay.
#include <cstdint>
#include <optional>

#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/prediction.hpp"
#include "net/link_bytes.hpp"

namespace brindlemar::client::diagnostics {

struct NetGraph {
  bool started = false;
  std::uint64_t base_sent = 0;
  std::uint64_t base_received = 0;
  std::uint32_t base_rollbacks = 0;
  std::uint32_t base_rollback_ticks = 0;
  std::uint64_t last_sent = 0;
  std::uint64_t last_received = 0;
  std::uint32_t last_rollbacks = 0;
  std::uint32_t last_rollback_ticks = 0;
  // Largest growth of the resimulated ticks between two samples in the current window.
  std::uint32_t depth_peak = 0;
  double window_start = 0.0;
  // Of the last finished window.
  double rollbacks_in_window = 0.0;
  double rollbacks_per_second = 0.0;
  double depth_max = 0.0;
  double received_per_second = 0.0;
  double sent_per_second = 0.0;

  // One sample: rollbacks `r`, resimulated ticks `k`, bytes sent `s` and received `v`, at `now`
  // seconds of real time. Counters below their baseline (a new link counting from 0) give 0 for
  // the window instead of wrapping.
  void sample(std::uint32_t r, std::uint32_t k, std::uint64_t s, std::uint64_t v, double now);
};

void sample_netgraph(engine::ecs::ResMut<NetGraph> graph, engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
                     std::optional<engine::ecs::Res<engine::netcode::PredictionMetrics>> metrics,
                     std::optional<engine::ecs::Res<net::LinkBytes>> bytes);

}  // namespace brindlemar::client::diagnostics
