// Aiming the caster at the dummy: yaw towards it, pitch down for self-target spells, else the
// BRINDLEMAR_LAB_PITCH_DEG override or the slope to the dummy's eye.
#include <cmath>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/base/env.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/spell_lab/knobs.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Both components are required, so a local player without a ClassKind is not matched and the look
// stays as it was.
struct Aimer {
  using Fields = ecs::Fields<const scene::Transform&, const sim::ClassKind&>;
  const scene::Transform& transform;
  const sim::ClassKind& class_kind;
};

}  // namespace

void steer_at_dummy(ecs::World& world) {
  auto caster = ecs::query<Aimer, ecs::With<LocalPlayer>>(world).single();
  if (!caster) return;
  // The post stands in as the target while there is no single dummy to aim at.
  Vec3 target = world.resource<DummyPost>().position;
  if (const auto* dummy = ecs::query<const scene::Transform&, ecs::With<TargetDummy>>(world).single())
    target = dummy->translation;
  // The same offset is added at both ends and cancels out, so the slope is level when caster and
  // dummy have the same height.
  const Vec3 eye(0.0f, 0.6f, 0.0f);
  const Vec3 delta = (target + eye) - (caster->transform.translation + eye);
  auto& look = world.resource<LookState>();
  // Yaw 0 faces -z. A dummy 10 units along +x gives atan2(-10, 0), a yaw of about -1.57.
  look.yaw = std::atan2(-delta.x, -delta.z);

  // Static, so the reference below stays valid when the world has no Env resource.
  static const Env kNoEnv;
  const Env* env_ptr = world.resource_ptr<Env>();
  const Env& env = env_ptr ? *env_ptr : kNoEnv;
  const data::SpellDef* def =
      slot_def(world.resource<LoadedContent>().content, caster->class_kind, world.resource<SelectedSpell>().value);
  const bool look_down =
      def && (def->kind == data::SpellKind::SelfBuff || def->kind == data::SpellKind::Heal) && !mirror_mode(env);
  // The look-down case wins over the pitch override. -1.3 rad is about 74 degrees below level. In
  // the last case the height difference is set against the horizontal distance, so a dummy 10 away
  // and 1 lower gives about -0.1 rad.
  if (look_down) look.pitch = -1.3f;
  else if (const auto pitch = pitch_override(env)) look.pitch = *pitch;
  else look.pitch = std::atan2(delta.y, std::sqrt(delta.x * delta.x + delta.z * delta.z));
}

}  // namespace brindlemar::client::spell_lab
