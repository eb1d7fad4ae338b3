#pragma once
// Key-framed motion paths that move a particle system's emitter or a scene node.
#include <cstdint>
#include <optional>
#include <vector>

#include "client/effects/nif_effect/format/keys.hpp"
#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// Roll into bends while following: angle * atan(k / kmax) * 4 / pi below the curvature kmax, the
// full angle at or above it.
struct BankDef {
  float angle = 0;  // radians
  float kmax = 0;
  friend bool operator==(const BankDef&, const BankDef&) = default;
};

// Arc length from the path's start to each position key, one entry per key, non-decreasing. Used
// only when it has exactly as many entries as the path has keys.
struct ConstantVelocityDef {
  std::vector<float> lengths;
  friend bool operator==(const ConstantVelocityDef&, const ConstantVelocityDef&) = default;
};

// A path: Hermite segments through the position `keys`, travelled by the parameter that `percent`
// gives over the path's local `time`. The local transform is the orientation times `scale` with
// the curve point as translation; a particle system's path places the system at
// to_effect * local * below, a scene node's path is the node's local transform.
struct PathDef {
  Mat4 to_effect = kIdentity4;
  Mat4 below = kIdentity4;
  TimeDef time;
  Mat3 rotation{};  // the orientation unless following with two or more keys
  float scale = 0;
  bool follow = false;  // orient the frame along the direction of travel
  bool flip = false;    // with follow: against the direction of travel
  std::uint32_t axis = 0;  // the local axis that follows: 1 y, 2 z, anything else x
  std::vector<Key> keys;     // positions x, y, z with their tangents
  std::vector<Key> percent;  // path parameter over local time (first component)
  std::optional<BankDef> bank;
  std::optional<ConstantVelocityDef> constant_velocity;
  friend bool operator==(const PathDef&, const PathDef&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
