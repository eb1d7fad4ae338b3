#pragma once
// The standard physically based material.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/asset/handle.hpp"
#include "engine/render_records/color.hpp"
#include "engine/render_records/image.hpp"

namespace engine::render {

struct AlphaMode {
  enum class Kind : std::uint8_t { Opaque, Mask, Blend, Premultiplied, AlphaToCoverage, Add, Multiply };
  Kind kind = Kind::Opaque;
  float cutoff = 0.5f;  // Mask only
  static AlphaMode opaque() { return {}; }
  static AlphaMode mask(float c) { return {Kind::Mask, c}; }
  static AlphaMode blend() { return {Kind::Blend}; }
  static AlphaMode add() { return {Kind::Add}; }
  static AlphaMode premultiplied() { return {Kind::Premultiplied}; }
  static AlphaMode multiply() { return {Kind::Multiply}; }
  // Drawn after opaque geometry, sorted back to front, without depth writes.
  bool is_translucent() const {
    return kind == Kind::Blend || kind == Kind::Premultiplied || kind == Kind::Add || kind == Kind::Multiply;
  }
  // The variant's name, a mask with its cut-off: "Opaque", "Mask(0.5)", "Blend", "Add" ...
  std::string text() const;
  bool operator==(const AlphaMode&) const = default;
};

enum class Face : std::uint8_t { Front, Back };

struct StandardMaterial {
  Color base_color = Color::white();
  asset::Handle<Image> base_color_texture;
  Color emissive = Color::linear_rgba(0, 0, 0, 1);
  asset::Handle<Image> emissive_texture;
  float perceptual_roughness = 0.5f;
  float metallic = 0.0f;
  float reflectance = 0.5f;
  asset::Handle<Image> metallic_roughness_texture;
  asset::Handle<Image> normal_map_texture;
  asset::Handle<Image> occlusion_texture;
  // Applied to every texture coordinate as KHR_texture_transform composes them: scaled, turned by
  // uv_rotation radians (counter-clockwise in texture space, whose v runs down), then offset.
  Vec2 uv_scale{1.0f};
  Vec2 uv_offset{0.0f};
  float uv_rotation = 0.0f;
  bool unlit = false;
  std::optional<Face> cull_mode = Face::Back;
  bool double_sided = false;
  bool fog_enabled = true;
  float depth_bias = 0.0f;
  AlphaMode alpha_mode;
};

// Depth state of a material's pipeline.
struct DepthState {
  bool test = true;   // false: the comparison always passes
  bool write = true;
  bool operator==(const DepthState&) const = default;
};

// What an extension may change about the standard material's pipeline. Both parts are in the
// program-variant key.
struct MaterialSpecialization {
  std::optional<DepthState> depth;  // empty: the alpha mode decides
  // GLSL defining `vec4 extension_shade(vec4 color, vec3 world_position, vec3 normal)`, applied to
  // the shaded colour before fog; empty for none.
  std::string_view fragment_hook;
};

// A material extension E provides `void specialize(MaterialSpecialization&) const`.
template <typename E>
concept MaterialExtension = requires(const E& e, MaterialSpecialization& s) { e.specialize(s); };

// The standard material extended by E (registered with MaterialPlugin<ExtendedMaterial<...>>).
template <typename Base, typename E>
struct ExtendedMaterial {
  Base base;
  E extension;
};

// Morph cue meshes: depth test greater-or-equal (reversed depth) or always, and depth write on/off.
// Adds no shader code.
struct MorphDepth {
  bool test = true;
  bool write = true;
  void specialize(MaterialSpecialization& s) const { s.depth = DepthState{test, write}; }
  bool operator==(const MorphDepth&) const = default;
};

using MorphDepthMaterial = ExtendedMaterial<StandardMaterial, MorphDepth>;

}  // namespace engine::render
