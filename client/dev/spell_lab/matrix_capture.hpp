#pragma once
// What both matrix capture systems read of the world: the primary window, the player camera, the
// target, the lights, the interface scale, the look and the real clock; and the keys of the view
// and the target that both write into their capture objects.
#include <optional>

#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/effects/vfx/observation.hpp"
#include "core/json.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

struct MatrixCameraRow {
  using Fields = engine::ecs::Fields<const engine::scene::GlobalTransform&, const engine::render::AmbientLight*>;
  const engine::scene::GlobalTransform& transform;
  const engine::render::AmbientLight* ambient;
};

struct MatrixActorRow {
  using Fields = engine::ecs::Fields<const engine::scene::GlobalTransform&, const sim::Team&, const sim::Health&,
                                     const sim::Power&, const sim::StatusEffects&, engine::ecs::Has<sim::Respawning>>;
  const engine::scene::GlobalTransform& transform;
  const sim::Team& team;
  const sim::Health& health;
  const sim::Power& power;
  const sim::StatusEffects& effects;
  bool respawning;
};

struct MatrixCapture {
  using Windows = engine::ecs::Query<const engine::window::Window&, engine::ecs::With<engine::window::PrimaryWindow>>;
  using Cameras = engine::ecs::Query<MatrixCameraRow, engine::ecs::With<PlayerCamera>>;
  using Actors = engine::ecs::Query<MatrixActorRow, engine::ecs::With<sim::Player>>;
  using Classes = engine::ecs::Query<const sim::ClassKind&>;
  using Lights = engine::ecs::Query<const engine::render::DirectionalLight&>;
  using Fields = engine::ecs::Fields<Windows, Cameras, Actors, Classes, Lights, engine::ecs::Res<engine::ui::UiScale>,
                                     engine::ecs::Res<LookState>, vfx::VfxObservation,
                                     engine::ecs::Res<engine::app::Time<engine::app::Real>>>;
  Windows windows;
  Cameras cameras;
  Actors actors;
  Classes classes;
  Lights lights;
  engine::ecs::Res<engine::ui::UiScale> scale;
  engine::ecs::Res<LookState> look;
  vfx::VfxObservation vfx;
  engine::ecs::Res<engine::app::Time<engine::app::Real>> real_time;

  // The view of the single primary window and the single player camera; none when either is missing.
  std::optional<MatrixView> view();
};

// "window_logical", "window_physical", "device_scale", "ui_scale", "ambient", "illuminance", "look",
// "camera_position", "camera_rotation".
void add_view_keys(core::json::Object& out, const MatrixView& view);
// The active effects with their timers and sources.
core::json::Value active_effects_json(const std::vector<sim::ActiveEffect>& active);
core::json::Value vec3_json(engine::Vec3 v);

// The two capture systems.
void capture_healer_matrix(engine::ecs::Commands commands, engine::ecs::Res<LabClock> clock,
                           engine::ecs::ResMut<HealerMatrix> matrix, MatrixCapture capture);
void capture_matrix_support(engine::ecs::Commands commands, engine::ecs::Res<LabClock> clock,
                            engine::ecs::ResMut<HealerMatrix> matrix, MatrixCapture capture,
                            engine::ecs::Res<LoadedContent> content);

}  // namespace brindlemar::client::spell_lab
