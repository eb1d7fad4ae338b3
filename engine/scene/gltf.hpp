#pragma once
// glTF 2.0 files (.glb and .gltf), read with tinygltf into our records.
//
// Loading "x.glb" gives a Gltf; its parts are sub-assets with these labels:
//   "Scene<i>"                 Scene (instanced through SceneRoot, see scene.hpp)
//   "Mesh<m>/Primitive<p>"     render::Mesh, CPU data kept
//   "Material<i>"              render::StandardMaterial; "MaterialDefault" for primitives without one
//   "Texture<i>"               render::Image of an embedded texture, CPU pixels kept, with the
//                              texture's sampler as an explicit sampler; a texture naming the same
//                              image with the same colour space and sampler as an earlier one
//                              shares that one's asset and has no label of its own
//   "Animation<i>"             AnimationClip
// Textures stored in files of their own become assets of their own ("textures/a.png"), loaded with
// the texture's sampler; they are dependencies of the glTF file, so a missing one shows in the
// dependency load states. A texture used as base colour or emissive is sRGB, any other linear (one
// used both ways is sRGB).
// Read: glTF 2.x, and the extensions KHR_lights_punctual, KHR_materials_emissive_strength,
// KHR_materials_unlit and KHR_texture_transform (its offset, rotation and scale, one transform per
// material: a file requiring it whose textures are transformed apart, or that moves one to another
// set of texture coordinates, is refused; one merely using it draws with the first transform and a
// warning). A file of another major version, with a higher minVersion, or requiring another
// extension fails to load with a message naming what it needs, before anything else is read.
// Files that break glTF's rules are refused, as a validator would, naming what is wrong and where
// in the JSON ("animations[0].channels[1].target.node: there is no node 77; the file has 3"): JSON
// nested deeper than 128 levels, a node hierarchy deeper than kMaxGltfNodeDepth, data URIs that are
// not strict base64, buffer or image paths that leave their source, a GLB container of another
// version, of another length than the file or with a second BIN chunk, an index or whole number of
// the wrong kind, past its list or below glTF's least (a buffer of 0 bytes), values glTF does not
// list (primitive modes, interpolations, alpha modes, light types), sparse counts past their
// accessor, sparse byte offsets past what the parser holds (gltf_preflight.hpp); vertex counts a
// topology cannot draw, key times that are not finite or do not rise, outputs that do not match
// their key times, vertices naming joints their skin lacks, accessors claiming more than their buffer
// views hold, accessors without one that together take more than kMaxGltfZeroFilledBytes, reads of
// accessors that together take more than kMaxGltfAccessorBytes, images (embedded or in files of their
// own) that together take more than kMaxGltfImageBytes, scenes that together hold more entities,
// joints, morph weights or node name characters than kMaxGltfSceneEntities, kMaxGltfSceneJoints,
// kMaxGltfSceneWeights or kMaxGltfSceneNameCharacters (here). Only what glTF itself passes over is passed over: a channel
// aimed at no node, or at a path only an extension animates. A material's name is held once, however
// many primitives, scene nodes and entities carry it (shared_name.hpp).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/asset/server.hpp"
#include "engine/render_records/image.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/scene.hpp"

