#pragma once
// The procedural presentation of every admitted cast (a flash and a spray at the hands) and of every
// hit (two flashes and a burst at the point), unless an authored presentation shows it.
#include <optional>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::vfx {

// The class of a message's caster: its ClassKind, Wizard when it is gone or has none.
sim::ClassKind caster_class(engine::ecs::Query<const sim::ClassKind&>& classes, engine::ecs::Entity caster);

// Whether the effect library or an overlay already shows this hit.
bool hit_covered(const sim::SpellHit& hit, sim::ClassKind caster, const LoadedContent* content,
                 const nif_effect::NifEffects* effects);

void spawn_cast_vfx(VfxSpawner spawner, engine::ecs::MessageReader<sim::SpellCast> casts,
                    engine::ecs::Query<const sim::ClassKind&> classes,
                    std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects);

void spawn_impact_vfx(VfxSpawner spawner, engine::ecs::MessageReader<sim::SpellHit> hits,
                      engine::ecs::Query<const sim::ClassKind&> classes,
                      engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>> local,
                      std::optional<engine::ecs::Res<LoadedContent>> content,
                      std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects);

}  // namespace brindlemar::client::vfx
