#pragma once
// Spellbooks that follow their owners: a player whose class or level changes gets the spellbook of
// its new class and level, and an idle bot keeps its lead spell ready.
#include "client/app_state.hpp"
#include "client/content.hpp"
#include "engine/ecs/system.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client {

using SpellbookOwners =
    engine::ecs::Query<engine::ecs::Ref<sim::ClassKind>, engine::ecs::Ref<sim::Level>, sim::SpellBook&,
                       engine::ecs::Has<sim::Bot>, engine::ecs::Has<sim::Casting>, sim::EquippedSpell*, sim::CastIntent*,
                       engine::ecs::With<sim::Player>,
                       engine::ecs::Or<engine::ecs::With<LocalPlayer>, engine::ecs::With<sim::Bot>>>;

void sync_spellbook(engine::ecs::Res<LoadedContent> content, SpellbookOwners owners);

}  // namespace brindlemar::client
