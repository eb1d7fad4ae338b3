#include "engine/render/camera.hpp"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {
// Reversed depth puts the near plane where clip.z == clip.w, so row z = row w - plane (unit normal).
// For the default plane (0, 0, -1, -near) this is exactly the standard infinite matrix.
Mat4 apply_oblique_near(Mat4 m, Vec4 plane) {
  if (plane.x == 0.0f && plane.y == 0.0f && plane.z == -1.0f) return m;
  const float len = glm::length(Vec3(plane));
  if (!(len > 0.0f)) return m;
  plane /= len;
  for (int c = 0; c < 4; ++c) m[c][2] = m[c][3] - plane[c];
  return m;
}
}  // namespace

Mat4 PerspectiveProjection::clip_from_view() const {
  const float f = 1.0f / std::tan(fov * 0.5f);
  Mat4 m(0.0f);
  m[0][0] = f / aspect_ratio;
  m[1][1] = f;
  m[2][3] = -1.0f;
  m[3][2] = near;
  return apply_oblique_near(m, near_clip_plane);
}

std::array<Vec3, 8> PerspectiveProjection::frustum_corners(float z_near, float z_far) const {
  const float t = std::tan(fov * 0.5f);
  std::array<Vec3, 8> out{};
  int i = 0;
  for (float z : {z_near, z_far}) {
    const float h = std::abs(z) * t;
    const float w = h * aspect_ratio;
    out[i++] = Vec3(w, -h, z);
    out[i++] = Vec3(w, h, z);
    out[i++] = Vec3(-w, h, z);
    out[i++] = Vec3(-w, -h, z);
  }
  return out;
}

void PerspectiveProjection::update(float width, float height) {
  const float a = width / height;
  if (std::isfinite(a) && a > 0.0f) aspect_ratio = a;
}

Mat4 OrthographicProjection::clip_from_view() const {
  // Reversed depth: near maps to 1, far to 0.
  const float l = area.x, b = area.y, r = area.z, t = area.w;
  Mat4 m(1.0f);
  m[0][0] = 2.0f / (r - l);
  m[1][1] = 2.0f / (t - b);
  m[2][2] = 1.0f / (far - near);
  m[3][0] = -(r + l) / (r - l);
  m[3][1] = -(t + b) / (t - b);
  m[3][2] = far / (far - near);
  return m;
}

std::array<Vec3, 8> OrthographicProjection::frustum_corners(float z_near, float z_far) const {
  std::array<Vec3, 8> out{};
  int i = 0;
  for (float z : {z_near, z_far}) {
    out[i++] = Vec3(area.z, area.y, z);
    out[i++] = Vec3(area.z, area.w, z);
    out[i++] = Vec3(area.x, area.w, z);
    out[i++] = Vec3(area.x, area.y, z);
  }
  return out;
}

void OrthographicProjection::update(float width, float height) {
  if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width / height)) return;
  const float h = fixed_vertical * scale;
  const float w = h * width / height;
  area = Vec4(-w * viewport_origin.x, -h * viewport_origin.y, w * (1.0f - viewport_origin.x),
              h * (1.0f - viewport_origin.y));
}

Mat4 Projection::clip_from_view() const {
  return std::visit(
      [](const auto& p) -> Mat4 {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, CustomProjection>) {
          return p.get() ? p.get()->clip_from_view() : Mat4(1.0f);
        } else {
          return p.clip_from_view();
        }
      },
      kind);
}

void Projection::update(float width, float height) {
  std::visit(
      [&](auto& p) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, CustomProjection>) {
          if (p.get()) p.get()->update(width, height);
        } else {
          p.update(width, height);
        }
      },
      kind);
}

float Projection::far() const {
  return std::visit(
      [](const auto& p) -> float {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, CustomProjection>) {
          return p.get() ? p.get()->far() : 1000.0f;
        } else {
          return p.far;
        }
      },
      kind);
}

std::array<Vec3, 8> Projection::frustum_corners(float z_near, float z_far) const {
  return std::visit(
      [&](const auto& p) -> std::array<Vec3, 8> {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, CustomProjection>) {
          return p.get() ? p.get()->frustum_corners(z_near, z_far) : std::array<Vec3, 8>{};
        } else {
          return p.frustum_corners(z_near, z_far);
        }
      },
      kind);
}

std::optional<std::pair<Vec2, Vec2>> Camera::logical_viewport_rect() const {
  if (!computed.valid || computed.viewport.physical_size.x == 0 || computed.viewport.physical_size.y == 0)
    return std::nullopt;
  const float s = computed.target_scale_factor;
  const Vec2 min = Vec2(computed.viewport.physical_position) / s;
  const Vec2 max = Vec2(computed.viewport.physical_position + computed.viewport.physical_size) / s;
  return std::make_pair(min, max);
}

