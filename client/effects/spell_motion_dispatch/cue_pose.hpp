#pragma once
// The procedural pose of an impact or death cue model over its life.
#include <optional>
#include <string_view>

#include "client/effects/spell_motion/motion_mode.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::spell_motion_dispatch {

using spell_motion::MotionMode;

// The cue's local transform at `age` seconds, or none under `Current`, for an id without cue motion
// or when the result is not finite. A duration that is not finite and positive means the id's own
// default duration; a non-finite age counts as 0. The spin stops at the end of the duration; the
// growth always completes at the default duration.
std::optional<engine::scene::Transform> cue_model_pose(std::string_view model_id, MotionMode mode, float age,
                                                       float duration);

}  // namespace brindlemar::client::spell_motion_dispatch
