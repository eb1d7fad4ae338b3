#pragma once
// The procedural pose of a projectile model on top of its flight orientation.
#include <optional>
#include <string_view>

#include "client/effects/spell_motion/motion_mode.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::spell_motion_dispatch {

using spell_motion::MotionMode;

// The mode a projectile model moves under: a present mode as it is; without one, `Proposed` for the
// two ice-axe models and `Current` for every other id.
MotionMode projectile_mode_for(std::string_view id, std::optional<MotionMode> mode);

// The model's local transform under its visual root. `base` faces the model along its flight; a
// degenerate one (zero, tiny or not finite) counts as the identity. Time in seconds, phase in
// radians. Gives the base pose for `Current`, an id without motion, a non-finite time or phase, or
// a result that is not finite.
engine::scene::Transform projectile_model_pose(std::string_view model_id, MotionMode mode, float time, float phase,
                                               engine::Quat base);

}  // namespace brindlemar::client::spell_motion_dispatch
