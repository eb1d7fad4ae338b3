#pragma once
// Tunnel vision: while the local player carries it, the camera draws nothing beyond its sight range,
// through a perspective whose far plane is pulled in.
#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/camera.hpp"
#include "sim/status.hpp"

namespace brindlemar::client {

class TunnelProjection : public engine::render::CameraProjection {
 public:
  TunnelProjection(engine::render::PerspectiveProjection normal, float limit) : normal(normal), limit(limit) {}

  // The far distance actually used: the limit, kept within the perspective's near and far.
  float effective_far() const;
  engine::Mat4 clip_from_view() const override;
  void update(float width, float height) override;
  float far() const override { return effective_far(); }
  // The perspective's own corners; the limit does not narrow them.
  std::array<engine::Vec3, 8> frustum_corners(float z_near, float z_far) const override;
  std::unique_ptr<engine::render::CameraProjection> clone() const override;
  bool equals(const engine::render::CameraProjection& other) const override;

  engine::render::PerspectiveProjection normal;
  float limit = 0.0f;
};

namespace camera {

void sync_tunnel_vision(
    engine::ecs::Query<const sim::StatusEffects&, engine::ecs::With<LocalPlayer>> local,
    engine::ecs::Query<engine::render::Projection&, engine::ecs::With<PlayerCamera>> cameras);

}  // namespace camera

}  // namespace brindlemar::client
