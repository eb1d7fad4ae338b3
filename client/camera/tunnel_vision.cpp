/*
 * Limits how far a perspective camera draws by rewriting only the depth terms of its matrix, and
 * swaps that projection on and off the player's cameras. Every sync takes the range from the local
 * player's status effects and compares it with what each camera holds now. The original
 * perspective travels inside the tunnel projection, so it can be put back when the range is gone.
 */
#include "client/camera/tunnel_vision.hpp"

#include <algorithm>

namespace brindlemar::client {

using namespace engine;

// The lower bound is applied last and so wins, which keeps the result above near and the divisor f
// - n in clip_from_view from reaching zero.
float TunnelProjection::effective_far() const { return std::max(std::min(limit, normal.far), normal.near + 0.001f); }

Mat4 TunnelProjection::clip_from_view() const {
  Mat4 m = normal.clip_from_view();
  const float n = normal.near, f = effective_far();
  // Reversed depth over [n, F]: 1 at the near plane, 0 at F, clipped beyond.
  m[2][2] = n / (f - n);
  m[3][2] = n * f / (f - n);
  m[3][3] = 0.0f;
  return m;
}

void TunnelProjection::update(float width, float height) { normal.update(width, height); }

std::array<Vec3, 8> TunnelProjection::frustum_corners(float z_near, float z_far) const {
  return normal.frustum_corners(z_near, z_far);
}

std::unique_ptr<render::CameraProjection> TunnelProjection::clone() const {
  return std::make_unique<TunnelProjection>(*this);
}

bool TunnelProjection::equals(const render::CameraProjection& other) const {
  const auto* o = dynamic_cast<const TunnelProjection*>(&other);
  return o && o->normal == normal && o->limit == limit;
}

namespace camera {

void sync_tunnel_vision(ecs::Query<const sim::StatusEffects&, ecs::With<LocalPlayer>> local,
                        ecs::Query<render::Projection&, ecs::With<PlayerCamera>> cameras) {
  const sim::StatusEffects* effects = local.single();
  const std::optional<float> range = effects ? effects->tunnel_vision_range() : std::nullopt;
  for (auto projection : cameras) {
    // Looking through read() does not mark the projection as changed; only the assignments below
    // do.
    const render::Projection& now = projection.read();
    // Stays null for a custom projection of another type, which is then left alone.
    const TunnelProjection* tunnel = now.custom() ? now.custom()->get_as<TunnelProjection>() : nullptr;
    if (const auto* perspective = std::get_if<render::PerspectiveProjection>(&now.kind)) {
      if (range) projection = render::Projection{render::CustomProjection(TunnelProjection(*perspective, *range))};
    } else if (tunnel) {
      if (!range) projection = render::Projection{tunnel->normal};
      else if (tunnel->limit != *range)
        projection = render::Projection{render::CustomProjection(TunnelProjection(tunnel->normal, *range))};
    }
  }
}

}  // namespace camera

}  // namespace brindlemar::client
