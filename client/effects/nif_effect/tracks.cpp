/*
 * Evaluates effect tracks at a given time, without keeping state between calls. For keyed values,
 * map_time turns effect time into track time, locate finds the segment with its Hermite weights,
 * and component blends the two keys. path_local adds a stage: its percent track gives a position
 * along the path, choose_segment turns that into a segment and parameter, and compose builds the
 * matrix. node_local either hands over to path_local or composes its own tracks. lit_colour and
 * visible_at use the time they are given without mapping it.
 */
#include "client/effects/nif_effect/tracks.hpp"

#include <cmath>

#include "core/num.hpp"

namespace brindlemar::client::nif_effect {

using engine::Mat3;
using engine::Mat4;
using engine::Vec3;

// The source is indexed row first and glm column first, hence m[c][r]; copying the indices
// straight across would transpose the matrix.
Mat4 to_mat4(const format::Mat4& rows) {
  Mat4 m(1.0f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[c][r] = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  return m;
}

Mat3 to_mat3(const format::Mat3& rows) {
  Mat3 m(1.0f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[c][r] = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  return m;
}

// For a loop from 1 to 3 with frequency 1 and phase 0, t = 5 gives 1 + fmod(5, 2) = 2. A zero span
// is handled apart because fmod by zero is NaN.
float map_time(const format::TimeDef& time, float t) {
  float s = time.phase + t * time.frequency;
  if (time.cycle == format::Cycle::Loop) {
    const float span = time.end - time.begin;
    s = span == 0.0f ? time.begin : time.begin + std::fmod(s, span);
  }
  // The upper bound is never below begin, so a record whose end precedes its begin yields begin.
  return core::clamp_f(s, time.begin, core::max_num(time.end, time.begin));
}

float map_time(const std::optional<format::TimeDef>& time, float t) { return time ? map_time(*time, t) : t; }

namespace {

float value_at(const std::vector<float>& v, std::size_t j) { return j < v.size() ? v[j] : 0.0f; }

// The segment for x and its weights; false when x is at or beyond an end (index names that key).
struct Located {
  bool inside = false;
  std::size_t key = 0;  // the end key, or the segment's second key
  float h00 = 0, h10 = 0, h01 = 0, h11 = 0;
};

std::optional<Located> locate(std::span<const format::Key> keys, float x) {
  // NaN must stop here: it fails both end tests below, and the search would then run past the last
  // key.
  if (keys.empty() || std::isnan(x)) return std::nullopt;
  if (x <= keys.front().time) return Located{false, 0};
  if (x >= keys.back().time) return Located{false, keys.size() - 1};
  // Finds the first key later than x. Since x lies strictly between the end times, that key exists
  // and t1 > x >= t0, so the division is never by zero, even when keys share a time.
  std::size_t i = 1;
  while (i < keys.size() && !(x < keys[i].time)) ++i;
  const float t0 = keys[i - 1].time, t1 = keys[i].time;
  const float u = (x - t0) / (t1 - t0);
  const float u2 = u * u, u3 = u2 * u;
  // At u = 0.25 the weights are 0.84375, 0.140625, 0.15625 and -0.046875; the two value weights
  // add up to 1.
  return Located{true, i, 2.0f * u3 - 3.0f * u2 + 1.0f, u3 - 2.0f * u2 + u, 3.0f * u2 - 2.0f * u3, u3 - u2};
}

// Outside the keys the end value is held, with no extrapolation along its tangent. Components that
// a key lacks count as 0.
float component(std::span<const format::Key> keys, const Located& l, std::size_t j) {
  if (!l.inside) return value_at(keys[l.key].value, j);
  const format::Key& k0 = keys[l.key - 1];
  const format::Key& k1 = keys[l.key];
  return l.h00 * value_at(k0.value, j) + l.h10 * value_at(k0.tangent_out, j) + l.h01 * value_at(k1.value, j) +
         l.h11 * value_at(k1.tangent_in, j);
}

}  // namespace

std::optional<std::vector<float>> hermite(std::span<const format::Key> keys, float x) {
  const auto l = locate(keys, x);
  if (!l) return std::nullopt;
  // The segment's first key sets the width; extra components in the second key are dropped.
  const std::size_t n = l->inside ? keys[l->key - 1].value.size() : keys[l->key].value.size();
  std::vector<float> out(n);
  for (std::size_t j = 0; j < n; ++j) out[j] = component(keys, *l, j);
  return out;
}

// Same result as hermite but with a fixed width and no heap allocation; components beyond a key's
// own are 0.
template <std::size_t N>
std::optional<std::array<float, N>> hermite_n(std::span<const format::Key> keys, float x) {
  const auto l = locate(keys, x);
  if (!l) return std::nullopt;
  std::array<float, N> out{};
  for (std::size_t j = 0; j < N; ++j) out[j] = component(keys, *l, j);
  return out;
}
// The template body lives in this source file, so other sources can link against these widths
// alone; a new width needs its own line here.
template std::optional<std::array<float, 1>> hermite_n<1>(std::span<const format::Key>, float);
template std::optional<std::array<float, 3>> hermite_n<3>(std::span<const format::Key>, float);

// Rewrites the Hermite segment as a cubic in powers of u, lowest first. With x from 0 to 10 and
// both tangents 10, the square term is 30 - 20 - 10 = 0 and the cubic term 10 + 10 - 20 = 0,
// leaving x = 10u.
PathSegment PathSegment::make(const format::Key& k0, const format::Key& k1) {
  const Vec3 p0(value_at(k0.value, 0), value_at(k0.value, 1), value_at(k0.value, 2));
  const Vec3 m0(value_at(k0.tangent_out, 0), value_at(k0.tangent_out, 1), value_at(k0.tangent_out, 2));
  const Vec3 p1(value_at(k1.value, 0), value_at(k1.value, 1), value_at(k1.value, 2));
  const Vec3 m1(value_at(k1.tangent_in, 0), value_at(k1.tangent_in, 1), value_at(k1.tangent_in, 2));
  return {p0, m0, 3.0f * (p1 - p0) - 2.0f * m0 - m1, m0 + m1 - 2.0f * (p1 - p0)};
}

namespace {

// Five-point Gauss-Legendre nodes and weights moved to the interval 0 to 1, so the weights add up
// to 1.
constexpr float kGaussNodes[5] = {0.046910077f, 0.23076534f, 0.5f, 0.76923466f, 0.9530899f};
constexpr float kGaussWeights[5] = {0.11846344f, 0.23931433f, 0.28444445f, 0.23931433f, 0.11846344f};

// Length from the segment's start to u: nodes and weights are both scaled by u to cover 0 to u.
float arc_length(const PathSegment& seg, float u) {
  float sum = 0.0f;
  for (int k = 0; k < 5; ++k) sum += kGaussWeights[k] * u * glm::length(seg.derivative(kGaussNodes[k] * u));
  return sum;
}

// Newton's method on the arc length, kept on the segment; a flat spot (|P'| = 0) ends it.
float arc_parameter(const PathSegment& seg, float target, float guess) {
  // The guess is 0/0 or infinite when two neighbouring stored lengths are equal; the search then
  // starts at 0.
  float u = std::isfinite(guess) ? core::clamp_f(guess, 0.0f, 1.0f) : 0.0f;
  for (int k = 0; k < 32; ++k) {
    const float error = arc_length(seg, u) - target;
    // Written as a negation so that a NaN error also ends the loop.
    if (!(std::fabs(error) > 0.0001f)) break;
    const float speed = glm::length(seg.derivative(u));
    if (!(speed > 0.0f) || !std::isfinite(speed)) break;
    u = core::clamp_f(u - error / speed, 0.0f, 1.0f);
  }
  return u;
}

struct SegmentAt {
  std::size_t index = 0;
  float u = 0;
};

// Needs at least two keys, or size() - 2 wraps around; path_local handles shorter paths before
// calling.
SegmentAt choose_segment(const format::PathDef& path, float c) {
  const auto& keys = path.keys;
  const std::size_t last = keys.size() - 2;
  const bool by_length = path.constant_velocity && path.constant_velocity->lengths.size() == keys.size();
  if (!by_length) {
    // The negated test also sends a NaN position to the start of the path.
    if (!(c > keys.front().time)) return {0, 0.0f};
    if (c >= keys.back().time) return {last, 1.0f};
    std::size_t i = 0;
    while (i < last && !(c < keys[i + 1].time)) ++i;
    return {i, (c - keys[i].time) / (keys[i + 1].time - keys[i].time)};
  }
  const auto& lengths = path.constant_velocity->lengths;
  if (!(c > 0.0f)) return {0, 0.0f};
  if (c >= 1.0f) return {last, 1.0f};
  // Lengths are running totals at the keys. With {0, 10, 30} and c = 0.5 the distance is 15, the
  // first total reaching it is at index 2, so the segment is 1, the local distance 5 and the first
  // guess 5 / 20 = 0.25.
  const float distance = c * lengths.back();
  std::size_t first = 0;
  while (first < lengths.size() && !(lengths[first] >= distance)) ++first;
  std::size_t i = first == lengths.size() ? last : (first == 0 ? 0 : first - 1);
  if (i > last) i = last;
  const float local = distance - lengths[i];
  const PathSegment seg = PathSegment::make(keys[i], keys[i + 1]);
  return {i, arc_parameter(seg, local, local / (lengths[i + 1] - lengths[i]))};
}

// Columns of the travelling frame. A vertical tangent has no horizontal side: (0, 1, 0) stands in,
// the limit of a tangent tilting towards +X; a zero tangent takes the axis (0, 0, 1).
Mat3 follow_frame(const format::PathDef& path, const PathSegment& seg, float u) {
  const Vec3 d1 = seg.derivative(u);
  const float speed = glm::length(d1);
  const Vec3 tangent = speed > 0.0f && std::isfinite(speed) ? d1 / speed : Vec3(0.0f, 0.0f, 1.0f);
  const float flat = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y);
  const Vec3 side = flat <= 0.000001f ? Vec3(0.0f, 1.0f, 0.0f) : Vec3(-tangent.y, tangent.x, 0.0f) / flat;
  const Vec3 normal = glm::cross(tangent, side);
  const float g = path.flip ? -1.0f : 1.0f;
  Mat3 m;
  // The axis chooses which column carries the tangent: 1 for Y, 2 for Z, otherwise X. In each case
  // the signs keep the frame right-handed, and flip negates two columns together, so the
  // determinant stays +1.
  switch (path.axis) {
    case 1: m = Mat3(-g * side, g * tangent, normal); break;
    case 2: m = Mat3(-normal, g * side, g * tangent); break;
    default: m = Mat3(g * tangent, g * side, normal); break;
  }
  if (path.bank && speed > 0.0f) {
    float kappa = glm::length(glm::cross(d1, seg.second(u))) / (speed * speed);
    if (kappa <= 0.000001f) kappa = 0.0f;
    const format::BankDef& bank = *path.bank;
    // The angle grows with atan and meets bank.angle exactly at kmax, where atan(1) * 4 / pi = 1;
    // at half of kmax it is about 0.59 of the full angle.
    const float angle = kappa < bank.kmax ? bank.angle * std::atan(kappa / bank.kmax) * 4.0f / glm::pi<float>()
                                          : bank.angle;
    // Multiplied from the left, so the finished frame turns about the tangent, which itself stays
    // in place.
    m = Mat3(glm::rotate(Mat4(1.0f), angle, tangent)) * m;
  }
  return m;
}

// The scale affects the rotation columns but not the translation.
Mat4 compose(Vec3 translation, const Mat3& rotation, float scale) {
  Mat4 m(rotation * scale);
  m[3] = engine::Vec4(translation, 1.0f);
  return m;
}

}  // namespace

Mat4 path_local(const format::PathDef& path, float t) {
  const float tau = map_time(path.time, t);
  const float c = hermite1(path.percent, tau).value_or(0.0f);
  // There is no segment to travel, so the node stands at its single key, or at the origin without
  // one, with the stored rotation even when follow is set.
  if (path.keys.size() < 2) {
    Vec3 translation(0.0f);
    if (!path.keys.empty()) {
      const auto& v = path.keys.front().value;
      translation = Vec3(value_at(v, 0), value_at(v, 1), value_at(v, 2));
    }
    return compose(translation, to_mat3(path.rotation), path.scale);
  }
  const SegmentAt s = choose_segment(path, c);
  const PathSegment seg = PathSegment::make(path.keys[s.index], path.keys[s.index + 1]);
  const Mat3 rotation = path.follow ? follow_frame(path, seg, s.u) : to_mat3(path.rotation);
  return compose(seg.at(s.u), rotation, path.scale);
}

namespace {

engine::Quat to_quat(const format::Quat& q) { return engine::Quat(q[0], q[1], q[2], q[3]); }

// Spherical interpolation without turning to the shorter arc.
engine::Quat slerp_long(const engine::Quat& q0, const engine::Quat& q1, float u) {
  // Rounding can push the dot product of unit quaternions just past 1, where acos returns NaN.
  const float cos_theta = core::clamp_f(glm::dot(q0, q1), -1.0f, 1.0f);
  const float theta = std::acos(cos_theta);
  const float sin_theta = std::sin(theta);
  // The weights divide by this sine, which vanishes for equal and for opposite quaternions; q0 is
  // held in both cases.
  if (sin_theta < 0.001f) return q0;
  const float a = std::sin((1.0f - u) * theta) / sin_theta;
  const float b = std::sin(u * theta) / sin_theta;
  return engine::Quat(q0.w * a + q1.w * b, q0.x * a + q1.x * b, q0.y * a + q1.y * b, q0.z * a + q1.z * b);
}

// Before the first key its rotation holds. The last key's rotation is the fallback after the end,
// and also for a NaN time, which matches no interval.
Mat3 node_rotation(const format::SceneNodeDef& node, float tau) {
  const auto& keys = node.rotation_keys;
  if (keys.empty()) return to_mat3(node.rotation);
  if (tau <= keys.front().time) return glm::mat3_cast(to_quat(keys.front().quat));
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (keys[i - 1].time <= tau && tau < keys[i].time) {
      const float u = (tau - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
      return glm::mat3_cast(slerp_long(to_quat(keys[i - 1].quat), to_quat(keys[i].quat), u));
    }
  return glm::mat3_cast(to_quat(keys.back().quat));
}

}  // namespace

Mat4 node_local(const format::SceneNodeDef& node, float t) {
  // A path replaces the node's own translation, rotation, scale and time altogether.
  if (node.path) return path_local(*node.path, t);
  const float tau = map_time(node.time, t);
  const Vec3 translation = hermite3(node.position_keys, tau).value_or(to_vec3(node.translation));
  const auto keyed_scale = hermite1(node.scale_keys, tau);
  const float scale = keyed_scale ? std::fabs(*keyed_scale) : node.scale;
  return compose(translation, node_rotation(node, tau), scale);
}

// Colour and alpha run on separate time definitions. The mesh constants stand in when there are no
// keys or the mapped time is NaN.
ColourAlpha scene_mesh_colour(const format::SceneMeshDef& mesh, float t) {
  ColourAlpha out;
  out.colour = hermite3(mesh.colour_keys, map_time(mesh.colour_time, t)).value_or(to_vec3(mesh.mesh.emissive));
  const float alpha = hermite1(mesh.alpha_keys, map_time(mesh.alpha_time, t)).value_or(mesh.mesh.alpha);
  out.alpha = core::clamp_f(alpha, 0.0f, 1.0f);
  return out;
}

Vec3 lit_colour(const format::LitDef& lit, Vec3 base, std::span<const PointLight> lights, Vec3 position, Vec3 normal,
                float t, float units_per_metre) {
  Vec3 diffuse = to_vec3(lit.diffuse);
  if (auto keyed = hermite3(lit.diffuse_keys, t))
    diffuse = glm::clamp(*keyed, Vec3(0.0f), Vec3(1.0f));
  // At 100 units per metre distances stay as they are; at 50 they halve, which makes a light's
  // weight eight times larger.
  const float k = units_per_metre / 100.0f;
  Vec3 sum(0.0f);
  for (const PointLight& light : lights) {
    const Vec3 d = (light.position - position) * k;
    const float e = glm::dot(normal, d);
    // Also skips a light exactly at the position, where e and d2 are both 0 and the weight would
    // be 0/0.
    if (!(e > 0.0f)) continue;
    const float d2 = glm::dot(d, d);
    // d is not normalised, so e already contains one factor of distance and the weight falls with
    // its cube: head on with falloff 1 it is 1 at distance 1 and 2 / 16 = 0.125 at distance 2.
    sum += light.colour * (e / (d2 * d2 * light.falloff));
  }
  const Vec3 c = base + diffuse * sum;
  return {core::clamp_f(c.x, 0.0f, 1.0f), core::clamp_f(c.y, 0.0f, 1.0f), core::clamp_f(c.z, 0.0f, 1.0f)};
}

bool visible_at(std::span<const format::VisibilityStep> steps, float at_time) {
  if (steps.empty()) return true;
  bool visible = steps.front().visible;
  // The last matching step in list order wins, so steps must be sorted by time; of two steps at
  // the same time, the later entry decides.
  for (const format::VisibilityStep& s : steps)
    if (s.time <= at_time) visible = s.visible;
  return visible;
}

}  // namespace brindlemar::client::nif_effect
