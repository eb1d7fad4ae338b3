#pragma once
// The face-remote review (BRINDLEMAR_REVIEW_FACE_REMOTE): every frame of a match the view turns to
// the nearest visible, living remote player, a moving one first.
#include <optional>
#include <unordered_map>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::diagnostics {

// Horizontal speed, in units per second, above which a remote player counts as moving.
inline constexpr float kMovingSpeed = 0.5f;

// Last seen position of every remote player met; entries are never removed.
struct LastSeen {
  std::unordered_map<engine::ecs::Entity, engine::Vec3> positions;
};

struct FaceCandidate {
  engine::Vec3 position{0.0f};
  bool moving = false;
};

// One remote player as a candidate: none when dead (not remembered then) or hidden behind terrain
// (remembered). `dt` is the frame's delta, at least 0.0001 s.
std::optional<FaceCandidate> face_candidate(LastSeen& seen, engine::ecs::Entity entity, engine::Vec3 position,
                                            const sim::Health* health, engine::Vec3 from, float dt,
                                            const sim::TileGrid* grid);

// The yaw and pitch that look from `from` at `target` (aimed 0.3 below its centre).
LookState face_towards(engine::Vec3 from, engine::Vec3 target);

struct RemotePlayer {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::scene::Transform&, const sim::Health*>;
  engine::ecs::Entity entity;
  const engine::scene::Transform& transform;
  const sim::Health* health;
};

void review_face_remote(
    engine::ecs::Local<LastSeen> seen, engine::ecs::Res<engine::app::Time<>> time,
    std::optional<engine::ecs::Res<sim::MapDef>> map,
    engine::ecs::Query<const engine::scene::Transform&, engine::ecs::With<LocalPlayer>> local,
    engine::ecs::Query<RemotePlayer, engine::ecs::With<sim::Player>, engine::ecs::Without<LocalPlayer>> remotes,
    engine::ecs::ResMut<LookState> look);

}  // namespace brindlemar::client::diagnostics
