#pragma once
// Clocks. Real time never pauses; virtual (game) time can pause, run at a relative speed, or follow
// a capture clock; fixed time advances in whole steps of exact nanoseconds. Time<> is the clock of the
// running schedule: virtual time per frame, fixed time inside the fixed loop.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace engine::app {

struct Real {};
struct Virtual {};
struct Fixed {};

// The game pins the step at 1/60 s as this many nanoseconds (shared with the network tick).
inline constexpr std::uint64_t kFixedStepNs = 16'666'667;

struct TimeBase {
  std::uint64_t delta_ns = 0;
  std::uint64_t elapsed_ns = 0;

  float delta_secs() const { return static_cast<float>(delta_secs_f64()); }
  double delta_secs_f64() const { return static_cast<double>(delta_ns) * 1e-9; }
  float elapsed_secs() const { return static_cast<float>(elapsed_secs_f64()); }
  double elapsed_secs_f64() const { return static_cast<double>(elapsed_ns) * 1e-9; }

  void advance_by(std::uint64_t ns) {
    delta_ns = ns;
    elapsed_ns += ns;
  }
};

template <typename Clock = void>
struct Time : TimeBase {};

template <>
struct Time<Real> : TimeBase {
  std::uint64_t first_update_ns = 0;  // monotonic reading of the first frame
  std::uint64_t last_update_ns = 0;   // monotonic reading of the latest frame
  bool started = false;
};

template <>
struct Time<Virtual> : TimeBase {
  bool paused = false;
  double relative_speed = 1.0;
  std::uint64_t max_delta_ns = 250'000'000;  // a stalled frame counts as at most this much

  // The capture clock, as film capture works: while engaged, every frame advances this clock by one
  // capture step whatever the wall clock did, so a renderer slower than the moments a capture judges
  // still draws each of them. The step is the fixed step shared over `frames_per_fixed_step` frames,
  // its nanoseconds spread so that that many frames make exactly one fixed step. Pause still stops
  // it; the speed factor of online tick sync does not apply.
  //
  // Its first frame lands the fixed clock on one grid whatever phase the wall clock left: each frame
  // ends one nanosecond short of its share of the step, so eased bodies are drawn at the same
  // fractions of a step in every run and move a whole share from frame to frame. A leftover phase
  // near 0 drew a body spawned in the last step at its spawn point on two frames.
  struct Capture {
    std::uint32_t frames_per_fixed_step = 1;
    std::uint32_t frame = 0;  // frames already drawn of the current fixed step
    bool aligned = false;     // the first frame has landed on the grid
  };
  std::optional<Capture> capture;

  void pause() { paused = true; }
  void unpause() { paused = false; }
  void set_relative_speed(double s) { relative_speed = s; }
  void engage_capture(std::uint32_t frames_per_fixed_step) { capture = Capture{std::max(frames_per_fixed_step, 1u), 0}; }
  void release_capture() { capture.reset(); }
  // The engaged capture's delta for the next frame, given the fixed clock's step and the overstep it
  // holds; moves the capture on a frame. The first is the least that reaches the grid (less than one
  // share), every later one a share.
  std::uint64_t next_capture_delta(std::uint64_t fixed_step_ns, std::uint64_t overstep_ns) {
    const std::uint64_t n = capture->frames_per_fixed_step;
    // Share j of the step ends `j * step / n` into it; the grid point of frame j lies just before.
    auto boundary = [&](std::uint64_t j) { return j * fixed_step_ns / n; };
    if (!capture->aligned) {
      capture->aligned = true;
      std::uint64_t best = fixed_step_ns;
      for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t grid = (boundary(j) + fixed_step_ns - 1) % fixed_step_ns;
        const std::uint64_t d = (grid + fixed_step_ns - overstep_ns % fixed_step_ns) % fixed_step_ns;
        if (d < best) {
          best = d;
          capture->frame = static_cast<std::uint32_t>(j);
        }
      }
      return best;
    }
    const std::uint64_t k = capture->frame;
    capture->frame = static_cast<std::uint32_t>((k + 1) % n);
    return boundary(k + 1) - boundary(k);
  }
};

template <>
struct Time<Fixed> : TimeBase {
  std::uint64_t timestep_ns = kFixedStepNs;
  std::uint64_t overstep_ns = 0;
  // Steps one frame may run before the rest of the debt is dropped, so a stall cannot spiral.
  std::uint32_t max_steps_per_frame = 15;

  void set_timestep_ns(std::uint64_t ns) { timestep_ns = ns == 0 ? 1 : ns; }
  // The step as the rules read it: 0.016666668 for the pinned step.
  float timestep_secs() const { return static_cast<float>(timestep_secs_f64()); }
  double timestep_secs_f64() const { return static_cast<double>(timestep_ns) * 1e-9; }
  float overstep_fraction() const { return static_cast<float>(overstep_fraction_f64()); }
  double overstep_fraction_f64() const {
    return static_cast<double>(overstep_ns) / static_cast<double>(timestep_ns);
  }
  // Adds virtual time; returns how many whole steps are due.
  std::uint64_t accumulate(std::uint64_t ns) {
    overstep_ns += ns;
    return overstep_ns / timestep_ns;
  }
  // Consumes one step of the accumulated time.
  void expend() {
    overstep_ns -= timestep_ns;
    advance_by(timestep_ns);
  }
};

// Counts frames, wrapping.
struct FrameCount {
  std::uint32_t value = 0;
};

// How the app reads real time each frame: the monotonic clock, or fixed deltas for tests and tools.
struct TimeUpdateStrategy {
  enum class Mode { Automatic, ManualDuration };
  Mode mode = Mode::Automatic;
  std::uint64_t manual_ns = 0;

  static TimeUpdateStrategy automatic() { return {}; }
  static TimeUpdateStrategy manual(std::uint64_t ns) { return {Mode::ManualDuration, ns}; }
};

}  // namespace engine::app
