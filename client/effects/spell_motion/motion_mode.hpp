#pragma once
// How much procedural motion spell models show. Normal play has no `MotionMode` resource at all
// ("production"); only the motion review's start-up inserts or removes it.
#include <cstdint>

namespace brindlemar::client::spell_motion {

enum class MotionMode : std::uint8_t {
  Current = 0,    // no procedural motion: base pose, no cue pose
  Proposed = 1,   // table motion at its own rates
  HalfSpeed = 2,  // table motion with every rate halved
};

// What every rate of a motion table entry is multiplied by; amplitudes, angles, pivots and durations
// never change with the mode.
constexpr double rate_factor(MotionMode mode) {
  switch (mode) {
    case MotionMode::Proposed: return 1.0;
    case MotionMode::HalfSpeed: return 0.5;
    case MotionMode::Current: break;
  }
  return 0.0;
}

}  // namespace brindlemar::client::spell_motion
