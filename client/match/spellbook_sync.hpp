#pragma once
// Spellbooks that follow their owners: a player whose class or level changes gets the spellbook of
// its new class and level, and an idle bot keeps its lead spell ready.
#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "engine/ecs/system.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client {

// A player whose spellbook follows its class and level.
struct SpellbookOwner {
  using Fields = engine::ecs::Fields<engine::ecs::Ref<sim::ClassKind>, engine::ecs::Ref<sim::Level>, sim::SpellBook&,
                                     engine::ecs::Has<sim::Bot>, engine::ecs::Has<sim::Casting>, sim::EquippedSpell*,
                                     sim::CastIntent*>;
  engine::ecs::Ref<sim::ClassKind> class_kind;
  engine::ecs::Ref<sim::Level> level;
  engine::ecs::Mut<sim::SpellBook> book;
  bool bot;
  bool casting;
  engine::ecs::Mut<sim::EquippedSpell> equipped;
  engine::ecs::Mut<sim::CastIntent> intent;
};

using SpellbookOwners =
    engine::ecs::Query<SpellbookOwner, engine::ecs::With<sim::Player>,
                       engine::ecs::Or<engine::ecs::With<LocalPlayer>, engine::ecs::With<sim::Bot>>>;

void sync_spellbook(engine::ecs::Res<LoadedContent> content, SpellbookOwners owners);

}  // namespace brindlemar::client
