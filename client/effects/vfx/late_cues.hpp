#pragma once
// Poses the authored cue models hung under bounce, death and hit cue roots by the cue pose table, by
// the age their root's Lifetime gives, smoothed between fixed steps by the fixed clock's overstep.
#include <optional>

#include "client/effects/spell_motion/motion_mode.hpp"
#include "client/effects/vfx/cue_components.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::vfx {

// The age of a cue of `duration` seconds whose root has `left` seconds of Lifetime.
float late_cue_age(float duration, float left, float overstep);

struct LateCue {
  using Fields = engine::ecs::Fields<const LateCueMotion&, const engine::ecs::ChildOf&, engine::scene::Transform&>;
  const LateCueMotion& motion;
  const engine::ecs::ChildOf& parent;
  engine::ecs::Mut<engine::scene::Transform> transform;
};

// Per-frame update, after the bounce and death cues are spawned.
void animate_late_cues(std::optional<engine::ecs::Res<engine::app::Time<engine::app::Fixed>>> fixed,
                       std::optional<engine::ecs::Res<spell_motion::MotionMode>> mode,
                       engine::ecs::Query<const sim::Lifetime&> roots, engine::ecs::Query<LateCue> cues);

}  // namespace brindlemar::client::vfx