std::optional<Vec2> Camera::logical_viewport_size() const {
  auto r = logical_viewport_rect();
  if (!r) return std::nullopt;
  return r->second - r->first;
}

std::optional<Vec3> Camera::world_to_ndc(const scene::GlobalTransform& camera, Vec3 world) const {
  const Mat4 clip_from_world = computed.clip_from_view * glm::inverse(camera.matrix);
  const Vec4 clip = clip_from_world * Vec4(world, 1.0f);
  if (!(clip.w > 0.0f)) return std::nullopt;
  const Vec3 ndc = Vec3(clip) / clip.w;
  if (!std::isfinite(ndc.x) || !std::isfinite(ndc.y) || !std::isfinite(ndc.z)) return std::nullopt;
  return ndc;
}

std::optional<Vec3> Camera::world_to_viewport_with_depth(const scene::GlobalTransform& camera, Vec3 world) const {
  auto rect = logical_viewport_rect();
  if (!rect) return std::nullopt;
  auto ndc = world_to_ndc(camera, world);
  if (!ndc || ndc->z < 0.0f || ndc->z > 1.0f) return std::nullopt;
  const Vec2 size = rect->second - rect->first;
  Vec2 p = (Vec2(ndc->x, ndc->y) + 1.0f) * 0.5f * size;
  p.y = size.y - p.y;  // top-left origin
  const Vec3 view = Vec3(glm::inverse(camera.matrix) * Vec4(world, 1.0f));
  return Vec3(p + rect->first, -view.z);
}

std::optional<Vec2> Camera::world_to_viewport(const scene::GlobalTransform& camera, Vec3 world) const {
  auto p = world_to_viewport_with_depth(camera, world);
  if (!p) return std::nullopt;
  return Vec2(*p);
}

std::optional<std::pair<Vec3, Vec3>> Camera::viewport_to_world(const scene::GlobalTransform& camera, Vec2 pos) const {
  auto rect = logical_viewport_rect();
  if (!rect) return std::nullopt;
  const Vec2 size = rect->second - rect->first;
  Vec2 n = (pos - rect->first) / size * 2.0f - 1.0f;
  n.y = -n.y;
  const Mat4 world_from_clip = camera.matrix * glm::inverse(computed.clip_from_view);
  const Vec4 near4 = world_from_clip * Vec4(n, 1.0f, 1.0f);
  const Vec4 far4 = world_from_clip * Vec4(n, 1e-6f, 1.0f);
  const Vec3 a = Vec3(near4) / near4.w, b = Vec3(far4) / far4.w;
  const Vec3 d = glm::normalize(b - a);
  if (!std::isfinite(d.x)) return std::nullopt;
  return std::make_pair(a, d);
}

Frustum Frustum::from_clip_from_world(const Mat4& m, Vec3 view_position, Vec3 view_forward, float far) {
  Frustum f;
  const Vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
  const Vec4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
  const Vec4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
  const Vec4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
  f.planes[0] = r3 + r0;  // left
  f.planes[1] = r3 - r0;  // right
  f.planes[2] = r3 + r1;  // bottom
  f.planes[3] = r3 - r1;  // top
  f.planes[4] = r3 - r2;  // near (reversed: z <= w)
  if (far > 0.0f && std::isfinite(far)) {
    const Vec3 n = -glm::normalize(view_forward);
    f.planes[5] = Vec4(n, -glm::dot(n, view_position + glm::normalize(view_forward) * far));
  } else {
    f.planes[5] = r2;  // z >= 0
  }
  for (auto& p : f.planes) {
    const float len = glm::length(Vec3(p));
    if (len > 0.0f) p /= len;
  }
  return f;
}

bool Frustum::intersects_obb(const Mat4& world_from_local, Vec3 center, Vec3 half) const {
  const Vec3 c = Vec3(world_from_local * Vec4(center, 1.0f));
  const Vec3 ax = Vec3(world_from_local[0]) * half.x;
  const Vec3 ay = Vec3(world_from_local[1]) * half.y;
  const Vec3 az = Vec3(world_from_local[2]) * half.z;
  for (const Vec4& p : planes) {
    const Vec3 n(p);
    const float r = std::abs(glm::dot(n, ax)) + std::abs(glm::dot(n, ay)) + std::abs(glm::dot(n, az));
    if (glm::dot(n, c) + p.w + r < 0.0f) return false;
  }
  return true;
}

bool Frustum::contains_sphere(Vec3 c, float radius) const {
  for (const Vec4& p : planes)
    if (glm::dot(Vec3(p), c) + p.w + radius < 0.0f) return false;
  return true;
}

bool VisibleEntities::contains(ecs::Entity e) const {
  return std::binary_search(meshes.begin(), meshes.end(), e) || std::binary_search(lights.begin(), lights.end(), e);
}

float Exposure::exposure() const { return 1.0f / (1.2f * std::exp2(ev100)); }

}  // namespace engine::render
