#pragma once
// The eight point lights the visual effects own, given every frame to the light requests that look
// brightest from the first-person camera, fading over three frames when they change hands.
#include <cstdint>
#include <optional>
#include <vector>

#include "client/camera/camera.hpp"
#include "client/effects/vfx/components.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::vfx {

inline constexpr std::size_t kPooledLights = 8;

struct PooledLight {
  std::optional<engine::ecs::Entity> serving;
  float fade = 0;  // 0 to 1, applied to the request's intensity
};

// Resource: the request entities present when the pool was last assigned, in entity order.
struct LightPoolSeen {
  std::vector<engine::ecs::Entity> entities;
  bool contains(engine::ecs::Entity e) const;
};

// Start-up: the eight pool entities, hidden at the origin.
void spawn_light_pool(engine::ecs::Commands commands);

struct LightRequest {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const VfxLight&, const engine::scene::GlobalTransform&>;
  engine::ecs::Entity entity;
  const VfxLight& light;
  const engine::scene::GlobalTransform& at;
};

struct PoolLight {
  using Fields = engine::ecs::Fields<PooledLight&, engine::render::PointLight&, engine::scene::Transform&,
                                     engine::scene::GlobalTransform&, engine::scene::Visibility&>;
  engine::ecs::Mut<PooledLight> pooled;
  engine::ecs::Mut<engine::render::PointLight> light;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<engine::scene::GlobalTransform> global;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
};

// Kept between frames only to reuse its memory.
struct LightPoolScratch {
  struct Candidate {
    engine::ecs::Entity entity;
    float score = 0;
  };
  std::vector<Candidate> candidates;
  std::vector<engine::ecs::Entity> taken;
  std::vector<engine::ecs::Entity> present;
};

// Post-update, after transform propagation and before visibility: the lights stand where their
// requests are in this very frame.
void assign_light_pool(
    engine::ecs::Query<const engine::scene::GlobalTransform&, engine::ecs::With<PlayerCamera>,
                       engine::ecs::Without<PooledLight>>
        cameras,
    engine::ecs::Query<LightRequest, engine::ecs::Without<PooledLight>> requests, engine::ecs::Query<PoolLight> pool,
    engine::ecs::ResMut<LightPoolSeen> seen, engine::ecs::Local<LightPoolScratch> scratch);

}  // namespace brindlemar::client::vfx
