#pragma once
// Key-frame tracks as playback reads them: time windows, Hermite keys, path segments and frames,
// scene node matrices, scene mesh colour and lit vertex colours. Pure functions of a record and a
// time; matrices are column-major (the records' row-written ones are converted here).
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "client/effects/nif_effect/format/effect_file.hpp"
#include "engine/base/math.hpp"

namespace brindlemar::client::nif_effect {

engine::Mat4 to_mat4(const format::Mat4& rows);
engine::Mat3 to_mat3(const format::Mat3& rows);
inline engine::Vec3 to_vec3(const format::Vec3& v) { return {v[0], v[1], v[2]}; }

// phase + t * frequency, wrapped by fmod for "loop" (the remainder of the value itself, sign kept),
// then clamped into [begin, max(end, begin)]; NaN passes. A NaN begin aborts in the clamp.
float map_time(const format::TimeDef& time, float t);
// Through an optional window: none leaves t as it is.
float map_time(const std::optional<format::TimeDef>& time, float t);

// The track at x, as many components as the first key's value; none without keys or for a NaN x.
std::optional<std::vector<float>> hermite(std::span<const format::Key> keys, float x);
// The same without allocating: the first N components (missing ones read as 0).
template <std::size_t N>
std::optional<std::array<float, N>> hermite_n(std::span<const format::Key> keys, float x);
inline std::optional<float> hermite1(std::span<const format::Key> keys, float x) {
  auto v = hermite_n<1>(keys, x);
  return v ? std::optional<float>((*v)[0]) : std::nullopt;
}
inline std::optional<engine::Vec3> hermite3(std::span<const format::Key> keys, float x) {
  auto v = hermite_n<3>(keys, x);
  return v ? std::optional<engine::Vec3>(engine::Vec3((*v)[0], (*v)[1], (*v)[2])) : std::nullopt;
}

// The cubic a + b u + c u^2 + d u^3 between two path keys.
struct PathSegment {
  engine::Vec3 a{0.0f}, b{0.0f}, c{0.0f}, d{0.0f};
  static PathSegment make(const format::Key& k0, const format::Key& k1);
  engine::Vec3 at(float u) const { return a + u * (b + u * (c + u * d)); }
  engine::Vec3 derivative(float u) const { return b + u * (2.0f * c + 3.0f * u * d); }
  engine::Vec3 second(float u) const { return 2.0f * c + 6.0f * d * u; }
};

engine::Mat4 path_local(const format::PathDef& path, float t);
engine::Mat4 node_local(const format::SceneNodeDef& node, float t);

struct ColourAlpha {
  engine::Vec3 colour{1.0f};
  float alpha = 1.0f;
};
// Colour unclamped, alpha clamped to 0..1.
ColourAlpha scene_mesh_colour(const format::SceneMeshDef& mesh, float t);

// A point light of the lit colours: position, colour, falloff.
struct PointLight {
  engine::Vec3 position{0.0f};
  engine::Vec3 colour{0.0f};
  float falloff = 1.0f;
};
engine::Vec3 lit_colour(const format::LitDef& lit, engine::Vec3 base, std::span<const PointLight> lights,
                        engine::Vec3 position, engine::Vec3 normal, float t, float units_per_metre);

// A node's visibility at key time `at`: the last step at or before it, the first before the first
// step, visible without steps.
bool visible_at(std::span<const format::VisibilityStep> steps, float at);

}  // namespace brindlemar::client::nif_effect
