#pragma once
// The live rune review's fixture and fixed-step work: the seeded scene (checker floor, capsule
// actor, caster placement), the held camera, the scripted intents and the observation of what the
// rules really did.
#include <optional>

#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_review/review.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/runes.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::rune_review {

// Seeds once a local player exists; sets phase 1. Nothing happens before that.
void seed(engine::ecs::World& world, Review& review, double now);

// Tile tones (sRGB grey), by alternation.
float dark_tone(bool alternate);
float bright_tone(bool alternate);

engine::Vec3 camera_position(const Review& review);
void hold_camera(std::optional<engine::ecs::Res<Review>> review,
                 engine::ecs::Query<engine::scene::Transform&, engine::ecs::With<PlayerCamera>> cameras);

struct IntentRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, sim::MoveIntent&, sim::CastIntent*, const sim::ReadiedSpell*,
                                     const sim::CastCooldown*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<sim::MoveIntent> move;
  engine::ecs::Mut<sim::CastIntent> cast;
  const sim::ReadiedSpell* readied;
  const sim::CastCooldown* cooldown;
};
// The rules drop a request made while the slot is still being readied or the cooldown runs; the one
// scripted cast waits for a caster that can take it.
bool can_take_cast(const sim::ReadiedSpell* readied, const sim::CastCooldown* cooldown, std::uint8_t slot);
void write_review_intents(engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
                          std::optional<engine::ecs::ResMut<Review>> review, engine::ecs::Query<IntentRow> actors);

struct OutcomeRow {
  using Fields = engine::ecs::Fields<const sim::Health&, const sim::Fatigue&, const sim::StatusEffects&>;
  const sim::Health& health;
  const sim::Fatigue& fatigue;
  const sim::StatusEffects& effects;
};
void observe(engine::ecs::MessageReader<sim::HeadingTwisted> twists, engine::ecs::MessageReader<sim::SpellCast> casts,
             engine::ecs::MessageReader<sim::RuneTriggered> triggers, std::optional<engine::ecs::ResMut<Review>> review,
             engine::ecs::Query<OutcomeRow> actors, engine::ecs::Res<engine::app::Time<engine::app::Fixed>> clock);

}  // namespace brindlemar::client::rune_review
