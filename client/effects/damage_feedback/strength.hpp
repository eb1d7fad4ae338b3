#pragma once
// How strongly a hit on the local player flashes the screen: more the lower its health is.
#include <optional>

#include "sim/status.hpp"

namespace brindlemar::client::damage_feedback {

inline constexpr float kMaxAlpha = 0.18f;
inline constexpr float kStrengthBase = 35.0f;
inline constexpr float kStrengthSpan = 50.0f;
inline constexpr float kStrengthDivisor = 85.0f;

// ((1 − r) × 50 + 35) × 0.18 with r = min(current ÷ effective maximum, 1): 6.3 at full health, 15.3
// with none left. None unless the health and the effective maximum are finite and above zero.
std::optional<float> raw_strength(const sim::StatusEffects* effects, float current, float base_maximum);

}  // namespace brindlemar::client::damage_feedback
