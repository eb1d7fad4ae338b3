#pragma once
// The local player's death: a third-person camera easing back from the body, then, on the arenas
// where the dead walk back as ghosts, first person through a grey fog until the respawn.
#include <cstdint>
#include <optional>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/camera.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

enum class DeathStage : std::uint8_t { Alive = 0, Dead = 1, Ghost = 2 };

// Resource.
struct DeathView {
  float elapsed = 0.0f;  // seconds since the local player died
  float yaw = 0.0f;      // the look's yaw at death, kept by the death camera
  DeathStage stage = DeathStage::Alive;
  friend bool operator==(const DeathView&, const DeathView&) = default;
};

inline constexpr float kGhostAfterSecs = 5.0f;
inline constexpr float kDeathCameraPitch = -1.2217306f;  // 70 degrees down
inline constexpr float kDeathCameraDistance = 6.0f;

// How far the death camera stands back `elapsed` seconds after death, before walls pull it in.
float death_camera_distance(float elapsed);
// The ghost view's fog.
engine::render::DistanceFog ghost_fog_settings();
inline constexpr engine::render::Color kGhostGrey = engine::render::Color::srgb_u8(150, 150, 150);

struct LocalLife {
  using Fields = engine::ecs::Fields<const sim::Respawning*, const sim::Health*>;
  const sim::Respawning* respawning;
  const sim::Health* health;
};

namespace camera {

void track_death_view(engine::ecs::Res<engine::app::Time<>> time, engine::ecs::Res<LookState> look,
                      std::optional<engine::ecs::Res<sim::MapDef>> map,
                      engine::ecs::Query<LocalLife, engine::ecs::With<LocalPlayer>> local,
                      engine::ecs::ResMut<DeathView> view);

void death_camera(
    engine::ecs::Res<DeathView> view, std::optional<engine::ecs::Res<sim::MapDef>> map,
    engine::ecs::Query<const engine::scene::Transform&, engine::ecs::With<LocalPlayer>,
                       engine::ecs::Without<PlayerCamera>>
        local,
    engine::ecs::Query<engine::scene::Transform&, engine::ecs::With<PlayerCamera>> cameras);

void ghost_fog(engine::ecs::Res<DeathView> view,
               engine::ecs::Query<engine::ecs::Entity, engine::render::Camera&, engine::ecs::Has<engine::render::DistanceFog>,
                                  engine::ecs::With<PlayerCamera>>
                   cameras,
               engine::ecs::Commands commands);

}  // namespace camera

}  // namespace brindlemar::client
