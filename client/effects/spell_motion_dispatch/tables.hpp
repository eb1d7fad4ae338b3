#pragma once
// The motion tables, by model id. Ids match as whole texts, byte for byte. Rates are turns (or
// cycles) per second before the mode's rate factor.
#include <string_view>

#include "engine/base/math.hpp"

namespace brindlemar::client::spell_motion_dispatch {

// Spin about a fixed axis, an optional tumble about local +X and an optional two-tone scale pulse.
struct SpinProfile {
  engine::Vec3 axis;  // not necessarily unit length
  double spin_rate;
  double tumble_rate;
  engine::Vec3 pulse_amplitude;
  double pulse_frequency;
};

enum class LocalAxis : unsigned char { X, Y, Z };

// Spin about a pivot, with a precessing tilt, a scale pulse and a small orbit.
struct AnalyticMotion {
  LocalAxis axis;
  double spin_rate;
  engine::Vec3 pivot;  // z is always 0
  float tilt;          // cone angle, radians
  double precession_rate;
  float pulse_radial;  // x and z scale
  float pulse_axial;   // y scale
  double pulse_frequency;
  float orbit_radius;
  double orbit_rate;
};

// Spin about local +Z and growth over the cue's default duration.
struct CueMotion {
  float default_duration;
  float growth;
  double spin_rate;
};

// Each returns nothing for an id without an entry. A projectile id has at most one of the two kinds.
const SpinProfile* find_spin_profile(std::string_view id);
const AnalyticMotion* find_analytic_motion(std::string_view id);
const CueMotion* find_cue_motion(std::string_view id);

}  // namespace brindlemar::client::spell_motion_dispatch
