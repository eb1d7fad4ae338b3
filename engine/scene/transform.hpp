#pragma once
// Local transforms, their world-space result, and visibility inherited down the hierarchy.
#include <cstdint>

#include "engine/app/app.hpp"
#include "engine/base/math.hpp"

namespace engine::scene {

struct Transform {
  Vec3 translation{0.0f};
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 scale{1.0f};

  static Transform from_xyz(float x, float y, float z) { return Transform{Vec3(x, y, z)}; }
  static Transform from_translation(Vec3 t) { return Transform{t}; }
  static Transform from_rotation(Quat r) { return Transform{Vec3(0.0f), r}; }
  static Transform from_scale(Vec3 s) { return Transform{Vec3(0.0f), Quat(1.0f, 0.0f, 0.0f, 0.0f), s}; }

  Mat4 matrix() const;
  // Local axes in parent space: forward is -Z, right +X, up +Y.
  Vec3 forward() const { return rotation * Vec3(0.0f, 0.0f, -1.0f); }
  Vec3 right() const { return rotation * Vec3(1.0f, 0.0f, 0.0f); }
  Vec3 up() const { return rotation * Vec3(0.0f, 1.0f, 0.0f); }
  // Turns so that forward points at `target`, keeping `up` as near vertical as possible.
  Transform& look_at(Vec3 target, Vec3 up = Vec3(0.0f, 1.0f, 0.0f));
  Transform looking_at(Vec3 target, Vec3 up = Vec3(0.0f, 1.0f, 0.0f)) const {
    Transform t = *this;
    t.look_at(target, up);
    return t;
  }
  // This transform applied after `child` (parent * child).
  Transform mul(const Transform& child) const;
  Vec3 transform_point(Vec3 p) const { return translation + rotation * (scale * p); }

  bool operator==(const Transform&) const = default;
};

// World-space transform, computed from Transform and the parents' results.
struct GlobalTransform {
  Mat4 matrix{1.0f};

  GlobalTransform() = default;
  explicit GlobalTransform(const Mat4& m) : matrix(m) {}
  static GlobalTransform from(const Transform& t) { return GlobalTransform(t.matrix()); }

  Vec3 translation() const { return Vec3(matrix[3]); }
  Vec3 transform_point(Vec3 p) const { return Vec3(matrix * Vec4(p, 1.0f)); }
  Vec3 forward() const { return glm::normalize(Vec3(matrix * Vec4(0.0f, 0.0f, -1.0f, 0.0f))); }
  // Scale, rotation and translation (the matrix is assumed free of shear).
  Transform to_transform() const;
  GlobalTransform mul(const Transform& child) const { return GlobalTransform(matrix * child.matrix()); }

  bool operator==(const GlobalTransform&) const = default;
};

enum class Visibility : std::uint8_t { Inherited, Hidden, Visible };

// Whether the entity is visible after its ancestors' visibility is taken into account.
struct InheritedVisibility {
  bool visible = true;
  bool operator==(const InheritedVisibility&) const = default;
};

// Whether some view drew the entity this frame (filled by the renderer).
struct ViewVisibility {
  bool visible = false;
  bool operator==(const ViewVisibility&) const = default;
};

// Named sets in PostUpdate that other plugins order against.
enum class TransformSystems : std::uint8_t { Propagate };
enum class VisibilitySystems : std::uint8_t { VisibilityPropagate, CheckVisibility };

void propagate_transforms(ecs::World& world);
void propagate_visibility(ecs::World& world);

// Registers the components' required companions and the propagation systems.
struct TransformPlugin {
  void build(app::App& app) const;
};

}  // namespace engine::scene
