#pragma once
// Direction conventions: safe normalisation and the yaw of the world's Y-up, -Z-forward frame.
#include <cmath>

#include "engine/base/math.hpp"

namespace core {

// Zero when the length's reciprocal is not a positive finite number: zero, tiny, huge or NaN
// input.
inline engine::Vec2 normalize_or_zero(engine::Vec2 v) {
  const float rcp = 1.0f / std::sqrt(v.x * v.x + v.y * v.y);
  if (std::isfinite(rcp) && rcp > 0.0f) return v * rcp;
  return engine::Vec2(0.0f);
}
inline engine::Vec3 normalize_or_zero(engine::Vec3 v) {
  const float rcp = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (std::isfinite(rcp) && rcp > 0.0f) return v * rcp;
  return engine::Vec3(0.0f);
}

// Yaw 0 faces -Z; positive yaw turns towards -X (counter-clockwise seen from above).
inline engine::Vec3 facing_from_yaw(float yaw) {
  return {-std::sin(yaw), 0.0f, -std::cos(yaw)};
}

// Inverse of facing_from_yaw for any horizontal direction; the length and y do not matter.
inline float yaw_of_facing(engine::Vec3 facing) {
  return std::atan2(-facing.x, -facing.z);
}

// Rotation by `angle` about +Y: (x, z) -> (x cos + z sin, -x sin + z cos).
inline engine::Vec3 rotate_y(engine::Vec3 v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// Yaw of a rotation decomposed as yaw (Y), then pitch (X), then roll (Z). Scale-free, so a
// quaternion that drifted from unit length gives the same yaw.
inline float yaw_of_quat(engine::Quat q) {
  return std::atan2(2.0f * (q.x * q.z + q.w * q.y), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
}

}  // namespace core
