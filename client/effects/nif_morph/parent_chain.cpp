/*
 * Computes where a mesh sits in the effect frame, and whether it shows, by walking the source
 * nodes above it. For each node parent_at replaces the fixed rotation, translation and visibility
 * with key samples if a running controller has them, then multiplies the node's matrix onto the
 * pose so far. Rotation and position tracks share find_key to locate a segment. Data is expected
 * to have been validated at load, so a broken track stops the program. positions_at applies the
 * pose to the morphed vertices.
 */
#include "client/effects/nif_morph/parent_chain.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/base/fatal.hpp"

namespace brindlemar::client::nif_morph {

// Only a unit quaternion gives a pure rotation, as nothing is normalised. With w = z = 0.7071 and
// x = y = 0, column 0 becomes (0, 1, 0): a quarter turn taking x to y.
format::DMat3 rotation_matrix(const format::DQuat& q) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {{{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z), 2.0 * (x * z + w * y)},
           {2.0 * (x * y + w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x)},
           {2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)}}};
}

format::DQuat slerp(const format::DQuat& p, const format::DQuat& q, double f) {
  double d = ((p[0] * q[0] + p[1] * q[1]) + p[2] * q[2]) + p[3] * q[3];
  // Rounding can push the dot product of unit quaternions just past 1, where acos returns NaN.
  if (d < -1.0) d = -1.0;
  if (d > 1.0) d = 1.0;
  const double theta = std::acos(d);
  const double s = std::sin(theta);
  // A tiny sine means nearly equal or nearly opposite quaternions. Both return p whatever f is,
  // because the weights below divide by s.
  if (s < 0.001) return p;
  const double a = std::sin((1.0 - f) * theta), b = std::sin(f * theta);
  format::DQuat out{};
  for (std::size_t c = 0; c < 4; ++c) out[c] = p[c] * a / s + q[c] * b / s;
  return out;
}

namespace {

// Where a local time falls in a track: on one key, or between keys `at - 1` and `at` at fraction f.
struct KeyHit {
  std::size_t at = 0;
  std::optional<double> f;  // none: the value of key `at` unchanged
};

// Times outside the track, or exactly on a key, return that key without a fraction, so its value
// is used unrounded. With keys at 0, 1 and 3, x = 2 gives at = 2 and f = 0.5, while x = 1 gives at
// = 1 and no fraction. Only a NaN time gets past the loop.
template <typename K>
KeyHit find_key(const std::vector<K>& keys, double x, std::string_view broken) {
  if (keys.empty()) engine::fatal_invariant(broken);
  if (x <= keys.front().time) return {0, std::nullopt};
  if (x >= keys.back().time) return {keys.size() - 1, std::nullopt};
  for (std::size_t i = 1; i < keys.size(); ++i) {
    const double t0 = keys[i - 1].time;
    if (t0 <= x && x < keys[i].time) {
      if (x == t0) return {i - 1, std::nullopt};
      return {i, (x - t0) / (keys[i].time - t0)};
    }
  }
  engine::fatal_invariant(broken);
}

constexpr std::string_view kBrokenRotation = "validated rotation keys";
constexpr std::string_view kBrokenPosition = "validated position keys";

format::DQuat rotation_at(const format::ParentRotation& track, double x) {
  const KeyHit hit = find_key(track.keys, x, kBrokenRotation);
  if (!hit.f) return track.keys[hit.at].q;
  const format::RotationKey& a = track.keys[hit.at - 1];
  const format::RotationKey& b = track.keys[hit.at];
  const double f = *hit.f;
  const format::DQuat p = slerp(a.q, b.q, f);
  if (track.key_type == 1) return p;
  if (!a.a || !b.b) engine::fatal_invariant(kBrokenRotation);
  // The second curve runs between the outgoing control of a and the incoming control of b. Its
  // share 2f(1 - f) is 0 at both keys and peaks at 0.5 halfway, so the track still passes through
  // its keys.
  return slerp(p, slerp(*a.a, *b.b, f), 2.0 * f * (1.0 - f));
}

format::DVec3 position_at(const format::ParentPosition& track, double x) {
  const KeyHit hit = find_key(track.keys, x, kBrokenPosition);
  if (!hit.f) return track.keys[hit.at].v;
  const format::PositionKey& a = track.keys[hit.at - 1];
  const format::PositionKey& b = track.keys[hit.at];
  const double f = *hit.f;
  format::DVec3 out{};
  if (track.key_type == 1) {
    for (std::size_t c = 0; c < 3; ++c) out[c] = (1.0 - f) * a.v[c] + f * b.v[c];
    return out;
  }
  if (!a.tout || !a.c2 || !a.c3) engine::fatal_invariant(kBrokenPosition);
  // The cubic's coefficients all lie on the starting key and b.v is not read: v + tout + c2 + c3
  // must equal b.v, or the track jumps at the next key.
  for (std::size_t c = 0; c < 3; ++c) out[c] = a.v[c] + f * ((*a.tout)[c] + f * ((*a.c2)[c] + f * (*a.c3)[c]));
  return out;
}

// A step track: the last listed key not later than x decides, and before the first key that key's
// state holds. The caller must rule out an empty list.
bool visible_at(const std::vector<format::VisibilityKey>& keys, double x) {
  bool visible = keys.front().visible;
  for (const format::VisibilityKey& k : keys) {
    if (k.time <= x) visible = k.visible;
  }
  return visible;
}

DMat4 multiply(const DMat4& a, const DMat4& b) {
  DMat4 out{};
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 4; ++c)
      out[r][c] = ((a[r][0] * b[0][c] + a[r][1] * b[1][c]) + a[r][2] * b[2][c]) + a[r][3] * b[3][c];
  return out;
}

}  // namespace

