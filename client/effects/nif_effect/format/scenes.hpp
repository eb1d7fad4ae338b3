#pragma once
// Scene trees of nodes with meshes drawn at them, the node a particle system moves with, and the
// clone meshes that particles draw.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/effects/nif_effect/format/billboards.hpp"
#include "client/effects/nif_effect/format/keys.hpp"
#include "client/effects/nif_effect/format/materials.hpp"
#include "client/effects/nif_effect/format/paths.hpp"
#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// A mesh with its look. Scene meshes and plane meshes carry all of these keys in their own object.
struct CloneMeshDef {
  Mat4 to_clone = kIdentity4;  // vertex coordinates into the clone's space
  std::optional<CloneBillboardDef> billboard;
  std::vector<Vec3> vertices;
  // One per vertex; any other count gives every vertex (0, 0, 1).
  std::vector<Vec3> normals;
  // One per vertex; may be empty only without a texture (all (0, 0) then).
  std::vector<Vec2> uvs;
  std::vector<std::array<std::uint32_t, 3>> triangles;  // vertex indices
  std::optional<std::string> texture;  // file name relative to the effect file's folder
  MeshBlend blend = MeshBlend::Additive;
  CueApply apply = CueApply::Modulate;
  Vec3 emissive{};  // base colour with "modulate" and no lit, clamped to 0..1
  float alpha = 0;  // opacity with "modulate", clamped to 0..1
  // With a sampler the texture is read from disk with these settings; without, through the asset
  // server.
  std::optional<SourceSampler> sampler;
  std::optional<LitDef> lit;  // with "modulate": white material, coloured by run-time lighting
  friend bool operator==(const CloneMeshDef&, const CloneMeshDef&) = default;
};

// One entry of a particle system's clones: meshes drawn together, once per particle.
struct CloneSourceDef {
  std::vector<CloneMeshDef> meshes;
  friend bool operator==(const CloneSourceDef&, const CloneSourceDef&) = default;
};

// One node of a scene tree. Node 0 is the root and every other node's parent comes before it (the
// effect build checks this). Without a path, the local transform is position * rotation * uniform
// scale, each from its key track when the track is not empty; with a path, the path alone.
struct SceneNodeDef {
  std::optional<std::uint64_t> block;   // the node's block in the source scene
  std::optional<std::uint64_t> parent;  // index in the scene's nodes; none for the root
  Vec3 translation{};
  Mat3 rotation{};
  float scale = 0;  // used unchanged, also when negative
  bool billboard = false;  // turned to face the camera, keeping world position and scale
  std::vector<Key> scale_keys;     // |first component| replaces scale
  std::vector<QuatKey> rotation_keys;
  std::vector<Key> position_keys;  // first three components replace translation
  std::vector<VisibilityStep> visibility;  // the node's own flag over key time
  std::optional<TimeDef> time;  // effect time to key time; none: the effect time
  std::optional<PathDef> path;
  friend bool operator==(const SceneNodeDef&, const SceneNodeDef&) = default;
};

// One mesh of a scene, drawn at a node. Its object holds the mesh's own keys and, side by side,
// every key of its CloneMeshDef; it has no array form.
struct SceneMeshDef {
  std::uint64_t node = 0;  // must be below the number of nodes (the effect build checks this)
  std::vector<Key> colour_keys;  // r, g, b; emissive when empty
  std::vector<Key> alpha_keys;   // opacity (first component); alpha when empty
  std::optional<TimeDef> colour_time;
  std::optional<TimeDef> alpha_time;
  std::optional<EnvMapDef> envmap;  // needs one normal per vertex (the effect build checks this)
  CloneMeshDef mesh;
  friend bool operator==(const SceneMeshDef&, const SceneMeshDef&) = default;
};

// The effect's scene: nodes in parent-first order and the meshes drawn at them.
struct SceneFile {
  std::vector<SceneNodeDef> nodes;
  std::vector<SceneMeshDef> meshes;
  friend bool operator==(const SceneFile&, const SceneFile&) = default;
};

// The animated node a particle system moves with: the system sits at
// to_effect * (node's local transform) * below. Its object holds these two keys and, side by side,
// every key of the node; it has no array form.
struct MovingNodeDef {
  Mat4 to_effect{};
  Mat4 below{};
  SceneNodeDef node;
  friend bool operator==(const MovingNodeDef&, const MovingNodeDef&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
