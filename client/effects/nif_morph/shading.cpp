/*
 * Computes per-vertex shading on the CPU: vertex colours lit by at most two lights, and texture
 * coordinates for an environment map. Both follow one path: the parent pose at t is joined to the
 * world matrix, the morph at t gives positions and smooth normals in mesh space, and the joined
 * matrix carries these into world space. The remaining functions build the lights, a direction
 * basis and the scale-free rotation that the environment map needs.
 */
#include "client/effects/nif_morph/shading.hpp"

#include <cmath>
#include <cstddef>

#include "engine/base/fatal.hpp"

namespace brindlemar::client::nif_morph {

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scaled(const Vec3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(const Vec3& a, const Vec3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Row r of m applied to (v, w).
float row_times(const engine::Mat4& m, int r, const Vec3& v, float w) {
  return ((m[0][r] * v[0] + m[1][r] * v[1]) + m[2][r] * v[2]) + m[3][r] * w;
}
// w is 1 for a point and 0 for a direction, which leaves the translation out.
Vec3 transform(const engine::Mat4& m, const Vec3& v, float w) {
  return {row_times(m, 0, v, w), row_times(m, 1, v, w), row_times(m, 2, v, w)};
}

// Limited to [0, 1], NaN becoming 0.
float unit_or_zero(float v) {
  // The negated test is what catches NaN; v < 0 would let it through.
  if (!(v >= 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

// v / |v| as v * (1 / |v|), or zero when that reciprocal is not a finite number above 0.
inline bool normalize_into(const Vec3& v, Vec3& out) {
  const float inv = 1.0f / length(v);
  // A zero vector has an infinite reciprocal and an infinite length has reciprocal 0. Both fail
  // and leave `out` untouched, so callers that ignore the result must fill it beforehand.
  if (!std::isfinite(inv) || !(inv > 0.0f)) return false;
  out = scaled(v, inv);
  return true;
}

}  // namespace

std::optional<Vec3> try_normalize(const Vec3& v) {
  Vec3 out;
  if (!normalize_into(v, out)) return std::nullopt;
  return out;
}

// Returns forward, corrected up and side, in that order. Up is rebuilt from the other two, so the
// given one need not be perpendicular, but there is no result if it is parallel to forward or
// either is zero. Forward (1, 0, 0) with up (0, 1, 0) gives side (0, 0, 1).
std::optional<Basis> frame_basis(const Vec3& forward, const Vec3& up) {
  const auto f = try_normalize(forward);
  if (!f) return std::nullopt;
  const auto s = try_normalize(cross(*f, up));
  if (!s) return std::nullopt;
  return Basis{*f, cross(*s, *f), *s};
}

// Each usable triangle adds its unit normal to its three corners, so large and small faces count
// alike; the sums are then normalised. Winding sets the direction: (0,0,0), (1,0,0), (0,1,0) gives
// (0, 0, 1). Triangles with an index out of range or no area are skipped, and a vertex left
// without a usable sum keeps a zero normal.
std::vector<Vec3> env_normals(const format::MeshDef& mesh, const std::vector<Vec3>& positions) {
  using D3 = std::array<double, 3>;
  std::vector<D3> sum(positions.size(), D3{0.0, 0.0, 0.0});
  auto widened = [&](std::uint32_t i) { return D3{positions[i][0], positions[i][1], positions[i][2]}; };
  auto unit = [](const D3& n) -> std::optional<D3> {
    const double inv = 1.0 / std::sqrt((n[0] * n[0] + n[1] * n[1]) + n[2] * n[2]);
    if (!std::isfinite(inv) || !(inv > 0.0)) return std::nullopt;
    return D3{n[0] * inv, n[1] * inv, n[2] * inv};
  };
  for (const auto& tri : mesh.triangles) {
    if (tri[0] >= positions.size() || tri[1] >= positions.size() || tri[2] >= positions.size()) continue;
    const D3 a = widened(tri[0]), b = widened(tri[1]), c = widened(tri[2]);
    const D3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const D3 v{c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const auto n = unit({u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]});
    if (!n) continue;
    for (std::uint32_t i : tri)
      for (std::size_t k = 0; k < 3; ++k) sum[i][k] += (*n)[k];
  }
  std::vector<Vec3> out(positions.size(), Vec3{0.0f, 0.0f, 0.0f});
  for (std::size_t i = 0; i < sum.size(); ++i)
    if (const auto n = unit(sum[i]))
      out[i] = {static_cast<float>((*n)[0]), static_cast<float>((*n)[1]), static_cast<float>((*n)[2])};
  return out;
}

std::vector<Vec3> env_normals(const format::MeshDef& mesh, double t) {
  return env_normals(mesh, validated_positions(mesh.morph, t));
}

// The pose is stored by rows and engine matrices by columns, hence the swapped indices. The
// product is world times pose, so the pose acts on a vertex first.
engine::Mat4 combined(const engine::Mat4& world, const DMat4& pose) {
  engine::Mat4 p{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      p[c][r] = static_cast<float>(pose[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
  engine::Mat4 out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[c][r] = ((world[0][r] * p[c][0] + world[1][r] * p[c][1]) + world[2][r] * p[c][2]) + world[3][r] * p[c][3];
  return out;
}

std::vector<Rgba> lit_colours(const Vec3& diffuse, const engine::Mat4& c, std::span<const Light> lights,
                              const Rgba& base, const std::vector<Vec3>& positions, const std::vector<Vec3>& normals,
                              float units_per_metre) {
  // Scales world distances to the unit the falloff is given in: at 100 units per metre a distance
  // stays as it is, at 50 it is halved.
  const float k = units_per_metre / 100.0f;
  const std::size_t n = positions.size() < normals.size() ? positions.size() : normals.size();
  const std::size_t light_count = lights.size() < 2 ? lights.size() : 2;
  std::vector<Rgba> out(n);
  for (std::size_t v = 0; v < n; ++v) {
    // Stays zero for a vertex without a usable normal, which then receives no light and shows just
    // the base colour.
    Vec3 m{0.0f, 0.0f, 0.0f};
    normalize_into(transform(c, normals[v], 0.0f), m);
    Vec3 received{0.0f, 0.0f, 0.0f};
    if (light_count > 0) {
      const Vec3 q = transform(c, positions[v], 1.0f);
      for (std::size_t l = 0; l < light_count; ++l) {
        const Vec3 d = scaled(sub(lights[l].position, q), k);
        const float s = dot(m, d);
        // Skips surfaces turned away from the light, and also a light lying exactly on the vertex,
        // where the division below would have a zero distance.
        if (s <= 0.0f) continue;
        const float dd = dot(d, d);
        // s still contains the distance once, so the light falls with its cube: f = cosine /
        // (distance^3 * falloff). With falloff 64/27, a light straight above at 0.75 has s = 0.75
        // and a divisor of 0.75, so f = 1.
        const float f = s / (dd * (dd * lights[l].falloff));
        for (std::size_t ch = 0; ch < 3; ++ch) received[ch] = received[ch] + lights[l].colour[ch] * f;
      }
    }
    // Alpha is fixed at 1 and base[3] is not read; opacity comes from the material colour.
    out[v] = {unit_or_zero(base[0] + diffuse[0] * received[0]), unit_or_zero(base[1] + diffuse[1] * received[1]),
              unit_or_zero(base[2] + diffuse[2] * received[2]), 1.0f};
  }
  return out;
}

std::optional<std::vector<Rgba>> lit_colours(const format::MeshDef& mesh, const engine::Mat4& world,
                                             std::span<const Light> lights, double t, float units_per_metre) {
  // This check also guards the dereference of source_material below.
  if (!has_lit_colours(mesh)) return std::nullopt;
  const Pose pose = parent_at(mesh.parent_controllers.nodes, t);
  const std::vector<Vec3> positions = validated_positions(mesh.morph, t);
  return lit_colours(mesh.source_material->diffuse, combined(world, pose.matrix), lights, colour_at(mesh, t), positions,
                     env_normals(mesh, positions), units_per_metre);
}

// The falloff is what entity_light would compute for a reach of 3.
Light viewer_light(const Vec3& camera) { return {camera, {6.0f, 6.0f, 6.0f}, 64.0f / 27.0f}; }

// Intensity 50 gives strength 1, so a channel of 255 becomes 1. Distance 200 gives reach 2 and
// falloff 64 / 8 = 8. With this form f in lit_colours is 1 for a light straight above at a quarter
// of the reach.
Light entity_light(const Vec3& root, const format::EntityLight& light) {
  const float strength = light.intensity * 0.02f;
  Vec3 colour{};
  for (std::size_t c = 0; c < 3; ++c) colour[c] = strength * static_cast<float>(light.rgb[c]) / 255.0f;
  const float reach = light.distance * 0.01f;
  return {root, colour, 64.0f / (reach * reach * reach)};
}

// The input must be a pure rotation. The signs of the diagonal terms pick a component whose
// fourfold square is at least 1, so the square root never comes near zero; the others follow from
// sums or differences of mirrored entries. The identity takes the last branch: four_wsq = 4, inv =
// 0.25, w = 1.
engine::Quat quat_from_rotation(const engine::Mat3& r) {
  // m[c][r]: column c, row r.
  const float m00 = r[0][0], m01 = r[0][1], m02 = r[0][2];
  const float m10 = r[1][0], m11 = r[1][1], m12 = r[1][2];
  const float m20 = r[2][0], m21 = r[2][1], m22 = r[2][2];
  float x, y, z, w;
  if (m22 <= 0.0f) {
    const float dif10 = m11 - m00, omm22 = 1.0f - m22;
    if (dif10 <= 0.0f) {
      const float four_xsq = omm22 - dif10, inv = 0.5f / std::sqrt(four_xsq);
      x = four_xsq * inv, y = (m01 + m10) * inv, z = (m02 + m20) * inv, w = (m12 - m21) * inv;
    } else {
      const float four_ysq = omm22 + dif10, inv = 0.5f / std::sqrt(four_ysq);
      x = (m01 + m10) * inv, y = four_ysq * inv, z = (m12 + m21) * inv, w = (m20 - m02) * inv;
    }
  } else {
    const float sum10 = m11 + m00, opm22 = 1.0f + m22;
    if (sum10 <= 0.0f) {
      const float four_zsq = opm22 - sum10, inv = 0.5f / std::sqrt(four_zsq);
      x = (m02 + m20) * inv, y = (m12 + m21) * inv, z = four_zsq * inv, w = (m01 - m10) * inv;
    } else {
      const float four_wsq = opm22 + sum10, inv = 0.5f / std::sqrt(four_wsq);
      x = (m12 - m21) * inv, y = (m20 - m02) * inv, z = (m01 - m10) * inv, w = four_wsq * inv;
    }
  }
  return engine::Quat(w, x, y, z);
}

namespace {

engine::Mat3 matrix_of(const engine::Quat& q) {
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
  const float yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  engine::Mat3 m;
  m[0] = engine::Vec3(1.0f - (yy + zz), xy + wz, xz - wy);
  m[1] = engine::Vec3(xy - wz, 1.0f - (xx + zz), yz + wx);
  m[2] = engine::Vec3(xz + wy, yz - wx, 1.0f - (xx + yy));
  return m;
}

}  // namespace

engine::Mat3 rotation_part(const engine::Mat4& m) {
  const Vec3 c0{m[0][0], m[0][1], m[0][2]}, c1{m[1][0], m[1][1], m[1][2]}, c2{m[2][0], m[2][1], m[2][2]};
  const float det = dot(c2, cross(c0, c1));
  // A negative determinant means the matrix mirrors, which no quaternion can express, so the first
  // axis is flipped: a first column of (-2, 0, 0) over s0 = -2 becomes (1, 0, 0). No column may
  // have zero length, as each is divided by its own.
  const float s0 = det < 0.0f ? -length(c0) : length(c0);
  const float s1 = length(c1), s2 = length(c2);
  engine::Mat3 axes;
  axes[0] = engine::Vec3(c0[0] / s0, c0[1] / s0, c0[2] / s0);
  axes[1] = engine::Vec3(c1[0] / s1, c1[1] / s1, c1[2] / s1);
  axes[2] = engine::Vec3(c2[0] / s2, c2[1] / s2, c2[2] / s2);
  return matrix_of(quat_from_rotation(axes));
}

std::vector<Vec2> env_uvs(const format::EnvMapDef& envmap, const engine::Mat4& c, const Vec3& camera,
                          const std::vector<Vec3>& normals) {
  const engine::Mat3 r = rotation_part(c);
  const Vec3 centre = transform(c, envmap.bound_centre, 1.0f);
  Vec3 e = sub(camera, centre);
  const float len = length(e);
  // With the camera on the centre there is no view direction; e stays zero and every vertex gets
  // (0.25, 0.5).
  e = len <= 0.000001f ? Vec3{0.0f, 0.0f, 0.0f} : Vec3{e[0] / len, e[1] / len, e[2] / len};
  std::vector<Vec2> out(normals.size());
  for (std::size_t i = 0; i < normals.size(); ++i) {
    const Vec3& n = normals[i];
    Vec3 w{};
    for (int k = 0; k < 3; ++k) w[static_cast<std::size_t>(k)] = (r[0][k] * n[0] + r[1][k] * n[1]) + r[2][k] * n[2];
    const float twice = 2.0f * dot(e, w);
    // One view direction, taken from the bound centre, serves all vertices; only the rotated
    // normal varies. A zero normal leaves e unchanged.
    const Vec3 refl = sub(e, scaled(w, twice));
    // The sign of x picks the half of the texture: 0 to 0.5 for x of zero or more, 0.5 to 1 below.
    // The halves meet at 0.5 when y = 1. For (-1, 0, 0) the result is (0.75, 0.5).
    const float u = refl[0] < 0.0f ? (3.0f - refl[1]) * 0.25f : (refl[1] + 1.0f) * 0.25f;
    out[i] = {u, (refl[2] + 1.0f) * 0.5f};
  }
  return out;
}

std::vector<Vec2> env_uvs(const format::MeshDef& mesh, const engine::Mat4& world, const Vec3& camera, double t) {
  // Callers must check for an envmap first, as a mesh without one stops the program here.
  if (!mesh.envmap) engine::fatal_invariant("env_uvs of a mesh without envmap");
  const Pose pose = parent_at(mesh.parent_controllers.nodes, t);
  return env_uvs(*mesh.envmap, combined(world, pose.matrix), camera, env_normals(mesh, t));
}

}  // namespace brindlemar::client::nif_morph