Pose parent_at(const std::vector<format::ParentNode>& nodes, double t) {
  Pose pose;
  for (const format::ParentNode& node : nodes) {
    format::DMat3 r = node.rotation;
    format::DVec3 translation = node.translation;
    bool visible = !node.app_culled;
    // Without a running controller the node keeps its fixed pose, even if it has keys.
    if (node.time && node.time->head == 1) {
      const auto x = local(*node.time, t);
      if (!x) engine::fatal_invariant(fmt::format("validated parent controller: {}", x.error()));
      if (node.rotation_keys) r = rotation_matrix(rotation_at(*node.rotation_keys, *x));
      if (node.position_keys) translation = position_at(*node.position_keys, *x);
      // Visibility keys override app_culled altogether.
      if (!node.visibility_keys.empty()) visible = visible_at(node.visibility_keys, *x);
    }
    DMat4 n = kIdentityPose;
    for (std::size_t row = 0; row < 3; ++row) {
      // Scale applies to the rotation part only; the translation is already in the parent's units.
      for (std::size_t c = 0; c < 3; ++c) n[row][c] = r[row][c] * node.scale;
      n[row][3] = translation[row];
    }
    // The new matrix goes on the right, so nodes must be listed from the outermost down to the one
    // nearest the mesh. One hidden node hides the mesh, whatever the nodes below it say.
    pose.matrix = multiply(pose.matrix, n);
    pose.visible = pose.visible && visible;
  }
  return pose;
}

format::Vec3 apply_pose(const DMat4& m, const format::Vec3& p) {
  const double x = p[0], y = p[1], z = p[2];
  format::Vec3 out{};
  for (std::size_t r = 0; r < 3; ++r)
    out[r] = static_cast<float>(((m[r][0] * x + m[r][1] * y) + m[r][2] * z) + m[r][3]);
  return out;
}

std::vector<format::Vec3> validated_positions(const format::MorphDef& morph, double t) {
  auto positions = nif_morph::positions_at(morph, t);
  if (!positions) engine::fatal_invariant(fmt::format("validated morph cue: {}", positions.error()));
  return std::move(*positions);
}

std::vector<format::Vec3> positions_at(const format::MeshDef& mesh) {
  const Pose pose = parent_at(mesh.parent_controllers.nodes, 0.0);
  std::vector<format::Vec3> out = validated_positions(mesh.morph, 0.0);
  for (format::Vec3& p : out) p = apply_pose(pose.matrix, p);
  return out;
}

}  // namespace brindlemar::client::nif_morph
