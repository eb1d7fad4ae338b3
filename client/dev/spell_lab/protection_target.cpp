// The protection review's target: it never casts, sways sideways from 2.6 s to 18.8 s, takes the
// lethal health fixture at 19 s and, once the ordinary respawn brought it back, returns to its post.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Steers the dummy by the clock that auto_protection_cast keeps: a slow sway while it lives, one
// zeroing of its health, then one move back to the post after the simulation has revived it. Its
// two marks, lethal_applied and revived, happen in that order and open the way for the flags
// log_protection_review sets.
struct ProtectionTarget {
  using Fields = ecs::Fields<sim::MoveIntent&, sim::Health&, scene::Transform&, sim::CastIntent&,
                             ecs::Has<sim::Respawning>>;
  ecs::Mut<sim::MoveIntent> intent;
  ecs::Mut<sim::Health> health;
  ecs::Mut<scene::Transform> transform;
  ecs::Mut<sim::CastIntent> cast;
  bool respawning;
};

}  // namespace

void move_protection_target(ecs::World& world) {
  auto* sequence = world.resource_ptr<ProtectionSequence>();
  if (!sequence || !world.resource<SpellLabConfig>().protection) return;
  auto dummy = ecs::query<ProtectionTarget, ecs::With<TargetDummy>, ecs::Without<LocalPlayer>>(world).single();
  if (!dummy) return;
  auto& clock = world.resource<LabClock>();
  const Vec3 post = world.resource<DummyPost>().position;
  const float t = clock.elapsed;

  dummy->cast->aim = Vec3(-1.0f, 0.0f, 0.0f);
  dummy->cast->fire = false;
  Vec3 wish(0.0f);
  if (t >= 2.6f && t < 18.8f && !dummy->respawning && dummy->health.read().current > 0.0f) {
    const float goal = post.z + 0.65f * std::sin(0.8f * t);
    // The goal swings 0.65 m either side of the post. At t = 3 s, sin(2.4) is about 0.68, so the
    // goal lies 0.44 m beyond post.z and a target standing at the post gets a wish of 0.12 along
    // +z. Within 5 cm of the goal the wish stays zero, which avoids flipping back and forth.
    const float d = goal - dummy->transform.read().translation.z;
    if (std::abs(d) > 0.05f) wish = Vec3(0.0f, 0.0f, 0.12f * (d > 0.0f ? 1.0f : -1.0f));
  }
  dummy->intent->wish_dir = wish;

  // lethal_applied limits this to one kill; without it the target would be struck down again after
  // its revival.
  if (t >= kProtectionLethalAt && !clock.lethal_applied) {
    dummy->health->current = 0.0f;
    clock.lethal_applied = true;
    spdlog::info("spell-lab: protection lethal health fixture at{:.2f}s; ordinary death cleanup follows", t);
  }
  // Cannot run in the frame of the kill, as health is still 0 then. The move undoes whatever place
  // the respawn chose, and revived keeps it from being repeated.
  if (clock.lethal_applied && !dummy->respawning && dummy->health.read().current > 0.0f && !sequence->revived) {
    dummy->transform->translation = post;
    sequence->revived = true;
    spdlog::info("spell-lab: protection target revived with real status reset at{:.2f}s; returning fixture to post", t);
  }
}

}  // namespace brindlemar::client::spell_lab
