#pragma once
// Status and hit overlays: what happens to an actor shown on it. Status effects that appear and
// combat events start requests (one per actor and group); each request plays its first flash, its
// lasting or pulsing effect and shield flares, and ends with its status or its duration.
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_effect/overlays.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/link_entity.hpp"
#include "net/session_messages.hpp"
#include "sim/combat_messages.hpp"
#include "sim/runes.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::nif_effect {

// One overlay request, on an entity of its own.
struct StatusOverlay {
  std::optional<float> elapsed;  // ms since first shown
  std::optional<sim::StatusEffect> status;  // none for event requests
  engine::ecs::Entity target;
  const OverlayRow* row = nullptr;
  bool pending_hit = false;  // a shield flare for the next run
  engine::Vec3 hit_heading{0.0f};
  float hit_angle = 0;  // degrees
  engine::Vec3 heading{0.0f};
};

namespace overlay {

// Whether an overlay will show a hit, or a status, of this spell (the visual effects then skip
// their own).
bool hit_overlay_loaded(std::span<const OverlayEffect> looks, std::string_view spell);
bool status_overlay_loaded(std::span<const OverlayEffect> looks, std::string_view spell);

}  // namespace overlay

// The way an actor shows itself facing: (x, 0, z) of its aim or motion, else its forward axis.
struct ActorRow {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const sim::Velocity*, const sim::CastIntent*,
                                     const sim::ClassKind*, const sim::StatusEffects*, engine::ecs::Has<LocalPlayer>>;
  const engine::scene::Transform& at;
  const sim::Velocity* velocity;
  const sim::CastIntent* intent;
  const sim::ClassKind* class_kind;
  const sim::StatusEffects* statuses;
  bool local;
};
engine::Vec3 actor_heading(const ActorRow& actor);

using ConnectedClients = engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::ClientMarker>,
                                            engine::ecs::With<engine::netcode::Connected>>;

// What starts requests this run.
struct OverlaySources {
  using Fields = engine::ecs::Fields<
      engine::ecs::Query<engine::ecs::Entity, const sim::StatusEffects&, engine::ecs::Changed<sim::StatusEffects>>,
      std::optional<engine::ecs::MessageReader<sim::SpellHit>>,
      std::optional<engine::ecs::MessageReader<sim::HealingApplied>>,
      std::optional<engine::ecs::MessageReader<sim::BuffApplied>>,
      std::optional<engine::ecs::MessageReader<sim::RuneTriggered>>,
      std::optional<engine::ecs::MessageReader<net::RuneTriggerCue>>, ConnectedClients>;
  engine::ecs::Query<engine::ecs::Entity, const sim::StatusEffects&, engine::ecs::Changed<sim::StatusEffects>> changed;
  std::optional<engine::ecs::MessageReader<sim::SpellHit>> hits;
  std::optional<engine::ecs::MessageReader<sim::HealingApplied>> heals;
  std::optional<engine::ecs::MessageReader<sim::BuffApplied>> buffs;
  std::optional<engine::ecs::MessageReader<sim::RuneTriggered>> runes;
  std::optional<engine::ecs::MessageReader<net::RuneTriggerCue>> cues;
  ConnectedClients online;
};

// Per actor, its active effects with their remaining seconds at the last change.
using SeenStatuses = std::map<engine::ecs::Entity, std::vector<std::pair<sim::StatusEffect, float>>>;

void start_status_overlays(engine::ecs::Commands commands, std::optional<engine::ecs::Res<LoadedContent>> content,
                           OverlaySources sources, engine::ecs::Query<ActorRow> actors,
                           engine::ecs::Query<engine::ecs::Entity, StatusOverlay&> requests,
                           engine::ecs::Local<SeenStatuses> seen);

struct OverlayFxRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const CastOverlayOf&, const OverlayTimer*>;
  engine::ecs::Entity entity;
  const CastOverlayOf& of;
  const OverlayTimer* timer;
};

void drive_status_overlays(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<>> time,
                           engine::ecs::Res<NifEffects> effects,
                           engine::ecs::Query<engine::ecs::Entity, StatusOverlay&> requests,
                           engine::ecs::Query<ActorRow> actors,
                           engine::ecs::Query<OverlayFxRow, engine::ecs::With<NifEffectInstance>> overlays);

}  // namespace brindlemar::client::nif_effect
