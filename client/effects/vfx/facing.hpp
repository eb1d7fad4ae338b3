#pragma once
// Cards that turn toward the first-person camera every frame, after transform propagation and before
// the visibility check, by writing their global transforms: the soft glows of particles and bolts, and
// the facing maths a developer run's cards use too (a card in the view plane, a card along a flight).
#include <optional>

#include "client/camera/camera.hpp"
#include "client/effects/vfx/components.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {

// The camera's position and the world axes of its rotation.
struct CameraFrame {
  engine::Vec3 position{0.0f};
  engine::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Vec3 x{1.0f, 0.0f, 0.0f};
  engine::Vec3 y{0.0f, 1.0f, 0.0f};
  engine::Vec3 z{0.0f, 0.0f, 1.0f};
};
CameraFrame camera_frame(const engine::scene::GlobalTransform& camera);

// A card's world matrix: its parent's global transform times its local one, or the local one alone.
engine::Mat4 card_world(const engine::scene::Transform& local, const engine::scene::GlobalTransform* parent);

// A soft glow facing the camera: turned about its normal to follow the stretch of its world linear
// part (times `scale`), sized by the square roots of that stretch's eigenvalues.
engine::Mat4 face_soft_glow(const engine::Mat4& world, float scale, const CameraFrame& camera);
// A billboard parallel to the view plane; none when the world matrix is not finite.
std::optional<engine::Mat4> face_view_plane(const engine::Mat4& world, const engine::Quat& camera_rotation);

struct CardFacing {
  std::optional<engine::Mat4> global;  // none: the basis could not be built this frame
  bool facing_degenerate = false;
  bool velocity_fallback = false;
};
// A card whose -Z flies along `velocity` (its own -Z without one) with +Y toward the camera; none
// when its position or the camera's is not finite.
std::optional<CardFacing> face_along_flight(const engine::Mat4& world, engine::Vec3 camera,
                                            std::optional<engine::Vec3> velocity);

struct SoftGlowCard {
  using Fields = engine::ecs::Fields<const SoftGlowBillboard&, const engine::scene::Transform&,
                                     const engine::ecs::ChildOf*, engine::scene::GlobalTransform&>;
  const SoftGlowBillboard& glow;
  const engine::scene::Transform& local;
  const engine::ecs::ChildOf* parent;
  engine::ecs::Mut<engine::scene::GlobalTransform> global;
};

template <typename Card>
using FacingCamera = engine::ecs::Query<const engine::scene::GlobalTransform&, engine::ecs::With<PlayerCamera>,
                                        engine::ecs::Without<Card>>;
template <typename Card>
using CardParents = engine::ecs::Query<const engine::scene::GlobalTransform&, engine::ecs::Without<Card>>;

// A card's parent's global transform, when it has a parent.
template <typename Parents>
const engine::scene::GlobalTransform* card_parent(Parents& parents, const engine::ecs::ChildOf* link) {
  return link ? parents.get(link->parent) : nullptr;
}

void face_soft_glows(FacingCamera<SoftGlowBillboard> cameras, CardParents<SoftGlowBillboard> parents,
                     engine::ecs::Query<SoftGlowCard> cards);

}  // namespace brindlemar::client::vfx
