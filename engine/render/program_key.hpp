#pragma once
// What selects a program variant (shader defines plus the fixed pipeline state that goes with it).
#include <cstdint>
#include <functional>

#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"

namespace engine::render {

namespace vertex_attr {
inline constexpr std::uint32_t kNormal = 1u << 0;
inline constexpr std::uint32_t kUv0 = 1u << 1;
inline constexpr std::uint32_t kColor = 1u << 2;
inline constexpr std::uint32_t kTangent = 1u << 3;
inline constexpr std::uint32_t kJoints = 1u << 4;  // joint indices and weights
}  // namespace vertex_attr

namespace material_flag {
inline constexpr std::uint32_t kUnlit = 1u << 0;
inline constexpr std::uint32_t kBaseTexture = 1u << 1;
inline constexpr std::uint32_t kEmissiveTexture = 1u << 2;
inline constexpr std::uint32_t kMetallicRoughnessTexture = 1u << 3;
inline constexpr std::uint32_t kNormalMap = 1u << 4;
inline constexpr std::uint32_t kOcclusionTexture = 1u << 5;
inline constexpr std::uint32_t kDoubleSided = 1u << 6;  // no culling and back faces flip their normal
inline constexpr std::uint32_t kFogEnabled = 1u << 7;
inline constexpr std::uint32_t kCullFront = 1u << 8;
inline constexpr std::uint32_t kDepthBias = 1u << 9;
inline constexpr std::uint32_t kAnisotropic = 1u << 10;  // a texture the shader filters anisotropically
}  // namespace material_flag

enum class PassKind : std::uint8_t { Main, Shadow };

struct ProgramKey {
  std::uint32_t layout = 0;        // vertex_attr bits
  std::uint32_t material = 0;      // material_flag bits
  AlphaMode::Kind alpha = AlphaMode::Kind::Opaque;
  PassKind pass = PassKind::Main;
  bool skinned = false;
  bool fog = false;                // the view has fog and the material takes it
  FogFalloff::Kind fog_kind = FogFalloff::Kind::Linear;  // with fog only
  bool fog_inscatter = false;      // with fog: it takes colour from the sun
  bool receive_shadows = true;
  bool depth_override = false;     // depth state from an extension
  DepthState depth;
  std::uint16_t hook = 0;          // extension shading hook (0 none)

  bool operator==(const ProgramKey&) const = default;
  std::uint64_t hash() const {
    std::uint64_t h = layout;
    h = h * 1000003u ^ material;
    h = h * 1000003u ^ static_cast<std::uint64_t>(alpha);
    h = h * 1000003u ^ static_cast<std::uint64_t>(pass);
    h = h * 1000003u ^ static_cast<std::uint64_t>(fog_kind);
    h = h * 1000003u ^ (std::uint64_t{skinned} | std::uint64_t{fog} << 1 | std::uint64_t{receive_shadows} << 2 |
                        std::uint64_t{depth_override} << 3 | std::uint64_t{depth.test} << 4 |
                        std::uint64_t{depth.write} << 5 | std::uint64_t{fog_inscatter} << 6);
    return h * 1000003u ^ hook;
  }
};

// Layout bits of a mesh.
std::uint32_t vertex_layout_of(const Mesh& mesh);

}  // namespace engine::render

template <>
struct std::hash<engine::render::ProgramKey> {
  std::size_t operator()(const engine::render::ProgramKey& k) const noexcept { return k.hash(); }
};
