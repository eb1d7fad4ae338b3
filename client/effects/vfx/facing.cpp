/*
 * Computes world matrices that turn flat cards toward the camera, and applies them to the soft
 * glows. Each facing function keeps the card's position, takes its size from the matrix columns
 * and replaces its orientation. For the glows, face_soft_glows reads the camera once, combines
 * each card's parent and local transforms, and overwrites the global transform. The local
 * transform stays untouched, so a frame does not build on the last frame's turn.
 */
#include "client/effects/vfx/facing.hpp"

#include <cmath>

#include "core/vec.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Mat3;
using engine::Mat4;
using engine::Quat;
using engine::Vec3;
using engine::Vec4;

namespace {

// Relative to the stretch's trace; float rounding of a rotated, evenly scaled card stays far below.
constexpr float kEvenStretch = 1e-4f;

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const Quat& q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }
bool is_zero(Vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// The fallback is returned as it is, so it must already have unit length.
Vec3 normalize_or(Vec3 v, Vec3 fallback) {
  const Vec3 n = core::normalize_or_zero(v);
  return is_zero(n) ? fallback : n;
}

Mat4 compose(Vec3 x, Vec3 y, Vec3 z, Vec3 translation) {
  return Mat4(Vec4(x, 0.0f), Vec4(y, 0.0f), Vec4(z, 0.0f), Vec4(translation, 1.0f));
}


}  // namespace

CameraFrame camera_frame(const scene::GlobalTransform& camera) {
  const scene::Transform t = camera.to_transform();
  CameraFrame f;
  f.position = t.translation;
  f.rotation = t.rotation;
  f.x = t.rotation * Vec3(1.0f, 0.0f, 0.0f);
  f.y = t.rotation * Vec3(0.0f, 1.0f, 0.0f);
  f.z = t.rotation * Vec3(0.0f, 0.0f, 1.0f);
  return f;
}

Mat4 card_world(const scene::Transform& local, const scene::GlobalTransform* parent) {
  return parent ? parent->matrix * local.matrix() : local.matrix();
}

Mat4 face_soft_glow(const Mat4& world, float scale, const CameraFrame& camera) {
  const Vec3 p(world[3]);
  const Vec3 c0 = Vec3(world[0]) * scale;
  const Vec3 c1 = Vec3(world[1]) * scale;
  const Vec3 c2 = Vec3(world[2]) * scale;

  // A card exactly at the camera takes the camera's Z as its normal. The next line needs its own
  // fallback for a card along the camera's Y, where the cross product vanishes.
  const Vec3 f = normalize_or(camera.position - p, camera.z);
  const Vec3 r = normalize_or(glm::cross(camera.y, f), camera.x);
  const Vec3 u = core::normalize_or_zero(glm::cross(f, r));

  // L times its transpose seen in the (R, U) plane of the card.
  const float r0 = glm::dot(r, c0), r1 = glm::dot(r, c1), r2 = glm::dot(r, c2);
  const float u0 = glm::dot(u, c0), u1 = glm::dot(u, c1), u2 = glm::dot(u, c2);
  const float s00 = r0 * r0 + r1 * r1 + r2 * r2;
  const float s11 = u0 * u0 + u1 * u1 + u2 * u2;
  const float s01 = r0 * u0 + r1 * u1 + r2 * u2;
  const float trace = s00 + s11;
  // The spread is the difference of the two eigenvalues. A card measuring 1 along r and 2 along u
  // has s00 = 1, s11 = 4 and s01 = 0, so the trace is 5, the spread 3 and theta a quarter turn: x
  // becomes u with length 2, y becomes -r with length 1.
  float spread = std::sqrt((s00 - s11) * (s00 - s11) + 4.0f * s01 * s01);
  // An evenly scaled card leaves only rounding noise in the stretch, whose angle would be arbitrary
  // and make the card spin from frame to frame: it keeps the (R, U) axes.
  const bool even = !(spread > kEvenStretch * trace);
  if (even) spread = 0.0f;
  const float theta = even ? 0.0f : 0.5f * std::atan2(2.0f * s01, s00 - s11);
  const float l1 = (trace + spread) * 0.5f;
  const float l2 = (trace - spread) * 0.5f;

  const float cs = std::cos(theta);
  const float sn = std::sin(theta);
  const Vec3 x = cs * r + sn * u;
  const Vec3 y = cs * u - sn * r;
  // Rounding can push the smaller eigenvalue just below zero for a card seen edge-on, and its
  // square root would be NaN.
  return compose(x * std::sqrt(std::max(l1, 0.0f)), y * std::sqrt(std::max(l2, 0.0f)), f, p);
}

