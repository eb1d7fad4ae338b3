/*
 * Registers the replicated components in their fixed order and gives each its rule: predicted,
 * interpolated, both or neither. replicate checks the place of each component as it is added, and
 * a last count catches one missing at the end. The two functions at the bottom are passed into
 * those rules, one as a rollback test and one as an interpolation.
 */
#include "net/replication_rules.hpp"

#include <cmath>

#include "engine/netcode/registry.hpp"
#include "net/component_payloads.hpp"
#include "sim/prediction.hpp"

namespace brindlemar::net {
namespace {

// Registers C with its payload codec, at the place the payload table gives it.
template <class C>
engine::netcode::ComponentRegistration<C> replicate(engine::app::App& app, std::size_t first) {
  // If 4 components were there before, the one numbered 2 must find exactly 6 in the registry; a
  // swapped or forgotten line stops here instead of shifting the wire numbers.
  ENGINE_CHECK(engine::netcode::detail::registry_of(app).components.size() == first + component_number<C>(),
               "net: replicated components registered out of order");
  return engine::netcode::replicate_component<C>(app, payload_codec<C>());
}

}  // namespace

void register_components(engine::app::App& app) {
  using engine::scene::Transform;
  // Taken before the first registration, so that the checks count from whatever is registered
  // already.
  const std::size_t first = engine::netcode::detail::registry_of(app).components.size();
  replicate<Transform>(app, first).predict().rollback_check(transform_should_rollback);
  replicate<NetPose>(app, first).interpolate(NetPose::lerp);
  replicate<sim::Player>(app, first).predict();
  replicate<sim::Team>(app, first).predict();
  replicate<sim::ClassKind>(app, first).predict();
  replicate<sim::Attributes>(app, first).predict();
  replicate<sim::Level>(app, first).predict();
  replicate<sim::Xp>(app, first).predict();
  replicate<sim::Health>(app, first).predict();
  replicate<sim::Power>(app, first).predict().rollback_check(sim::power_should_rollback);
  replicate<sim::PowerRegenCarry>(app, first).predict().rollback_check(sim::regen_carry_should_rollback);
  replicate<sim::Fatigue>(app, first).predict().rollback_check(sim::fatigue_should_rollback);
  replicate<sim::Velocity>(app, first).predict();
  replicate<sim::ReadiedSpell>(app, first).predict();
  replicate<sim::CastCooldown>(app, first).predict();
  replicate<sim::Casting>(app, first).predict();
  replicate<sim::BiasChannel>(app, first);
  // Interpolated with a step because a posture is picked from the two values, not blended.
  replicate<sim::Posture>(app, first).predict().interpolate(posture_step);
  replicate<sim::ConjuredWall>(app, first).predict();
  replicate<sim::PlacedRune>(app, first).predict();
  replicate<sim::StatusEffects>(app, first).predict();
  replicate<sim::RunemageCharge>(app, first).predict();
  replicate<CastStart>(app, first);
  replicate<BiasView>(app, first);
  replicate<StatusView>(app, first);
  replicate<sim::BiasNode>(app, first);
  replicate<sim::Pool>(app, first);
  ENGINE_CHECK(engine::netcode::detail::registry_of(app).components.size() == first + kReplicatedComponentCount,
               "net: a replicated component left out of the rules");
}

bool transform_should_rollback(const engine::scene::Transform& a, const engine::scene::Transform& b) {
  const engine::Vec3 d = a.translation - b.translation;
  // Compares squares and so needs no root: 0.002 apart on one axis gives 4e-6, above the limit of
  // about 1e-6.
  if (d.x * d.x + d.y * d.y + d.z * d.z > kTranslationTolerance2) return true;
  // The rotation that leads from a to b. Its vector part has the length of the sine of half the
  // angle, so 5e-5 stands for about 1e-4 radian, and negating either quaternion leaves that length
  // unchanged.
  const engine::Quat r = glm::conjugate(a.rotation) * b.rotation;
  if (std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z) > kRotationTolerance) return true;
  // Written as a negated equality, so a scale that is not a number also counts as different.
  return !(a.scale.x == b.scale.x && a.scale.y == b.scale.y && a.scale.z == b.scale.z);
}

sim::Posture posture_step(sim::Posture start, sim::Posture end, float t) { return t < 0.5f ? start : end; }

}  // namespace brindlemar::net
