#include "sim/prediction.hpp"

#include <cmath>

namespace brindlemar::sim {
namespace {

bool differs(float a, float b) { return !(std::fabs(a - b) < kPowerRollbackTolerance); }

}  // namespace

void server_owns_bias_rolls(
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::Predicted>,
                       engine::ecs::With<BiasCooldown>>
        predicted,
    engine::ecs::Commands commands) {
  for (engine::ecs::Entity e : predicted) commands.entity(e).remove<BiasCooldown>();
}

bool power_should_rollback(const Power& a, const Power& b) {
  return differs(a.current, b.current) || differs(a.max, b.max) || differs(a.regen, b.regen);
}

bool fatigue_should_rollback(const Fatigue& a, const Fatigue& b) { return differs(a.value, b.value); }

bool regen_carry_should_rollback(const PowerRegenCarry& a, const PowerRegenCarry& b) {
  if (!a.source || !b.source) return a.source.has_value() != b.source.has_value();
  const PowerRegenSource& x = *a.source;
  const PowerRegenSource& y = *b.source;
  return x.max != y.max || x.map != y.map || x.class_kind != y.class_kind || x.team != y.team;
}

}  // namespace brindlemar::sim
