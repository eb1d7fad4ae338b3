#pragma once
// What the rules give client prediction: capture rolls of a predicted player belong to the server, and
// the tests that decide whether a predicted power, fatigue or carry value must be rolled back to the
// server's.
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/markers.hpp"
#include "sim/components.hpp"

namespace brindlemar::sim {

// At or above this difference in any field of Power, or in Fatigue, prediction rolls back.
inline constexpr float kPowerRollbackTolerance = 0.005f;

// Takes BiasCooldown off every predicted entity, so the client's own rules never channel or roll
// captures for it. Runs at the start of every fixed step.
void server_owns_bias_rolls(
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::Predicted>,
                       engine::ecs::With<BiasCooldown>>
        predicted,
    engine::ecs::Commands commands);

// True when current, max or regen differ by 0.005 or more; a difference that is not a number counts.
bool power_should_rollback(const Power& a, const Power& b);

// True when the two differ by 0.005 or more; a difference that is not a number counts.
bool fatigue_should_rollback(const Fatigue& a, const Fatigue& b);

// Compares only what the remainders were computed for (maximum, map, class, team): the remainders
// themselves and the local modifier never cause a rollback. An empty source equals only an empty one.
bool regen_carry_should_rollback(const PowerRegenCarry& a, const PowerRegenCarry& b);

}  // namespace brindlemar::sim
