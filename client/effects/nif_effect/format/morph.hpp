#pragma once
// Source morph meshes: meshes carried over from the source scene with their vertex morph, material
// tracks and the chain of source nodes above them, played as morph cues. The values are checked
// when a morph cue file is loaded, not here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/effects/nif_effect/format/keys.hpp"
#include "client/effects/nif_effect/format/materials.hpp"
#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// Controller timing of the source scene: local = t * frequency + phase, folded into begin..end by
// cycle (0 repeats, 1 runs back and forth, 2 clamps). head must be 0 or 1 to be usable.
struct MorphTime {
  std::uint32_t head = 0;
  std::uint32_t cycle = 0;
  double frequency = 0;
  double phase = 0;
  double begin = 0;
  double end = 0;
  friend bool operator==(const MorphTime&, const MorphTime&) = default;
};

// A morph key's tangent: a single number, or one number per target.
using Tangent = std::variant<double, std::vector<double>>;

// One key of a morph controller.
struct MorphKey {
  double time = 0;
  std::vector<double> w;  // target weights
  double v = 0;           // key value
  std::uint64_t target = 0;
  Tangent tin;   // incoming
  Tangent tout;  // outgoing
  friend bool operator==(const MorphKey&, const MorphKey&) = default;
};

// The morph controller of a source mesh: positions over time from the base and the targets.
struct MorphDef {
  MorphTime time;
  std::uint32_t key_type = 0;  // the source scene's key interpolation type
  std::vector<Vec3> base;
  std::vector<std::vector<Vec3>> targets;      // one list of positions per target
  std::vector<std::vector<Vec3>> raw_targets;  // as stored in the source scene
  std::vector<Vec3> initial;
  std::string normal_policy;  // how normals are treated while morphing
  std::vector<MorphKey> keys;
  friend bool operator==(const MorphDef&, const MorphDef&) = default;
};

// One key of a source mesh's colour (3 components) or opacity (1 component) track.
struct MaterialKey {
  double time = 0;
  std::vector<double> value;
  std::vector<double> tangent_in;
  std::vector<double> tangent_out;
  friend bool operator==(const MaterialKey&, const MaterialKey&) = default;
};

// A source node's position track.
struct ParentPosition {
  std::uint32_t key_type = 0;  // 1 linear, 2 quadratic, 3 TCB
  std::vector<PositionKey> keys;
  friend bool operator==(const ParentPosition&, const ParentPosition&) = default;
};

// A source node's rotation track.
struct ParentRotation {
  std::uint32_t key_type = 0;
  std::vector<RotationKey> keys;
  friend bool operator==(const ParentRotation&, const ParentRotation&) = default;
};

// One source node above a source mesh. Unknown keys are refused here.
struct ParentNode {
  std::uint64_t id = 0;  // node number in the source scene
  std::string name;
  std::string source_type;  // node type name in the source scene
  DVec3 translation{};
  DMat3 rotation{};
  double scale = 0;
  bool app_culled = false;
  std::optional<MorphTime> time;  // timing of the node's tracks
  std::optional<ParentRotation> rotation_keys;
  std::optional<ParentPosition> position_keys;
  std::vector<VisibilityKey> visibility_keys;
  friend bool operator==(const ParentNode&, const ParentNode&) = default;
};

// The source nodes above a source mesh, with the chain's schema tag.
struct ParentChain {
  std::string schema;
  std::vector<ParentNode> nodes;
  friend bool operator==(const ParentChain&, const ParentChain&) = default;
};

// One source morph mesh.
struct MeshDef {
  std::uint64_t shape = 0;  // names the mesh in load errors and diagnostics
  std::vector<Vec3> vertices;  // a checked copy of the morph's base
  std::vector<Vec3> normals;
  std::vector<Vec2> uvs;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::string texture;  // one file name ending ".png", beside the effect file
  CueBlend blend = CueBlend::Additive;
  CueApply apply = CueApply::Modulate;
  CueAddress address = CueAddress::Clamp;
  std::uint32_t source_filter = 0;              // 0 nearest, 1 linear, 2 with mips
  std::uint32_t source_vertex_colour_mode = 0;  // 4 lit vertex colours, 5 none
  std::array<std::uint8_t, 2> source_zbuffer_flags{};  // depth test, depth write (0 or 1)
  Vec3 emissive{};  // colour without colour keys
  float alpha = 0;  // opacity without alpha keys
  std::vector<MaterialKey> alpha_keys;
  std::optional<MorphTime> alpha_time;  // needed when there are alpha keys
  std::vector<MaterialKey> colour_keys;
  std::optional<MorphTime> colour_time;  // needed when there are colour keys
  ParentChain parent_controllers;
  MorphDef morph;
  std::optional<EnvMapDef> envmap;
  std::optional<SourceMaterial> source_material;
  std::optional<EntityLight> entity_light;
  friend bool operator==(const MeshDef&, const MeshDef&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
