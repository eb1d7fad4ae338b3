#pragma once
// Runes on the ground show their plane effect, chosen by rune spell and team, hovering just above
// them; a firing explosion or curse rune shows a burst, the one-shot explosion of "fire_orb_i",
// where it fired (the simulation's report offline, the server's cue online).
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_effect/status_overlays.hpp"
#include "engine/ecs/system.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::nif_effect::planes {

// The first plane entry of the rune spell and team (none: the neutral plane); null without one.
EffectHandle plane_effect(const NifEffects& effects, std::uint16_t rune_spell, std::optional<sim::Team> team);

// Whether a rune of this spell bursts when it fires.
bool bursts(std::uint16_t rune_spell);

struct NewRune {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::PlacedRune&, const engine::scene::Transform&,
                                     const sim::Team*>;
  engine::ecs::Entity entity;
  const sim::PlacedRune& rune;
  const engine::scene::Transform& at;
  const sim::Team* team;
};

void spawn_placed_runes(engine::ecs::Commands commands, engine::ecs::Res<NifEffects> effects,
                        engine::ecs::Query<NewRune, engine::ecs::Added<sim::PlacedRune>> runes);

struct TriggerReports {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::MessageReader<sim::RuneTriggered>>,
                                     std::optional<engine::ecs::MessageReader<net::RuneTriggerCue>>, ConnectedClients>;
  std::optional<engine::ecs::MessageReader<sim::RuneTriggered>> local;
  std::optional<engine::ecs::MessageReader<net::RuneTriggerCue>> server;
  ConnectedClients online;
};

void spawn_rune_triggers(engine::ecs::Commands commands, engine::ecs::Res<NifEffects> effects,
                         TriggerReports reports);

}  // namespace brindlemar::client::nif_effect::planes
