#pragma once
// Which way an actor shows itself going: its horizontal aim while it moves, else its motion.
#include <optional>

#include "engine/base/math.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::nif_effect {

// For an actor with a velocity: the horizontal aim, or the horizontal velocity when the aim is
// shorter than 0.1, normalised; none without a velocity or when both are that short.
std::optional<engine::Vec2> moving_heading(const sim::Velocity* velocity, const sim::CastIntent* intent);

}  // namespace brindlemar::client::nif_effect
