#pragma once
// Cameras and projections. Depth is reversed everywhere: 1 at the near plane, 0 at the far plane
// (or at infinity), compared with GREATER.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/color.hpp"
#include "engine/scene/transform.hpp"

namespace engine::render {

// A rectangle of the render target in physical pixels, top-left origin.
struct Viewport {
  UVec2 physical_position{0, 0};
  UVec2 physical_size{0, 0};
  Vec2 depth{0.0f, 1.0f};
  bool operator==(const Viewport&) const = default;
};

struct ClearColorConfig {
  enum class Kind : std::uint8_t { Default, Custom, None };
  Kind kind = Kind::Default;
  Color color = Color::black();
  static ClearColorConfig custom(Color c) { return {Kind::Custom, c}; }
  static ClearColorConfig none() { return {Kind::None, Color::black()}; }
  bool operator==(const ClearColorConfig&) const = default;
};

// The clear colour of cameras whose config is Default.
struct ClearColor {
  Color color = Color::srgb(0.169f, 0.169f, 0.169f);
};

// What the camera system worked out this frame; read by culling, projection helpers and the renderer.
struct ComputedCamera {
  Mat4 clip_from_view{1.0f};
  UVec2 target_size{0, 0};         // physical pixels of the whole target
  float target_scale_factor = 1.0f;
  Viewport viewport;               // the explicit viewport, or the whole target
  bool valid = false;
};

struct Camera {
  bool is_active = true;
  // Cameras draw in ascending order; ties keep entity order.
  std::int32_t order = 0;
  std::optional<Viewport> viewport;
  ClearColorConfig clear_color;
  bool hdr = true;
  ComputedCamera computed;

  // Logical-pixel rectangle (min, max) of the viewport, when the target size is known.
  std::optional<std::pair<Vec2, Vec2>> logical_viewport_rect() const;
  std::optional<Vec2> logical_viewport_size() const;
  // World point to logical viewport pixels (top-left origin); empty when behind or outside depth.
  std::optional<Vec2> world_to_viewport(const scene::GlobalTransform& camera, Vec3 world) const;
  // As above, with the view-space distance along the view axis in z (positive in front).
  std::optional<Vec3> world_to_viewport_with_depth(const scene::GlobalTransform& camera, Vec3 world) const;
  // World point to normalised device coordinates (x, y in -1..1, z reversed depth 0..1).
  std::optional<Vec3> world_to_ndc(const scene::GlobalTransform& camera, Vec3 world) const;
  // A ray through a logical viewport position: origin and direction.
  std::optional<std::pair<Vec3, Vec3>> viewport_to_world(const scene::GlobalTransform& camera, Vec2 pos) const;
};

// Marks a camera that draws the 3-D scene.
struct Camera3d {};

struct PerspectiveProjection {
  float fov = 0.7853982f;  // vertical, radians
  float aspect_ratio = 1.0f;
  float near = 0.1f;
  float far = 1000.0f;
  // View-space plane (normal.xyz, d); the default is the plane z = -near facing forward.
  Vec4 near_clip_plane{0.0f, 0.0f, -1.0f, -0.1f};

  // Infinite reverse-Z: depth 1 at near, 0 at infinity. `far` only limits culling.
  Mat4 clip_from_view() const;
  // Eight view-space corners: four at z_near then four at z_far (both negative), in the order
  // (w,-h), (w,h), (-w,h), (-w,-h).
  std::array<Vec3, 8> frustum_corners(float z_near, float z_far) const;
  void update(float width, float height);
  bool operator==(const PerspectiveProjection&) const = default;
};

struct OrthographicProjection {
  float near = 0.0f;
  float far = 1000.0f;
  Vec2 viewport_origin{0.5f, 0.5f};
  // World units per logical... here: the visible height in world units (width follows the aspect).
  float fixed_vertical = 2.0f;
  float scale = 1.0f;
  // Computed from the viewport: left, bottom, right, top.
  Vec4 area{-1.0f, -1.0f, 1.0f, 1.0f};

