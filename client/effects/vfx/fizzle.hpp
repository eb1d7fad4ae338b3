#pragma once
// A projectile that ran out of life without a damaging hit and without an authored ending leaves a
// short flash and a puff of six particles in its spell's colours.
#include <optional>

#include "client/base/content.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::vfx {

// Whether an ended projectile of class `caster` fizzles (before its look is resolved): not after a
// damaging hit, not for an invisible projectile, not when its death cue, the library's death effect
// or the team's death effect shows its end.
bool fizzles(const sim::SpellEnded& ended, sim::ClassKind caster, const LoadedContent& content,
             const nif_effect::NifEffects* effects);

// Runs only in the match.
void fizzle_expired_bolts(VfxSpawner spawner, engine::ecs::MessageReader<sim::SpellEnded> ended,
                          engine::ecs::Res<LoadedContent> content, engine::ecs::Query<const sim::ClassKind&> classes,
                          std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects);

}  // namespace brindlemar::client::vfx
