#pragma once
// Finds each newly conjured wall's authored scene and queues the command that dresses the wall.
#include "client/effects/vfx/spell_lookup.hpp"
#include "client/effects/vfx/wall_visual.hpp"
#include "engine/ecs/system.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client::vfx {

struct BareWall {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::ConjuredWall&>;
  engine::ecs::Entity entity;
  const sim::ConjuredWall& wall;
};

// A wall's spell slot is read in its owner's class list (the Healer's when the owner is gone or has
// no class); a wall whose slot has no scene is looked at again next frame.
void attach_wall_visual(engine::ecs::Commands commands, engine::ecs::Res<SpellLookup> lookup,
                        engine::ecs::Query<BareWall, engine::ecs::Without<WallVisual>> walls,
                        engine::ecs::Query<const sim::ClassKind&> classes);

}  // namespace brindlemar::client::vfx