  Mat4 clip_from_view() const;
  std::array<Vec3, 8> frustum_corners(float z_near, float z_far) const;
  void update(float width, float height);
  bool operator==(const OrthographicProjection&) const = default;
};

// A projection supplied by game code. Matrices must use reversed depth.
class CameraProjection {
 public:
  virtual ~CameraProjection() = default;
  virtual Mat4 clip_from_view() const = 0;
  virtual void update(float width, float height) = 0;
  virtual float far() const = 0;
  virtual std::array<Vec3, 8> frustum_corners(float z_near, float z_far) const = 0;
  virtual std::unique_ptr<CameraProjection> clone() const = 0;
  virtual bool equals(const CameraProjection& other) const = 0;
};

// Value wrapper so a custom projection copies and compares like the built-in ones.
class CustomProjection {
 public:
  CustomProjection() = default;
  template <typename P>
  explicit CustomProjection(P p) : p_(std::make_unique<P>(std::move(p))) {}
  CustomProjection(const CustomProjection& o) : p_(o.p_ ? o.p_->clone() : nullptr) {}
  CustomProjection& operator=(const CustomProjection& o) {
    p_ = o.p_ ? o.p_->clone() : nullptr;
    return *this;
  }
  CustomProjection(CustomProjection&&) = default;
  CustomProjection& operator=(CustomProjection&&) = default;
  bool operator==(const CustomProjection& o) const {
    if (!p_ || !o.p_) return !p_ && !o.p_;
    return p_->equals(*o.p_);
  }
  CameraProjection* get() const { return p_.get(); }
  template <typename P>
  P* get_as() const {
    return dynamic_cast<P*>(p_.get());
  }

 private:
  std::unique_ptr<CameraProjection> p_;
};

struct Projection {
  std::variant<PerspectiveProjection, OrthographicProjection, CustomProjection> kind = PerspectiveProjection{};

  Projection() = default;
  Projection(PerspectiveProjection p) : kind(p) {}          // NOLINT: a projection is any of them
  Projection(OrthographicProjection p) : kind(p) {}         // NOLINT
  Projection(CustomProjection p) : kind(std::move(p)) {}    // NOLINT

  Mat4 clip_from_view() const;
  void update(float width, float height);
  float far() const;
  std::array<Vec3, 8> frustum_corners(float z_near, float z_far) const;
  PerspectiveProjection* perspective() { return std::get_if<PerspectiveProjection>(&kind); }
  const PerspectiveProjection* perspective() const { return std::get_if<PerspectiveProjection>(&kind); }
  OrthographicProjection* orthographic() { return std::get_if<OrthographicProjection>(&kind); }
  CustomProjection* custom() { return std::get_if<CustomProjection>(&kind); }
  const CustomProjection* custom() const { return std::get_if<CustomProjection>(&kind); }
  bool operator==(const Projection&) const = default;
};

// Six planes (normal pointing inside, d) in world space.
struct Frustum {
  std::array<Vec4, 6> planes{};
  // From clip_from_world of a reverse-Z projection; `far` > 0 adds a far plane at that view distance.
  static Frustum from_clip_from_world(const Mat4& clip_from_world, Vec3 view_position, Vec3 view_forward,
                                      float far);
  // Oriented box: world_from_local transform, local centre and half extents.
  bool intersects_obb(const Mat4& world_from_local, Vec3 center, Vec3 half_extents) const;
  bool contains_sphere(Vec3 center, float radius) const;
};

// Entities this camera drew in the last visibility check, in ascending entity order.
struct VisibleEntities {
  std::vector<ecs::Entity> meshes;
  std::vector<ecs::Entity> lights;
  bool contains(ecs::Entity e) const;
  bool operator==(const VisibleEntities&) const = default;
};

// Photographic exposure of a camera. 9.7 suits the game's lights: a 9000 lux sun on a white
// surface lands near 1.4 before tonemapping, a 1,000,000 lm point light 5 m away near 3.
struct Exposure {
  float ev100 = 9.7f;
  float exposure() const;
  bool operator==(const Exposure&) const = default;
};

enum class Tonemapping : std::uint8_t { None, Reinhard, ReinhardLuminance, AcesFitted, AgxLike };

}  // namespace engine::render