std::optional<Mat4> face_view_plane(const Mat4& world, const Quat& camera_rotation) {
  const Vec3 scale(glm::length(Vec3(world[0])), glm::length(Vec3(world[1])), glm::length(Vec3(world[2])));
  const Vec3 p(world[3]);
  if (!finite(scale) || !finite(p)) return std::nullopt;
  return scene::Transform{p, camera_rotation, scale}.matrix();
}

std::optional<CardFacing> face_along_flight(const Mat4& world, Vec3 camera, std::optional<Vec3> velocity) {
  const Vec3 p(world[3]);
  if (!finite(p) || !finite(camera)) return std::nullopt;
  const Mat3 linear(world);
  Vec3 scale(glm::length(linear[0]), glm::length(linear[1]), glm::length(linear[2]));
  // Column lengths lose a mirroring. Moving it to X leaves a proper rotation for quat_cast: a card
  // flipped in Y alone gets scale (-1, 1, 1) and a half turn about Z.
  if (glm::determinant(linear) < 0.0f) scale.x = -scale.x;
  const Quat q = glm::quat_cast(Mat3(linear[0] / scale.x, linear[1] / scale.y, linear[2] / scale.z));

  CardFacing out;
  Vec3 d(0.0f);
  if (velocity) {
    const float rcp = 1.0f / glm::length(*velocity);
    // A zero, infinite or NaN speed gives a reciprocal that is not normal, so d stays zero and the
    // card's own -Z is used.
    if (std::isnormal(rcp)) d = *velocity * rcp;
  }
  if (is_zero(d)) {
    d = q * Vec3(0.0f, 0.0f, -1.0f);
    out.velocity_fallback = true;
  }

  const Vec3 v = camera - p;
  Vec3 n = v - glm::dot(v, d) * d;
  // The limit applies to the squared distance: the camera is within 0.0001 units of the flight
  // line.
  if (glm::dot(n, n) <= 0.00000001f) {
    out.facing_degenerate = true;
    const Vec3 up = q * Vec3(0.0f, 1.0f, 0.0f);
    n = core::normalize_or_zero(up - glm::dot(up, d) * d);
    if (is_zero(n)) {
      // The second tangent of the branchless orthonormal basis (Duff et al. 2017) around -d.
      const float s = std::copysign(1.0f, -d.z);
      // s has the sign of -d.z, so the divisor is at least 1 in size. For d = (0, 1, 0), s = -1
      // and k = 1 give n = (0, 0, 1).
      const float k = -1.0f / (s - d.z);
      n = Vec3(d.x * d.y * k, s + d.y * d.y * k, d.y);
    }
  } else {
    n = glm::normalize(n);
  }

  const Vec3 x = core::normalize_or_zero(glm::cross(d, n));
  if (is_zero(x)) return out;
  const Quat rotation = glm::quat_cast(Mat3(x, n, -d));
  if (!finite(rotation)) return out;
  out.global = scene::Transform{p, rotation, scale}.matrix();
  return out;
}

void face_soft_glows(FacingCamera<SoftGlowBillboard> cameras, CardParents<SoftGlowBillboard> parents,
                     ecs::Query<SoftGlowCard> cards) {
  const auto camera = cameras.single();
  if (!camera) return;
  const CameraFrame frame = camera_frame(*camera);
  for (SoftGlowCard card : cards) {
    // The parents query excludes soft glows, so it cannot read a global transform that this loop
    // writes.
    const Mat4 world = card_world(card.local, card_parent(parents, card.parent));
    card.global.set_if_neq(scene::GlobalTransform(face_soft_glow(world, card.glow.scale, frame)));
  }
}

}  // namespace brindlemar::client::vfx
