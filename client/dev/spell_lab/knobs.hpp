#pragma once
// The lab's tuning variables (BRINDLEMAR_LAB_*): each reading and its fallback. Invalid values fall
// back silently, except the team override, which stops the run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/base/env.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::spell_lab {

// BRINDLEMAR_LAB_DUMMY_DISTANCE when finite and above 1, else 14.
float dummy_distance(const Env& env);
// BRINDLEMAR_LAB_DUMMY_HP when finite and at least 1, else 1000 in the lifecycle review, else `pool`.
float dummy_health(const Env& env, bool lifecycle, float pool);
// BRINDLEMAR_LAB_CAST_RATE trimmed, as an unsigned decimal from 1 to 60.
std::optional<std::uint32_t> cast_rate(const Env& env);
// BRINDLEMAR_LAB_VISION as tier 1, 2 or 3.
std::optional<std::uint8_t> vision_tier(const Env& env);
// BRINDLEMAR_LAB_PITCH_DEG in radians when it parses.
std::optional<float> pitch_override(const Env& env);
// BRINDLEMAR_LAB_BUFF_DUMMY is exactly "1".
bool mirror_mode(const Env& env);

// What BRINDLEMAR_LAB_TEAM asks of the caster's team.
struct KeepTeam {};
struct RemoveTeam {};
using TeamOverride = std::variant<KeepTeam, RemoveTeam, sim::Team>;
// Stops with "BRINDLEMAR_LAB_TEAM {}: expected red, yellow, blue or none" on any other value.
TeamOverride team_override(const Env& env);

// Text in its debug form: in double quotes, with quotes and backslashes escaped.
std::string quoted(std::string_view text);

}  // namespace brindlemar::client::spell_lab
