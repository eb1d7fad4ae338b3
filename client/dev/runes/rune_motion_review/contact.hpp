#pragma once
// The two fixed-step systems of the rune motion review: the scripted intents of the caster and the
// walking actor before the rules run, and the records of what the rules really did after them.
#include <optional>

#include "client/dev/runes/rune_motion_review/review.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_motion_review {

struct IntentRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, sim::MoveIntent&, sim::CastIntent*, const sim::Fatigue*,
                                     const sim::Power*, const sim::ReadiedSpell*, const sim::CastCooldown*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<sim::MoveIntent> move;
  engine::ecs::Mut<sim::CastIntent> cast;
  const sim::Fatigue* fatigue;
  const sim::Power* power;
  const sim::ReadiedSpell* readied;
  const sim::CastCooldown* cooldown;
};
void intents(engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
             std::optional<engine::ecs::Res<rune_trigger_visuals::RuneTriggerVisualReview>> visuals,
             std::optional<engine::ecs::ResMut<Review>> review, engine::ecs::Query<IntentRow> actors);

struct PoolsRow {
  using Fields = engine::ecs::Fields<const sim::Health&, const sim::Fatigue&, const sim::Power&>;
  const sim::Health& health;
  const sim::Fatigue& fatigue;
  const sim::Power& power;
};
void observe(engine::ecs::Res<engine::app::Time<engine::app::Real>> real, std::optional<engine::ecs::ResMut<Review>> review,
             engine::ecs::MessageReader<sim::SpellCast> casts, engine::ecs::MessageReader<sim::RuneTriggered> triggers,
             engine::ecs::MessageReader<sim::SpellHit> hits, engine::ecs::Query<PoolsRow> pools);

}  // namespace brindlemar::client::rune_motion_review
