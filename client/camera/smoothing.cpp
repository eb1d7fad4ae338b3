/*
 * Attaches transform easing to projectiles and players as they appear, and takes it off players
 * that carry Replicated. Two OnAdd observers share that decision, since Player and Replicated can
 * reach an entity in either order. The two snap functions drop the start of a translation that is
 * to be shown as a jump.
 */
#include "client/camera/smoothing.hpp"
#include "client/base/client_set.hpp"

#include <glm/geometric.hpp>

namespace brindlemar::client {

using namespace engine;

namespace smoothing {

void interpolate_local_player(ecs::Trigger<ecs::OnAdd, sim::Player> added, ecs::Query<ecs::Entity, ecs::With<netcode::Replicated>> replicated,
                              ecs::Commands commands) {
  // Replicated came first: the player never gets easing here.
  if (replicated.contains(added.entity())) return;
  commands.entity(added.entity()).insert(scene::TransformEasing{});
}

void leave_replicated_players_to_networking(
    ecs::Trigger<ecs::OnAdd, netcode::Replicated> added,
    ecs::Query<ecs::Entity, ecs::With<sim::Player>, ecs::With<scene::TransformEasing>> eased_players,
    ecs::Commands commands) {
  // Player came first: the easing already inserted is taken off again, with its per-channel
  // components and states.
  if (!eased_players.contains(added.entity())) return;
  commands.entity(added.entity())
      .remove<scene::TransformEasing>()
      .remove<scene::TranslationEasing>()
      .remove<scene::RotationEasing>()
      .remove<scene::ScaleEasing>()
      .remove<scene::TranslationEasingState>()
      .remove<scene::RotationEasingState>()
      .remove<scene::ScaleEasingState>();
}

void snap_respawn(ecs::Trigger<ecs::OnRemove, sim::Respawning> removed,
                  ecs::Query<scene::TranslationEasingState&> states) {
  if (auto state = states.get(removed.entity())) state->start.reset();
}

void snap_teleports(ecs::Query<scene::TranslationEasingState&> states) {
  for (auto state : states) {
    const scene::TranslationEasingState& s = state.read();
    // Strictly greater, so a step of exactly 4 units still glides. Without both ends there is no
    // distance to measure.
    if (s.start && s.end && glm::distance(*s.start, *s.end) > kSnapDistance) state->start.reset();
  }
}

}  // namespace smoothing

void SmoothingPlugin::build(app::App& app) const {
  app.register_required_components<sim::Projectile, scene::TransformEasing>();
  app.add_observer(smoothing::interpolate_local_player);
  app.add_observer(smoothing::leave_replicated_players_to_networking);
  app.add_observer(smoothing::snap_respawn);
  // Runs after the easing update, so the start and end compared are those of the current step.
  app.add_systems(app::FixedLast, app::system(smoothing::snap_teleports)
                                      .in_set(ClientSet::Camera)
                                      .after(scene::EasingSystems::Update));
}

}  // namespace brindlemar::client
