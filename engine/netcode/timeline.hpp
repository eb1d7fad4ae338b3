#pragma once
// Ticks and timelines. One network tick is one fixed step. A client keeps two timelines against the
// server's: the input timeline runs ahead of the server by half a round trip plus a margin, so each
// tick's input arrives before the server simulates that tick; the interpolation timeline runs
// behind what has arrived, so remote entities are shown between two received states.
#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/app/condition.hpp"
#include "engine/app/time.hpp"
#include "engine/netcode/clock.hpp"

namespace engine::netcode {

using NetTick = std::uint32_t;

inline constexpr std::uint64_t kTickNs = app::kFixedStepNs;
inline constexpr Nanos kTick{static_cast<std::int64_t>(kTickNs)};

// to - from, correct across the wrap while the two are less than 2^31 ticks apart.
constexpr std::int32_t ticks_between(NetTick from, NetTick to) { return static_cast<std::int32_t>(to - from); }
constexpr bool tick_before(NetTick a, NetTick b) { return ticks_between(a, b) > 0; }
inline double to_ticks(Nanos d) { return static_cast<double>(d.count()) / static_cast<double>(kTickNs); }

// The tick of the fixed step being run (inside the fixed schedules) or last run (outside them).
// Advanced at the start of every fixed step.
struct LocalTimeline {
  NetTick tick = 0;
};

// How a timeline is steered towards where it should be.
struct SyncConfig {
  double error_margin_ticks = 1.0;  // within this the clock runs at normal speed
  double snap_ticks = 10.0;         // beyond this the timeline jumps
  double speed_factor = 1.05;       // otherwise it runs this much faster or slower
};

enum class SyncAction : std::uint8_t { Hold, SpeedUp, SlowDown, Snap };

// What to do about a timeline reading `current` ticks when it should read `target`.
SyncAction sync_action(double current, double target, const SyncConfig& config);
// The clock speed that goes with an action (a snap runs at normal speed).
double sync_speed(SyncAction action, const SyncConfig& config);

// The client's input timeline: the local tick, kept ahead of the server.
struct InputTimelineConfig {
  SyncConfig sync;
  std::uint32_t pings_before_sync = 4;
  // Lead beyond half the round trip: a fixed part plus a multiple of the measured jitter.
  double margin_ticks = 1.0;
  double jitter_margin_factor = 2.0;
  // Ticks between the first and the last message that carry one tick's input (the input plugin's
  // redundancy sets it). The lead covers them too: a copy that follows a lost datagram is still in
  // time, or else the server runs that tick on the input before it and the prediction is wrong.
  double redundancy_ticks = 0.0;
  // The local tick stops advancing this far ahead of the newest tick heard from the server.
  std::uint32_t max_predicted_ticks = 100;
};

struct InputTimeline {
  InputTimelineConfig config;
  bool synced = false;
  SyncAction last_action = SyncAction::Hold;
  double relative_speed = 1.0;
  // Where the local tick should be, as computed on the last frame with a server sample.
  double target = 0.0;
  std::uint64_t snaps = 0;
};

// The client's interpolation timeline: the (fractional) server tick shown on interpolated entities.
struct InterpolationTimelineConfig {
  SyncConfig sync;
  Nanos min_delay = std::chrono::milliseconds(100);
  double send_interval_ratio = 1.2;
  Nanos send_interval = kTick;  // how often the server sends; one tick

  Nanos delay() const {
    const auto scaled =
        Nanos{static_cast<std::int64_t>(static_cast<double>(send_interval.count()) * send_interval_ratio)};
    return scaled > min_delay ? scaled : min_delay;
  }
};

struct InterpolationTimeline {
  InterpolationTimelineConfig config;
  bool synced = false;
  double tick = 0.0;
  double relative_speed = 1.0;
  Nanos last_update{0};
};

// The client's estimate of the server's clock from the ticks the server stamps on what it sends:
// which server tick is arriving at a given moment (the server's tick now, less the one-way delay).
class ServerClockEstimate {
 public:
  void sample(NetTick server_tick, double overstep_fraction, Nanos received_at);
  bool has_sample() const { return has_sample_; }
  NetTick newest_tick() const { return newest_; }
  // The server tick (fractional) whose state reaches us at `now`.
  double arriving_tick(Nanos now) const;
  void reset() { *this = ServerClockEstimate{}; }

  // A sample this far off the estimate replaces it.
  static constexpr double kJumpTicks = 10.0;

 private:
  bool has_sample_ = false;
  NetTick newest_ = 0;
  NetTick base_ = 0;       // a server tick near the samples, so the offset stays small
  double offset_ = 0.0;    // (server tick - base) - our time in ticks, smoothed
};

// Run condition: true on its first evaluation and whenever the local tick differs from the one it
// saw on its previous evaluation. Each use is its own instance with its own memory. Without the
// LocalTimeline resource the engine reports the missing resource and the condition is false.
app::Condition tick_ran();

}  // namespace engine::netcode
