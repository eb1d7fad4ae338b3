#pragma once
// What the Nexus and pool rolls share: the actor that rolls and the choice of what it rolls against.
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/num.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"

namespace brindlemar::sim {

// Immediate mode: a node or pool this close on x and on z (inclusive) is within reach.
inline constexpr float kBiasReach = 2.2f;

// An actor that may roll for a node or a pool.
struct CaptureRoller {
  using Fields = engine::ecs::Fields<Entity, const Team&, const ClassKind&, const Level&, const Health&,
                                     const Transform&, const BiasIntent&, BiasCooldown&, Xp&>;
  Entity entity;
  const Team& team;
  const ClassKind& class_kind;
  const Level& level;
  const Health& health;
  const Transform& transform;
  const BiasIntent& intent;
  Mut<BiasCooldown> cooldown;
  Mut<Xp> xp;
};
using CaptureRollers = Query<CaptureRoller, With<Player>, Without<Respawning>>;

// A node or pool that may be rolled for.
template <typename T>
struct CaptureTarget {
  using Fields = engine::ecs::Fields<Entity, T&, const Transform&>;
  Entity entity;
  Mut<T> target;
  const Transform& at;
};

inline bool within_bias_reach(Vec3 actor, Vec3 target) {
  return std::fabs(actor.x - target.x) <= kBiasReach && std::fabs(actor.z - target.z) <= kBiasReach;
}

// The target nearest to `from` on x and z among those `accept(target, position)` takes, the first in
// entity order on a tie.
template <typename T, typename Accept>
std::optional<Entity> nearest_capture_target(Vec3 from, Query<CaptureTarget<T>>& targets, Accept accept) {
  std::optional<Entity> chosen;
  std::int32_t chosen_key = 0;
  for (auto t : targets) {
    const Vec3 at = t.at.translation;
    if (!accept(t.target.read(), at)) continue;
    const float dx = from.x - at.x;
    const float dz = from.z - at.z;
    const std::int32_t key = core::total_order_key(dx * dx + dz * dz);
    if (chosen && key >= chosen_key) continue;
    chosen = t.entity;
    chosen_key = key;
  }
  return chosen;
}

}  // namespace brindlemar::sim
