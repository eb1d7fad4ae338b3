#pragma once
// The standard physically based material.
#include <cstdint>
#include <optional>

#include "engine/asset/handle.hpp"
#include "engine/render/color.hpp"
#include "engine/render/image.hpp"

namespace engine::render {

struct AlphaMode {
  enum class Kind : std::uint8_t { Opaque, Mask, Blend, Premultiplied, AlphaToCoverage, Add, Multiply };
  Kind kind = Kind::Opaque;
  float cutoff = 0.5f;  // Mask only
  static AlphaMode opaque() { return {}; }
  static AlphaMode mask(float c) { return {Kind::Mask, c}; }
  static AlphaMode blend() { return {Kind::Blend}; }
  static AlphaMode add() { return {Kind::Add}; }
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
  // Scale and offset applied to every texture coordinate.
  Vec2 uv_scale{1.0f};
  Vec2 uv_offset{0.0f};
  bool unlit = false;
  std::optional<Face> cull_mode = Face::Back;
  bool double_sided = false;
  bool fog_enabled = true;
  float depth_bias = 0.0f;
  AlphaMode alpha_mode;
};

}  // namespace engine::render
