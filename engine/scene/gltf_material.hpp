#pragma once
// A glTF file's materials, read from its JSON here rather than by the parser. The parser keeps
// 2 kB for each material, whether a mesh uses it or not, and grows its list by copying (100,000
// unused materials took 370 MB and 1.4 s); these records hold what the loader draws with, so the
// parser is handed the file without its materials. A material breaking glTF's rules is refused by
// its place in the JSON, where the parser would take a default without a word.
#include <array>
#include <deque>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/math.hpp"

namespace engine::scene {

// A texture's KHR_texture_transform; the identity without one.
struct GltfUvTransform {
  Vec2 offset{0.0f};
  float rotation = 0.0f;
  Vec2 scale{1.0f};
  std::optional<int> tex_coord;  // the set of texture coordinates it moves the texture to
  bool same_mapping(const GltfUvTransform& o) const {
    return offset == o.offset && rotation == o.rotation && scale == o.scale;
  }
};

struct GltfTextureSlot {
  int index = -1;  // -1: none
  int tex_coord = 0;
  GltfUvTransform transform;
};

enum class GltfAlphaMode : std::uint8_t { Opaque, Mask, Blend };

struct GltfMaterial {
  std::string name;
  std::array<double, 4> base_color{1, 1, 1, 1};
  std::array<double, 3> emissive{0, 0, 0};
  double emissive_strength = 1.0;  // KHR_materials_emissive_strength
  double metallic = 1.0, roughness = 1.0;
  GltfAlphaMode alpha_mode = GltfAlphaMode::Opaque;
  double alpha_cutoff = 0.5;
  bool double_sided = false;
  bool unlit = false;  // KHR_materials_unlit
  GltfTextureSlot base_color_texture, metallic_roughness_texture, normal_texture, occlusion_texture, emissive_texture;
};

// The materials of `root` in order (its indices and whole numbers already checked), or why one
// cannot be read. A deque, so that the loader can let each go as it is made an asset.
std::variant<std::deque<GltfMaterial>, std::string> read_gltf_materials(const nlohmann::json& root);

}  // namespace engine::scene
