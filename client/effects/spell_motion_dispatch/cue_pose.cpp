/*
 * Computes the spin about Z and the uniform growth of a cue model from its age alone, with no
 * state kept between calls. The age is clamped to the duration, then drives both.
 */
#include "client/effects/spell_motion_dispatch/cue_pose.hpp"

#include <cmath>

#include "client/effects/spell_motion_dispatch/angles.hpp"
#include "client/effects/spell_motion_dispatch/tables.hpp"

namespace brindlemar::client::spell_motion_dispatch {

using engine::Vec3;
using engine::scene::Transform;

std::optional<Transform> cue_model_pose(std::string_view model_id, MotionMode mode, float age, float duration) {
  if (mode == MotionMode::Current) return std::nullopt;
  const CueMotion* cue = find_cue_motion(model_id);
  if (!cue) return std::nullopt;
  const float d = std::isfinite(duration) && duration > 0.0f ? duration : cue->default_duration;
  float r = 0.0f;
  if (std::isfinite(age)) r = age < 0.0f ? 0.0f : (age > d ? d : age);
  const float spin = turns_angle(spell_motion::rate_factor(mode) * cue->spin_rate * static_cast<double>(r));
  // Growth is measured against the id's own duration, whatever lifetime the cue was given.
  float growth = r / cue->default_duration;
  growth = growth < 0.0f ? 0.0f : (growth > 1.0f ? 1.0f : growth);
  const float s = 1.0f + cue->growth * growth;
  Transform pose;
  pose.rotation = glm::angleAxis(spin, Vec3(0.0f, 0.0f, 1.0f));
  pose.scale = Vec3(s);
  // A NaN ratio slips through both clamp comparisons above and is caught here.
  const bool finite = std::isfinite(s) && std::isfinite(pose.rotation.x) && std::isfinite(pose.rotation.y) &&
                      std::isfinite(pose.rotation.z) && std::isfinite(pose.rotation.w);
  if (!finite) return std::nullopt;
  return pose;
}

}  // namespace brindlemar::client::spell_motion_dispatch
