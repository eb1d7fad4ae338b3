#pragma once
// The library's pierce-hit effect where a piercing spell passes through an actor, turned along the
// way the actor aims or moves.
#include <optional>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {

struct PiercedActor {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const sim::Velocity*, const sim::CastIntent*>;
  const engine::scene::Transform& transform;
  const sim::Velocity* velocity;
  const sim::CastIntent* intent;
};

// The horizontal way an actor faces for the effect: its aim, else its motion; none when it has no
// velocity or neither is long enough.
std::optional<engine::Vec3> pierce_heading(const PiercedActor& actor);

void spawn_pierce_hit_effects(engine::ecs::Commands commands, engine::ecs::MessageReader<sim::SpellHit> hits,
                              engine::ecs::MessageReader<sim::SpellEnded> ended,
                              engine::ecs::Query<const sim::ClassKind&> classes, engine::ecs::Res<LoadedContent> content,
                              std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects,
                              engine::ecs::Query<PiercedActor> actors);

}  // namespace brindlemar::client::vfx
