#pragma once
// CPU shading of morph meshes: the orthonormal frame of a forward and an up vector, normals
// recomputed from the morphed positions, lit vertex colours from up to two point lights, and
// environment texture coordinates from the view direction. 32-bit arithmetic except where noted,
// each product and sum rounded on its own; matrix products sum their terms in column order.
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "client/effects/nif_morph/material_keys.hpp"
#include "client/effects/nif_morph/parent_chain.hpp"
#include "engine/base/math.hpp"

namespace brindlemar::client::nif_morph {

using format::Vec2;
using format::Vec3;

// Three columns.
using Basis = std::array<Vec3, 3>;

// A point light: world position, linear colour (not limited to 1) and falloff.
struct Light {
  Vec3 position{};
  Vec3 colour{};
  float falloff = 0.0f;
};

// Columns f, s x f and s with f = forward normalised and s = f x up normalised; none when either
// vector is zero, not finite or the two are parallel.
std::optional<Basis> frame_basis(const Vec3& forward, const Vec3& up);

// v scaled by 1 / |v|, or none when 1 / |v| is not a finite number above 0.
std::optional<Vec3> try_normalize(const Vec3& v);

// Normals from the morphed positions at t: the normalised mean of the unit normals of the triangles
// around each vertex (accumulated in double), (0, 0, 0) for a vertex on no usable triangle.
std::vector<Vec3> env_normals(const format::MeshDef& mesh, double t);
std::vector<Vec3> env_normals(const format::MeshDef& mesh, const std::vector<Vec3>& positions);

// Lit vertex colours (alpha 1) under the world transform W; none when the mesh has no lit colours.
// Only the first two lights count.
std::optional<std::vector<Rgba>> lit_colours(const format::MeshDef& mesh, const engine::Mat4& world,
                                             std::span<const Light> lights, double t, float units_per_metre);

// The light at the viewer: colour (6, 6, 6), a reach of 3.
Light viewer_light(const Vec3& camera);
// The light of the cue's entity, at its root.
Light entity_light(const Vec3& root, const format::EntityLight& light);

// Environment texture coordinates of a mesh with "envmap", seen from `camera` under W.
std::vector<Vec2> env_uvs(const format::MeshDef& mesh, const engine::Mat4& world, const Vec3& camera, double t);

// ---- the same from values the caller already holds (the per-frame update evaluates once) ----

// W x P, with P's entries rounded to f32 first.
engine::Mat4 combined(const engine::Mat4& world, const DMat4& pose);
// `diffuse` is the source material's, `base` the mesh colour at t, `positions` the morph positions
// at t (before the parent pose) and `normals` their env_normals.
std::vector<Rgba> lit_colours(const Vec3& diffuse, const engine::Mat4& combined_pose, std::span<const Light> lights,
                              const Rgba& base, const std::vector<Vec3>& positions, const std::vector<Vec3>& normals,
                              float units_per_metre);
std::vector<Vec2> env_uvs(const format::EnvMapDef& envmap, const engine::Mat4& combined_pose, const Vec3& camera,
                          const std::vector<Vec3>& normals);

// The rotation of a transform: its axes divided by their lengths (the first negated when the
// determinant is negative), through a quaternion, as a matrix.
engine::Mat3 rotation_part(const engine::Mat4& m);
// The quaternion of a rotation matrix, by its largest diagonal term.
engine::Quat quat_from_rotation(const engine::Mat3& r);

}  // namespace brindlemar::client::nif_morph
