/*
 * Turns the local view to a remote player each frame. Each remote goes through the candidate test,
 * which drops the dead and the hidden and compares the position with the one remembered from an
 * earlier frame to tell whether it moves. The system keeps the nearest candidate and the nearest
 * moving one, and the chosen position becomes yaw and pitch.
 */
#include "client/dev/harness/diagnostics_reviews/face_remote_review.hpp"

#include <algorithm>
#include <cmath>

namespace brindlemar::client::diagnostics {

using namespace engine;

std::optional<FaceCandidate> face_candidate(LastSeen& seen, ecs::Entity entity, Vec3 position,
                                            const sim::Health* health, Vec3 from, float dt,
                                            const sim::TileGrid* grid) {
  // Negated so that a NaN health also counts as dead. A player without a health component counts
  // as living.
  if (health && !(health->current > 0.0f)) return std::nullopt;
  bool moving = false;
  if (auto it = seen.positions.find(entity); it != seen.positions.end()) {
    const float dx = position.x - it->second.x;
    const float dz = position.z - it->second.z;
    const float horizontal = std::sqrt(dx * dx + dz * dz);
    // Height is left out, so a straight fall is not movement. A shift of 0.01 in 1/60 s is 0.6
    // units per second, above the limit; a first sighting has nothing to compare with and counts
    // as still.
    moving = horizontal / dt > kMovingSpeed;
    it->second = position;
  } else {
    seen.positions.emplace(entity, position);
  }
  if (grid) {
    const Vec3 d = position - from;
    const float length = glm::length(d);
    const Vec3 direction = length > 0.0f ? d / length : Vec3(0.0f);
    if (grid->ray_impact(from, direction, length)) return std::nullopt;
  }
  return FaceCandidate{position, moving};
}

LookState face_towards(Vec3 from, Vec3 target) {
  const Vec3 d = target - from;
  // Yaw 0 looks along -z: a target straight towards +x gives -pi/2.
  return {std::atan2(-d.x, -d.z), std::atan2(d.y - 0.3f, std::sqrt(d.x * d.x + d.z * d.z))};
}

void review_face_remote(ecs::Local<LastSeen> seen, ecs::Res<app::Time<>> time, std::optional<ecs::Res<sim::MapDef>> map,
                        ecs::Query<const scene::Transform&, ecs::With<LocalPlayer>> local,
                        ecs::Query<RemotePlayer, ecs::With<sim::Player>, ecs::Without<LocalPlayer>> remotes,
                        ecs::ResMut<LookState> look) {
  const auto* me = local.single();
  if (!me) return;
  const Vec3 from = me->translation;
  const float dt = std::max(time->delta_secs(), 0.0001f);
  const sim::TileGrid* grid = map && (*map)->grid ? &*(*map)->grid : nullptr;
  // The nearest of each kind, the first met on a tie.
  std::optional<FaceCandidate> nearest_moving, nearest;
  float moving_distance = 0.0f, distance = 0.0f;
  for (RemotePlayer remote : remotes) {
    const auto candidate = face_candidate(*seen, remote.entity, remote.transform.translation, remote.health, from, dt, grid);
    if (!candidate) continue;
    const float d = glm::length(candidate->position - from);
    if (candidate->moving && (!nearest_moving || d < moving_distance)) {
      nearest_moving = candidate;
      moving_distance = d;
    }
    if (!nearest || d < distance) {
      nearest = candidate;
      distance = d;
    }
  }
  // A mover 30 units away wins over a still player 5 units away.
  const auto& chosen = nearest_moving ? nearest_moving : nearest;
  if (!chosen) return;
  *look = face_towards(from, chosen->position);
}

}  // namespace brindlemar::client::diagnostics
