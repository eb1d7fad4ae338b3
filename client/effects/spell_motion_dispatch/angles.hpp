#pragma once
// Angle reduction shared by the pose functions: every angle is reduced into [0, 2π) in double
// precision before it is narrowed to a 32-bit float, so long-running clocks keep their precision.
#include <cmath>

namespace brindlemar::client::spell_motion_dispatch {

inline constexpr double kTau = 6.283185307179586;

// The angle of a number of turns, its whole turns dropped.
inline float turns_angle(double turns) {
  double fraction = turns - std::floor(turns);
  if (fraction >= 1.0) fraction = 0.0;
  return static_cast<float>(kTau * fraction);
}

// An angle in radians reduced into [0, 2π).
inline float reduced_angle(double radians) {
  double r = std::fmod(radians, kTau);
  if (r < 0.0) r += kTau;
  if (r >= kTau) r = 0.0;
  return static_cast<float>(r);
}

}  // namespace brindlemar::client::spell_motion_dispatch
