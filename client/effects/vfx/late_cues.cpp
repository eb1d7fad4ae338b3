/*
 * Poses cue models from the time left on their parent root. Each frame animate_late_cues turns
 * that time into an age, looks up the pose for it and writes the transform if it changed.
 */
#include "client/effects/vfx/late_cues.hpp"

#include <algorithm>
#include <cmath>

#include "client/effects/spell_motion_dispatch/cue_pose.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;

// Lifetime counts down, so age is duration minus time left, plus the overstep: 1 s with 0.4 s left
// and 0.01 s overstep gives 0.61 s.
float late_cue_age(float duration, float left, float overstep) {
  return std::clamp(overstep + duration - left, 0.0f, duration);
}

void animate_late_cues(std::optional<ecs::Res<engine::app::Time<engine::app::Fixed>>> fixed,
                       std::optional<ecs::Res<spell_motion::MotionMode>> mode, ecs::Query<const sim::Lifetime&> roots,
                       ecs::Query<LateCue> cues) {
  const float overstep = fixed ? static_cast<float>(static_cast<double>((*fixed)->overstep_ns) * 1e-9) : 0.0f;
  const spell_motion::MotionMode m = mode ? **mode : spell_motion::MotionMode::Current;
  for (auto cue : cues) {
    const sim::Lifetime* root = roots.get(cue.parent.parent);
    if (!root) continue;
    const float duration = cue.motion.duration;
    // std::clamp needs its lower bound not above its upper one.
    if (std::isnan(duration) || duration < 0.0f) engine::fatal_invariant("vfx: a late cue with a negative duration");
    const float age = late_cue_age(duration, root->seconds, overstep);
    const auto pose = spell_motion_dispatch::cue_model_pose(cue.motion.model_id, m, age, duration);
    // Without a pose the model rests at the identity transform.
    const engine::scene::Transform next = pose.value_or(engine::scene::Transform{});
    if (cue.transform.read() != next) *cue.transform = next;
  }
}

}  // namespace brindlemar::client::vfx
