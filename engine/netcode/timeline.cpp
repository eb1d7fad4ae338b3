#include "engine/netcode/timeline.hpp"

#include <cmath>

namespace engine::netcode {

SyncAction sync_action(double current, double target, const SyncConfig& config) {
  const double error = target - current;
  if (!std::isfinite(error) || std::abs(error) > config.snap_ticks) return SyncAction::Snap;
  if (error > config.error_margin_ticks) return SyncAction::SpeedUp;
  if (error < -config.error_margin_ticks) return SyncAction::SlowDown;
  return SyncAction::Hold;
}

double sync_speed(SyncAction action, const SyncConfig& config) {
  switch (action) {
    case SyncAction::SpeedUp: return config.speed_factor;
    case SyncAction::SlowDown: return 1.0 / config.speed_factor;
    case SyncAction::Hold:
    case SyncAction::Snap: return 1.0;
  }
  return 1.0;
}

void ServerClockEstimate::sample(NetTick server_tick, double overstep_fraction, Nanos received_at) {
  if (!has_sample_ || tick_before(newest_, server_tick)) newest_ = server_tick;
  if (!has_sample_) base_ = server_tick;
  const double server = static_cast<double>(ticks_between(base_, server_tick)) + overstep_fraction;
  const double offset = server - to_ticks(received_at);
  // Arrival times wander with jitter; a slow average follows the mean delay, as the RTT does.
  // A server that stalled or jumped is taken as it now is.
  const bool jumped = std::abs(offset - offset_) > kJumpTicks;
  offset_ = has_sample_ && !jumped ? offset_ + (offset - offset_) / 8.0 : offset;
  has_sample_ = true;
}

double ServerClockEstimate::arriving_tick(Nanos now) const {
  return static_cast<double>(base_) + offset_ + to_ticks(now);
}

app::Condition tick_ran() {
  return app::Condition([](ecs::Local<std::optional<NetTick>> seen, ecs::Res<LocalTimeline> timeline) {
    const NetTick now = timeline->tick;
    const bool ran = !seen->has_value() || **seen != now;
    *seen = now;
    return ran;
  });
}

}  // namespace engine::netcode