namespace engine::scene {

// What the images one file names may take decoded, counted from their headers before any is decoded
// or asked for: each embedded image once and once more for each other colour space or sampler it is
// drawn with, each image file once however many textures name it. Four 4096 x 4096 textures (a
// material's base colour, normal, metallic-roughness and emissive), over a hundred times the 2.25 MiB
// of the fullest file we ship. One 4096 x 4096 image named by 40 textures took 2.6 GB when each
// decoded it; 24 image files of 2.1 kB each, each 4096 x 4096 of one bit a pixel, took 1.6 GB loaded.
inline constexpr std::uint64_t kMaxGltfImageBytes = std::uint64_t{256} << 20;

// What one file's accessors without a buffer view may take read, each read counted: glTF fills them
// with zeros, so no bytes of the file bound their counts, and 700 bytes claiming 2^26 matrices asked
// for 4 GiB. Two million matrices or eleven million positions; no file we ship has such an accessor.
inline constexpr std::uint64_t kMaxGltfZeroFilledBytes = std::uint64_t{128} << 20;

// What all of one file's reads of accessors may take, each read counted: every mesh, morph target,
// skin or animation channel naming an accessor holds its own copy of the values, so the file's
// length does not bound them (one 10 MB accessor named by 100 meshes took 1 GB). Over eighty times
// the 2.98 MiB of the fullest file we ship.
inline constexpr std::uint64_t kMaxGltfAccessorBytes = std::uint64_t{256} << 20;

// What all of one file's scenes may hold, each scene counted, as their records and one instance of
// each hold it: every node a scene lists and every primitive the node draws is an entity, each with its
// own copy of the node's name and morph weights, and the node's record and each primitive hold their
// own list of its skin's joints (a primitive's joint palette a matrix for each). The file's length
// does not bound these: a 122 kB file of 3,000 scenes naming one node of 10,000 children ran out of
// memory at 7.6 GB, 10,000 nodes skinned by all of them took 825 MB loaded and more than 6 GB
// instanced, one primitive of 35,000 morph targets shown by 29,000 nodes 3.9 GB.
// Entities: the fullest file we ship makes 149, 440 times fewer; a scene of this many, every one of
// them drawn, instances and draws in about a second and 220 MB in the animation tool (twice as many
// took 2 s).
inline constexpr std::uint64_t kMaxGltfSceneEntities = std::uint64_t{1} << 16;
// Joints: the fullest rig we ship holds 128 (16 joints, for its record and seven skinned primitives),
// a two-thousandth of this; this many are 19 MB of lists and palettes instanced.
inline constexpr std::uint64_t kMaxGltfSceneJoints = std::uint64_t{1} << 18;
// Morph weights: no model we ship has morph targets; a million weights (64 targets on each of 16,384
// entities) are 4 MiB a copy.
inline constexpr std::uint64_t kMaxGltfSceneWeights = std::uint64_t{1} << 20;
// Node names: the fullest file we ship names its entities with 4,585 characters in all; this lets
// every entity the scenes may hold carry a name of 256 characters.
inline constexpr std::uint64_t kMaxGltfSceneNameCharacters = std::uint64_t{16} << 20;

// Node hierarchies deeper than this are refused: far beyond any skeleton, and every walk of the
// instanced hierarchy (the ECS's despawn among them) stays well inside a thread's stack.
inline constexpr std::size_t kMaxGltfNodeDepth = 4096;

struct GltfPrimitive {
  asset::Handle<render::Mesh> mesh;
  asset::Handle<render::StandardMaterial> material;
  SharedName material_name;  // the one text of the material's name
};

struct GltfMesh {
  std::string name;
  std::vector<GltfPrimitive> primitives;
};

// A loaded file. Named lists keep the first of equal names.
struct Gltf {
  std::vector<asset::Handle<Scene>> scenes;
  std::map<std::string, asset::Handle<Scene>> named_scenes;
  std::optional<asset::Handle<Scene>> default_scene;
  std::vector<GltfMesh> meshes;
  std::map<std::string, std::size_t> named_meshes;
  std::vector<asset::Handle<render::StandardMaterial>> materials;
  std::map<std::string, asset::Handle<render::StandardMaterial>> named_materials;
  std::vector<asset::Handle<render::Image>> textures;
  std::vector<asset::Handle<AnimationClip>> animations;
  std::map<std::string, asset::Handle<AnimationClip>> named_animations;
};

struct GltfLoaderSettings {};

struct GltfLoader {
  using Asset = Gltf;
  using Settings = GltfLoaderSettings;
  std::vector<std::string> extensions() const { return {"glb", "gltf"}; }
  asset::LoadResult<Gltf> load(std::span<const std::uint8_t> bytes, const Settings&, asset::LoadContext& ctx) const;
};

// The glTF loader and the stores it fills; needs AssetPlugin. Adds ScenePlugin and the image loader.
struct GltfPlugin {
  void build(app::App& app) const;
};

}  // namespace engine::scene
