#pragma once
// Looks shared by systems and meshes: blend modes, texture application and addressing, source
// samplers and materials, environment maps and lights.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "client/effects/nif_effect/format/keys.hpp"
#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// Blend of particle systems, instance looks and flipbooks: "additive", "alpha", "multiply". There
// is no opaque particle blend.
enum class Blend : std::uint8_t { Additive, Alpha, Multiply };

// Blend of source meshes: "additive", "alpha", "opaque".
enum class CueBlend : std::uint8_t { Additive, Alpha, Opaque };
// Scene, clone and plane meshes blend with the same three words as source meshes.
using MeshBlend = CueBlend;

// How a mesh's texture combines with its colour: "modulate" tints it with the colour and opacity,
// "replace" shows it unchanged (white, opaque, no lit vertex colours).
enum class CueApply : std::uint8_t { Modulate, Replace };

// Texture addressing on U and V ("clamp", "wrap", "u_clamp" clamps U and wraps V, "v_clamp" wraps U
// and clamps V); W always clamps.
enum class CueAddress : std::uint8_t { Clamp, Wrap, UClamp, VClamp };

// Sampler settings carried over from the source scene. With one, a texture is read from the effect
// file's folder and decoded with these settings; without one it goes through the asset server.
struct SourceSampler {
  // 0 nearest, 1 linear, 2 linear with a generated mip chain; anything else is refused when the
  // texture is built ("unsupported source mip/filter mode").
  std::uint32_t filter = 0;
  CueAddress address = CueAddress::Clamp;
  friend bool operator==(const SourceSampler&, const SourceSampler&) = default;
};

// The diffuse colour of a morph mesh's source material; it scales the light its lit vertex colours
// receive.
struct SourceMaterial {
  Vec3 diffuse{};
  friend bool operator==(const SourceMaterial&, const SourceMaterial&) = default;
};

// Environment mapping of a mesh: the centre of its bound, in its own source space, from which the
// view direction is taken.
struct EnvMapDef {
  Vec3 bound_centre{};
  friend bool operator==(const EnvMapDef&, const EnvMapDef&) = default;
};

// A point light carried by the effect's entity: colour intensity * 0.02 * rgb / 255, falloff from
// 0.01 * distance.
struct EntityLight {
  float intensity = 0;
  float distance = 0;
  std::array<std::uint8_t, 3> rgb{};
  friend bool operator==(const EntityLight&, const EntityLight&) = default;
};

// Lighting of a particle system or a clone mesh: base colour + diffuse * received light, each
// channel clamped to 0..1.
struct LitDef {
  Vec3 diffuse{};                         // used when diffuse_keys is empty
  std::vector<Key> diffuse_keys;          // r, g, b over local time, clamped to 0..1
  std::optional<EntityLight> entity_light;  // added to the lights that colour the system
  friend bool operator==(const LitDef&, const LitDef&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
