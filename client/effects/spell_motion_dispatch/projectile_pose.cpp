/*
 * Computes where a projectile model sits relative to its base rotation at a given time, from table
 * entries and without state between calls. projectile_model_pose looks the id up, lets one of two
 * functions build the local motion and puts the base rotation in front of it. Unusable input or
 * results fall back to the plain base pose, so the caller gets a finite transform.
 */
#include "client/effects/spell_motion_dispatch/projectile_pose.hpp"

#include <cmath>

#include "client/effects/spell_motion_dispatch/angles.hpp"
#include "client/effects/spell_motion_dispatch/tables.hpp"

namespace brindlemar::client::spell_motion_dispatch {

using engine::Quat;
using engine::Vec3;
using engine::scene::Transform;

namespace {

// The scalar part comes first in this constructor.
const Quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

bool finite(float v) { return std::isfinite(v); }
bool finite(Vec3 v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(Quat q) { return finite(q.x) && finite(q.y) && finite(q.z) && finite(q.w); }

Quat usable_base(Quat base) {
  if (!finite(base)) return kIdentity;
  // Finite components can still overflow when squared, hence the second check. The limit applies
  // to the squared length, so a quaternion shorter than 1e-6 is replaced.
  const float length_squared = glm::dot(base, base);
  return std::isfinite(length_squared) && length_squared > 1e-12f ? base : kIdentity;
}

Vec3 axis_vector(LocalAxis axis) {
  switch (axis) {
    case LocalAxis::X: return Vec3(1.0f, 0.0f, 0.0f);
    case LocalAxis::Y: return Vec3(0.0f, 1.0f, 0.0f);
    case LocalAxis::Z: break;
  }
  return Vec3(0.0f, 0.0f, 1.0f);
}

// Local motion of a spin profile: the tumble about +X acts first, the spin after it.
Transform spin_profile_pose(const SpinProfile& p, double f, double time, double phase) {
  const double turns_of_phase = phase / kTau;
  // Phase and time are added up in turns: a phase of π, 0.75 s, a factor of 0.5 and a rate of 2
  // give 0.5 + 0.75 = 1.25, which leaves a quarter turn.
  const Quat spin = glm::angleAxis(turns_angle(turns_of_phase + time * f * p.spin_rate), glm::normalize(p.axis));
  Transform local;
  local.rotation = spin;
  if (p.tumble_rate != 0.0) {
    // Scaling the phase differently for each motion means that models with different phases also
    // differ in how tumble, pulse and spin line up.
    const float tumble = turns_angle(0.61 * turns_of_phase + time * f * p.tumble_rate);
    local.rotation = spin * glm::angleAxis(tumble, Vec3(1.0f, 0.0f, 0.0f));
  }
  const bool pulses = p.pulse_amplitude != Vec3(0.0f);
  if (pulses && p.pulse_frequency != 0.0) {
    const float a = turns_angle(1.37 * turns_of_phase + time * f * p.pulse_frequency);
    const float b = turns_angle(2.09 * turns_of_phase + time * f * p.pulse_frequency * 1.618);
    // The weights add up to 1, so w stays within -1 and 1 and the scale within the amplitude
    // around 1.
    const float w = 0.74f * std::sin(a) + 0.26f * std::sin(b);
    local.scale = Vec3(1.0f) + p.pulse_amplitude * w;
  }
  return local;
}

// Local motion of an analytic entry: the spin acts first, the tilt after it, and the offset keeps
// the pivot in place while the model turns and pulses about it.
Transform analytic_pose(const AnalyticMotion& m, double f, double time, double phase) {
  // The phase is added whatever the rate, so a motion with rate 0 rests at the phase angle rather
  // than at 0.
  const auto angle = [&](double rate) { return reduced_angle(kTau * f * rate * time + phase); };
  const Quat spin = glm::angleAxis(angle(m.spin_rate), axis_vector(m.axis));
  // The shortest arc from +Y to (sin A cos φ, cos A, sin A sin φ) turns by A about (sin φ, 0, −cos φ).
  Quat tilt = kIdentity;
  if (m.tilt != 0.0f) {
    const float precession = angle(m.precession_rate);
    tilt = glm::angleAxis(m.tilt, Vec3(std::sin(precession), 0.0f, -std::cos(precession)));
  }
  const Quat local_rotation = tilt * spin;
  const float pulse = std::sin(angle(m.pulse_frequency));
  const Vec3 scale(1.0f + m.pulse_radial * pulse, 1.0f + m.pulse_axial * pulse, 1.0f + m.pulse_radial * pulse);
  const float orbit = angle(m.orbit_rate);
  const Vec3 orbit_offset(m.orbit_radius * std::cos(orbit), m.orbit_radius * std::sin(orbit), 0.0f);
  Transform local;
  local.rotation = local_rotation;
  local.scale = scale;
  // A pivot of (0, 1, 0) turned by 90° about Z goes to (-1, 0, 0). The offset is then (1, 1, 0),
  // which brings it back to (0, 1, 0) before the orbit is added.
  local.translation = m.pivot - local_rotation * (scale * m.pivot) + orbit_offset;
  return local;
}

}  // namespace

MotionMode projectile_mode_for(std::string_view id, std::optional<MotionMode> mode) {
  // An explicit mode wins for every id, so Current also stills the two that move by default.
  if (mode) return *mode;
  return id == "ice_axe" || id == "reflective_ice_i" ? MotionMode::Proposed : MotionMode::Current;
}

Transform projectile_model_pose(std::string_view model_id, MotionMode mode, float time, float phase, Quat base) {
  const Quat m = usable_base(base);
  const Transform base_pose = Transform::from_rotation(m);
  if (!finite(time) || !finite(phase) || mode == MotionMode::Current) return base_pose;
  const double f = spell_motion::rate_factor(mode);
  Transform local;
  // An id found in both tables uses its spin profile.
  if (const SpinProfile* p = find_spin_profile(model_id))
    local = spin_profile_pose(*p, f, static_cast<double>(time), static_cast<double>(phase));
  else if (const AnalyticMotion* a = find_analytic_motion(model_id))
    local = analytic_pose(*a, f, static_cast<double>(time), static_cast<double>(phase));
  else
    return base_pose;
  Transform pose;
  // With the base on the left, the motion happens in the model's own axes and is then turned as a
  // whole, offset included. The scale acts before any rotation and needs no change.
  pose.rotation = m * local.rotation;
  pose.translation = m * local.translation;
  pose.scale = local.scale;
  // Also catches a spin axis of zero length, which becomes NaN when normalised.
  if (!finite(pose.rotation) || !finite(pose.translation) || !finite(pose.scale)) return base_pose;
  return pose;
}

}  // namespace brindlemar::client::spell_motion_dispatch
