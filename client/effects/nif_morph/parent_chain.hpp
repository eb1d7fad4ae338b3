#pragma once
// The chain of source nodes above a morph mesh: its pose (mesh space to effect frame) and its
// visibility at a playback time, and the mesh's rest positions placed in the effect frame.
#include <array>
#include <vector>

#include "client/effects/nif_morph/morph.hpp"

namespace brindlemar::client::nif_morph {

// Row-major 4x4 of doubles, applied to column vectors (translation in column 3).
using DMat4 = std::array<std::array<double, 4>, 4>;
inline constexpr DMat4 kIdentityPose = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct Pose {
  DMat4 matrix = kIdentityPose;
  bool visible = true;
};

// The quaternion (w, x, y, z), used as it is (not normalised), as a rotation matrix (rows).
format::DMat3 rotation_matrix(const format::DQuat& q);
// Spherical interpolation without a shorter-arc flip or normalisation; p when sin(angle) < 0.001.
format::DQuat slerp(const format::DQuat& p, const format::DQuat& q, double f);

// The chain's pose at playback time t. An empty chain is the identity, visible. A load-time
// invariant found broken stops the program ("validated parent controller", "validated rotation
// keys", "validated position keys").
Pose parent_at(const std::vector<format::ParentNode>& nodes, double t);

// p mapped by the pose's upper three rows in double, rounded to f32.
format::Vec3 apply_pose(const DMat4& pose, const format::Vec3& p);

// The mesh's positions at playback time 0 in the effect frame (morph, then parent pose).
std::vector<format::Vec3> positions_at(const format::MeshDef& mesh);

// The morph's positions at t; a failure stops the program with "validated morph cue".
std::vector<format::Vec3> validated_positions(const format::MorphDef& morph, double t);

}  // namespace brindlemar::client::nif_morph
