#pragma once
// What game code puts on entities to be drawn and lit.
#include <cstdint>
#include <variant>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/color.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"

namespace engine::render {

// ---- meshes ----
struct Mesh3d {
  asset::Handle<Mesh> handle;
  bool operator==(const Mesh3d&) const = default;
};

// The material of a mesh entity. M is StandardMaterial or an ExtendedMaterial<StandardMaterial, E>.
template <typename M = StandardMaterial>
struct MeshMaterial3d {
  asset::Handle<M> handle;
  bool operator==(const MeshMaterial3d&) const = default;
};

// Skinned meshes are drawn from scene::JointPalette (engine/scene/skinning.hpp): each matrix is
// GlobalTransform(joint) * inverse bind matrix, so the entity's own transform is not applied.
inline constexpr std::size_t kMaxJoints = 256;

// ---- markers ----
struct NotShadowCaster {};
struct NotShadowReceiver {};
// Drawn whatever its bounds say (meshes rewritten on the CPU whose bounds would be stale).
struct NoFrustumCulling {};

// ---- lights ----
// Illuminance in lux. Shines along the entity's forward axis (-Z).
struct DirectionalLight {
  Color color = Color::white();
  float illuminance = 10000.0f;
  bool shadows_enabled = false;
  float shadow_depth_bias = 0.02f;
  float shadow_normal_bias = 1.8f;
  bool operator==(const DirectionalLight&) const = default;
};

// Luminous power in lumens; no light beyond `range`.
struct PointLight {
  Color color = Color::white();
  float intensity = 1'000'000.0f;
  float range = 20.0f;
  float radius = 0.0f;
  bool shadows_enabled = false;  // point shadows are not drawn
  float shadow_depth_bias = 0.08f;
  float shadow_normal_bias = 0.6f;
  float shadow_map_near_z = 0.1f;
  bool operator==(const PointLight&) const = default;
};

// Luminous power in lumens, shining along -Z between the inner and outer cone angles.
struct SpotLight {
  Color color = Color::white();
  float intensity = 1'000'000.0f;
  float range = 20.0f;
  float radius = 0.0f;
  float inner_angle = 0.0f;
  float outer_angle = 0.7853982f;
  bool shadows_enabled = false;
  bool operator==(const SpotLight&) const = default;
};

// Ambient light. As a component on a camera it applies to that camera; as a resource it is the
// default for cameras without one. Brightness is in cd/m².
struct AmbientLight {
  Color color = Color::white();
  float brightness = 80.0f;
  bool affects_lightmapped_meshes = true;
  bool operator==(const AmbientLight&) const = default;
};

// ---- per-camera effects ----
struct FogFalloff {
  enum class Kind : std::uint8_t { Linear, Exponential, ExponentialSquared };
  Kind kind = Kind::Linear;
  float start = 0.0f;    // Linear
  float end = 100.0f;    // Linear
  float density = 0.05f; // Exponential kinds
  static FogFalloff linear(float s, float e) { return {Kind::Linear, s, e, 0.0f}; }
  static FogFalloff exponential(float d) { return {Kind::Exponential, 0.0f, 0.0f, d}; }
  bool operator==(const FogFalloff&) const = default;
};

// Distance fog on a camera. Materials with fog_enabled = false ignore it.
struct DistanceFog {
  Color color = Color::linear_rgba(1, 1, 1, 1);
  // Light scattered towards the viewer when looking towards a directional light.
  Color directional_light_color = Color::none();
  float directional_light_exponent = 8.0f;
  FogFalloff falloff;
  bool operator==(const DistanceFog&) const = default;
};

struct BloomPrefilter {
  float threshold = 0.0f;
  float threshold_softness = 0.0f;
  bool operator==(const BloomPrefilter&) const = default;
};

enum class BloomCompositeMode : std::uint8_t { EnergyConserving, Additive };

// Bloom on an HDR camera.
struct Bloom {
  float intensity = 0.15f;
  float low_frequency_boost = 0.7f;
  float low_frequency_boost_curvature = 0.95f;
  float high_pass_frequency = 1.0f;
  BloomPrefilter prefilter;
  BloomCompositeMode composite_mode = BloomCompositeMode::EnergyConserving;
  std::uint32_t max_mip_dimension = 512;
  Vec2 scale{1.0f, 1.0f};

  static Bloom natural() { return {}; }
  // The blend weight of mip `mip` out of `max_mip` (0 = largest).
  float mip_blend_factor(float mip, float max_mip) const;
  bool operator==(const Bloom&) const = default;
};

}  // namespace engine::render
