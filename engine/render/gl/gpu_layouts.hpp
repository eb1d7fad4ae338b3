#pragma once
// Buffer records as the mesh shaders read them (std430 storage, std140 view block; see shaders.hpp),
// and the binding points they are read from.
#include <epoxy/gl.h>

#include <cstdint>

#include "engine/base/math.hpp"

namespace engine::render::gl {

// Storage buffers.
inline constexpr GLuint kBindInstances = 0, kBindJoints = 3, kBindItems = 4, kBindDrawIds = 5, kBindTileLights = 6;
// Uniform blocks.
inline constexpr GLuint kBindView = 0, kBindLights = 1, kBindMaterial = 2;
// Point and spot lights one view can draw: the Lights block holds this many (16 KiB).
inline constexpr std::uint32_t kMaxLocalLights = 256;
// Texture units of the mesh shaders: base, emissive, metallic-roughness, normal, occlusion, then the
// shadow map.
inline constexpr GLuint kMaterialTextureUnits = 5, kShadowMapUnit = 5;

struct InstanceGpu {
  Mat4 world;
  Mat4 normal_matrix;
  std::uint32_t info[4];
};
struct LightGpu {
  Vec4 position_range, color_kind, direction, spot;
};
struct MaterialGpu {
  Vec4 base_color, emissive, params, uv_transform;
  Vec4 uv_turn;     // cosine and sine of the texture rotation; z: the occlusion texture's anisotropy
  Vec4 anisotropy;  // the shader's anisotropy per texture: base, emissive, metallic-roughness, normal
};
struct ViewGpu {
  Mat4 clip_from_world;
  Mat4 light_clip_from_world;
  Vec4 camera_position, ambient, sun_direction, sun_color, shadow_params, fog_color, fog_light_color, fog_params;
  std::uint32_t fog_kind[4];
  Vec4 depth_row;     // view depth of a world point: dot(xyz, p) + w
  Vec4 light_slices;  // depth slices of the light tiles: near, scale
};

}  // namespace engine::render::gl
