#pragma once
// Overlay effects worn by actors: the overlay components, showing one from an overlay record,
// the facing rules, the bone follower, the timers and ending one.
#include <cstdint>
#include <map>
#include <span>

#include "client/effects/nif_effect/draw_entities.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_effect/overlay_timer.hpp"
#include "client/effects/nif_effect/tables.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_effect {

// The body point an overlay sits at: 3 neck, 4 head, 12 left calf, 64 hands, 65 feet, else centre.
struct FigureBone {
  std::uint8_t bone = 0;
};

// The actor an overlay belongs to.
struct CastOverlayOf {
  engine::ecs::Entity actor;
};

// Actor -> the overlay shown on it this run.
using OverlayMap = std::map<engine::ecs::Entity, engine::ecs::Entity>;

// Height above the actor's origin of a body point when no bone is found.
float bone_height(std::uint8_t bone);

// The instance's rotation applied to the effect's authored heading, up and right (heading x up).
struct ClientAxes {
  engine::Vec3 heading, up, right;
};
ClientAxes client_axes(const NifEffectInstance& instance);
engine::Mat3 facing_rotation(const NifEffectInstance& instance, std::uint8_t kind, float angle_degrees);

// Spawns an overlay of `record` on `actor`, ending the one the map holds; nothing when the path has
// no loaded look. Returns the new overlay.
std::optional<engine::ecs::Entity> show(engine::ecs::Commands& commands, std::span<const OverlayEffect> looks,
                                        OverlayMap& map, engine::ecs::Entity actor, float heading_x, float heading_z,
                                        const OverlayFx& record, float angle_degrees, bool timed);

// Releases an overlay's effect, or despawns an entity that carries none. Deferred.
void end_overlay(engine::ecs::Commands& commands, engine::ecs::Entity overlay);

struct TimerRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, OverlayTimer&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<OverlayTimer> timer;
};
void tick_overlay_timers(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<>> time,
                         engine::ecs::Query<TimerRow> timers);

// Exclusive system: moves each bone overlay's offset onto its actor's avatar bones.
void place_on_figure_bones(engine::ecs::World& world);

}  // namespace brindlemar::client::nif_effect
