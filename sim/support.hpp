#pragma once
// Support spells: heals, health transfers and ally buffs admitted by casting, and the one routine by
// which every timed effect reaches an actor (apply_buff, and its sourced form for on-hit and rune
// effects), run as deferred commands so the order of commands decides the random draws.
#include <cstdint>

#include "engine/ecs/commands.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {

// Applies one timed effect to an actor. A new or larger capacity effect fills the added room of its
// pool at once; a heading twist turns the actor by a random whole number of degrees (one SimRng draw)
// and announces it. False when the target is gone or the effect list refused the effect.
bool apply_buff(engine::ecs::World& world, Entity target, const StatusEffect& effect, float duration);

// apply_buff, then the newest matching entry remembers its source, and a source with an owner
// announces the buff as that owner's.
void apply_sourced_effect(engine::ecs::World& world, Entity target, const ProjectileEffect& effect,
                          const EffectSource& source);

// Deferred forms, applied after the queuing system in queue order.
void queue_self_buff(engine::ecs::Commands& commands, Entity caster, const StatusEffect& effect, float duration);
// Announces BuffApplied when the effect took.
void queue_ally_buff(engine::ecs::Commands& commands, Entity caster, Entity target, const StatusEffect& effect,
                     float duration, std::uint8_t spell);
void queue_sourced_effect(engine::ecs::Commands& commands, Entity target, const ProjectileEffect& effect,
                          const EffectSource& source);

namespace combat {

using SupportActors = engine::ecs::Query<Health&, LastCombat*, const StatusEffects*, engine::ecs::With<Player>,
                                         engine::ecs::Without<Respawning>>;

// Resolves the support requests of the tick in written order; a request whose actors are gone, dead
// or respawning is dropped without a message.
void resolve_support(engine::ecs::MessageReader<SupportRequest> requests,
                     engine::ecs::MessageWriter<HealingApplied> healed, SupportActors actors,
                     engine::ecs::Commands commands);

}  // namespace combat
}  // namespace brindlemar::sim
