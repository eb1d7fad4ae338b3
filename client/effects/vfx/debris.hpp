#pragma once
// The thrown pieces of death cues, moved under gravity on the fixed step and bounced off the ground
// and the arena's tiles until their bounces run out.
#include "client/effects/vfx/cue_components.hpp"
#include "engine/app/time.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::vfx {

struct DebrisPiece {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, engine::scene::Transform&, DeathDebris&, const sim::Lifetime&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<DeathDebris> debris;
  const sim::Lifetime& lifetime;
};

// One fixed step of one piece; false when the piece is to go.
bool step_debris(engine::scene::Transform& at, DeathDebris& debris, float dt, float lifetime, const sim::TileGrid* grid);

// Fixed step, in the movement set. A piece that cannot bounce again goes at its next impact.
void tick_death_debris(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<engine::app::Fixed>> time,
                       engine::ecs::Res<sim::MapDef> map, engine::ecs::Query<DebrisPiece> pieces);

}  // namespace brindlemar::client::vfx
