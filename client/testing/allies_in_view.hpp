#pragma once
// Allies of the local player standing in front of its camera in a running match, wearing the real
// class avatars, for the pictures of what the visual feedback shows of them.
#include <vector>

#include <fmt/format.h>

#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/avatars/avatars.hpp"
#include "client/camera/camera.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::test_support {

// The point `forward` units ahead of the camera and `side` units to its right, at the local
// player's height.
inline engine::Vec3 ahead_of_camera(engine::ecs::World& w, float forward, float side) {
  using namespace engine;
  const auto camera = ecs::query<const scene::GlobalTransform&, ecs::With<PlayerCamera>>(w).single();
  const auto local = ecs::query<const scene::Transform&, ecs::With<LocalPlayer>>(w).single();
  if (!camera || !local) return Vec3(0.0f);
  Vec3 f = camera->forward();
  f.y = 0.0f;
  f = glm::normalize(f);
  const Vec3 right(-f.z, 0.0f, f.x);
  Vec3 at = camera->translation() + f * forward + right * side;
  at.y = local->translation.y;
  return at;
}

// A player of the local team at `at`, facing the camera, with its class avatar as a child.
inline engine::ecs::Entity spawn_ally(engine::ecs::World& w, sim::ClassKind kind, engine::Vec3 at, sim::Health health,
                                      std::vector<sim::ActiveEffect> effects = {}) {
  using namespace engine;
  const auto team = ecs::query<const sim::Team&, ecs::With<LocalPlayer>>(w).single();
  const sim::Team side = team ? *team : sim::Team::Red;
  const auto camera = ecs::query<const scene::GlobalTransform&, ecs::With<PlayerCamera>>(w).single();
  scene::Transform place = scene::Transform::from_translation(at);
  if (camera) {
    Vec3 eye = camera->translation();
    eye.y = at.y;
    place.look_at(eye);
  }
  const ecs::Entity player =
      w.spawn(sim::Player{}, side, kind, health, sim::StatusEffects{std::move(effects)}, place, scene::Visibility::Inherited);
  const ClassModels& models = w.resource<ClassModels>();
  const ecs::Entity avatar = w.spawn(scene::SceneRoot{models.of(kind).scene}, AvatarScene{player, kind}, TintTeam{side},
                                     scene::Transform::from_xyz(0.0f, -1.0f, 0.0f), ecs::Name(fmt::format("{} ally", kind)),
                                     ecs::ChildOf{player});
  w.insert(player, AvatarVisual{avatar, std::nullopt, health.current, 0.0f, team_color(side), false});
  return player;
}

}  // namespace brindlemar::client::test_support
