#pragma once
// Scenes: node trees loaded from glTF files, instanced into the world under a SceneRoot entity.
//
// Instancing model (entity counts depend on it):
//   - The entity carrying SceneRoot is the instance root; it is not a glTF node.
//   - Every node of the scene becomes one entity with Name (the node's name, or "Node<index>" for an
//     unnamed node), Transform and Visibility::Inherited. The scene's top nodes are children of the
//     root entity; every other node is a child of its parent node, in file order.
//   - Every mesh primitive becomes one more entity, a child of its node, named as the node, with an
//     identity Transform, Visibility::Inherited, Mesh3d, MeshMaterial3d and, when the primitive's
//     material has a name, GltfMaterialName. Skinned nodes give their primitives SkinnedMesh and
//     JointPalette; morphing ones MeshMorphWeights and MeshMorphTargets. A node's primitive entities
//     come before its child nodes in its Children.
//   - A node's light (KHR_lights_punctual) rides on its entity as the renderer's DirectionalLight,
//     PointLight or SpotLight. Cameras in the file are not imported.
//   - A top node whose hierarchy the file's animations touch gets an AnimationPlayer, and every node
//     below it (itself included) an AnimationTarget naming that player.
//   So a scene of N nodes and P primitives adds N + P entities below its root.
//
// The spawner (SceneSystems::Spawn, start of PostUpdate) instances each SceneRoot whose scene asset
// is loaded, inserts SceneInstance on the root and then triggers SceneInstanceReady on it: the root's
// own observers run first, then the global ones. Observers of the SceneRoot insertion run before that,
// at the command flush that inserted it, and may still swap the handle. Changing the handle later
// replaces the instance; removing SceneRoot or despawning the root removes it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render_records/color.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/shared_name.hpp"
#include "engine/scene/skinning.hpp"
#include "engine/scene/transform.hpp"

namespace engine::scene {

// Mesh entities carry the renderer's components.
using render::Mesh3d;
using MeshMaterial3d = render::MeshMaterial3d<render::StandardMaterial>;
// The material's name in the glTF file: one text for every primitive drawing the material.
struct GltfMaterialName {
  SharedName value;
  bool operator==(const GltfMaterialName&) const = default;
};

// Per-vertex offsets of one morph target (empty arrays for attributes the target leaves alone).
struct MorphTarget {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Vec3> tangents;
};
struct MeshMorphTargets {
  std::shared_ptr<const std::vector<MorphTarget>> targets;
};

// A node's light, in the renderer's units.
using SceneLight = std::variant<render::DirectionalLight, render::PointLight, render::SpotLight>;

// ---- the scene asset ----
struct ScenePrimitive {
  asset::Handle<render::Mesh> mesh;
  asset::Handle<render::StandardMaterial> material;
  SharedName material_name;  // empty when the material has none
  std::shared_ptr<const std::vector<MorphTarget>> morph_targets;
};

struct SceneSkin {
  std::vector<std::size_t> joints;  // node indices in the scene
  std::shared_ptr<const std::vector<Mat4>> inverse_bindposes;
};

struct SceneNode {
  std::string name;
  Transform transform;
  std::vector<std::size_t> children;  // node indices in the scene
  std::vector<ScenePrimitive> primitives;
  std::optional<SceneSkin> skin;
  std::optional<SceneLight> light;
  std::vector<float> morph_weights;
  AnimationTargetId target;
  bool animation_root = false;  // a top node that gets the AnimationPlayer
};

struct Scene {
  std::vector<SceneNode> nodes;
  std::vector<std::size_t> roots;  // the top nodes
};

// ---- instancing ----
struct SceneRoot {
  asset::Handle<Scene> scene;
};

struct InstanceId {
  std::uint64_t value = 0;
  bool operator==(const InstanceId&) const = default;
};

// On a root whose scene has been instanced.
struct SceneInstance {
  InstanceId id;
};

// Event triggered on the root entity once its instance exists.
struct SceneInstanceReady {
  InstanceId instance;
};

class SceneSpawner {
 public:
  struct Instance {
    ecs::Entity root;
    asset::AssetId<Scene> scene;
    std::vector<ecs::Entity> entities;  // nodes and primitives, in spawn order
  };

  bool instance_is_ready(InstanceId id) const { return instances_.count(id.value) != 0; }
  const Instance* instance(InstanceId id) const;
  std::size_t instance_count() const { return instances_.size(); }

  // For the spawn system and the removal observer.
  InstanceId add(Instance instance);
  std::optional<Instance> take(InstanceId id);

 private:
  std::unordered_map<std::uint64_t, Instance> instances_;
  std::uint64_t next_ = 1;
};

// Spawns the scene's entities below `root`; returns them in spawn order.
std::vector<ecs::Entity> spawn_scene(ecs::World& world, const Scene& scene, ecs::Entity root);

enum class SceneSystems : std::uint8_t { Spawn };

void spawn_scenes(ecs::World& world);

// Scene store, spawner, the spawn and palette systems, and animation (AnimationPlugin).
struct ScenePlugin {
  void build(app::App& app) const;
};

}  // namespace engine::scene
