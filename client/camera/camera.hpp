#pragma once
// The client's one 3-D camera and the first-person view around it: the camera lives for the whole
// run; during a match it stands at the local player's eye and looks where LookState says.
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

struct PlayerCamera {};
struct SelectedSpell;

// The view direction: yaw about the vertical axis (0 looks along -Z, growing turns left) and pitch
// (positive looks up).
struct LookState {
  float yaw = 0.0f;
  float pitch = 0.0f;
};

// The camera, its resources and the first-person chain. The mouse settings are loaded while it is
// built, with `mouse_sens_override` (BRINDLEMAR_MOUSE_SENS) over the per-user file.
struct FirstPersonCameraPlugin {
  std::optional<std::string> mouse_sens_override;
  void build(engine::app::App& app) const;
};

namespace camera {

void spawn_camera(engine::ecs::Commands commands);

// On entering a match: from the local team's spawn site towards the arena centre (on the temple,
// towards the team's own node). Red when the local player is not there yet.
void reset_look(engine::ecs::Res<sim::MapDef> map,
                engine::ecs::Query<const sim::Team&, engine::ecs::With<LocalPlayer>> local,
                engine::ecs::ResMut<LookState> look, engine::ecs::ResMut<SelectedSpell> selected);

// How far above the player's centre the eye stands: 1.125, or -0.125 crouched.
float eye_offset(const sim::Posture* posture);

// The camera at the local player's eye, turned by LookState.
void sync_camera(engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>, engine::ecs::Without<PlayerCamera>> local,
                 engine::ecs::Query<const engine::scene::Transform&, engine::ecs::Without<PlayerCamera>> transforms,
                 engine::ecs::Query<const sim::Posture&> postures,
                 engine::ecs::Query<engine::scene::Transform&, engine::ecs::With<PlayerCamera>> cameras,
                 engine::ecs::Res<LookState> look);

}  // namespace camera

}  // namespace brindlemar::client
