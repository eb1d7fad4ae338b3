#pragma once
// Locally simulated motion drawn smoothly between fixed steps: every projectile and every player the
// rules move here, through the engine's transform easing. Players replicated from a server are left
// to the networking layer's own handling. A respawn, or a move of more than 4 units in one step, is
// shown as a jump, not a glide.
#include "engine/app/app.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/scene/easing.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

// The farthest a thing moves within one fixed step and still glides.
inline constexpr float kSnapDistance = 4.0f;

struct SmoothingPlugin {
  void build(engine::app::App& app) const;
};

namespace smoothing {

void interpolate_local_player(engine::ecs::Trigger<engine::ecs::OnAdd, sim::Player> added,
                              engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::Replicated>> replicated,
                              engine::ecs::Commands commands);
void leave_replicated_players_to_networking(
    engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Replicated> added,
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<sim::Player>, engine::ecs::With<engine::scene::TransformEasing>>
        eased_players,
    engine::ecs::Commands commands);
void snap_respawn(engine::ecs::Trigger<engine::ecs::OnRemove, sim::Respawning> removed,
                  engine::ecs::Query<engine::scene::TranslationEasingState&> states);
void snap_teleports(engine::ecs::Query<engine::scene::TranslationEasingState&> states);

}  // namespace smoothing

}  // namespace brindlemar::client
