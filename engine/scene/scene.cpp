/*
 * Turns loaded scenes into entities below the entity that carries a SceneRoot, and removes them
 * when that component goes or names another scene. Each PostUpdate, spawn_scenes looks for roots
 * whose recorded instance does not match their scene, has spawn_scene build the node tree, and
 * files the list of spawned entities in SceneSpawner under an id kept on the root as
 * SceneInstance. Replacement and the removal observer both take the record out by that id, then
 * despawn its entities in reverse order of spawning.
 */
#include "engine/scene/scene.hpp"

#include <spdlog/spdlog.h>

#include "engine/ecs/observer.hpp"

namespace engine::scene {

const SceneSpawner::Instance* SceneSpawner::instance(InstanceId id) const {
  auto it = instances_.find(id.value);
  return it == instances_.end() ? nullptr : &it->second;
}

InstanceId SceneSpawner::add(Instance instance) {
  const InstanceId id{next_++};
  instances_.emplace(id.value, std::move(instance));
  return id;
}

// Hands the record over and forgets it in one step, so a second take of the same id gets nullopt
// and the entities are despawned by one caller.
std::optional<SceneSpawner::Instance> SceneSpawner::take(InstanceId id) {
  auto it = instances_.find(id.value);
  if (it == instances_.end()) return std::nullopt;
  Instance out = std::move(it->second);
  instances_.erase(it);
  return out;
}

std::vector<ecs::Entity> spawn_scene(ecs::World& world, const Scene& scene, ecs::Entity root) {
  std::vector<ecs::Entity> spawned;
  // Indexed like scene.nodes; a node that no root leads to keeps PLACEHOLDER, which the skin pass
  // tests for.
  std::vector<ecs::Entity> node_entities(scene.nodes.size(), ecs::Entity::PLACEHOLDER);

  // Depth first from each top node, so parents exist before their children.
  struct Pending {
    std::size_t node;
    ecs::Entity parent;
    ecs::Entity player;
  };
  std::vector<Pending> stack;
  // Pushed backwards because the stack pops from its end: roots 0 and 3 go on as 3, 0 and are
  // spawned as 0, 3. Children are pushed the same way.
  for (auto it = scene.roots.rbegin(); it != scene.roots.rend(); ++it)
    stack.push_back({*it, root, ecs::Entity::PLACEHOLDER});
  std::vector<bool> seen(scene.nodes.size(), false);
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    // Skips an index past the node list and a node already spawned, so a cycle ends and a node
    // listed under two parents stays with the first one reached.
    if (p.node >= scene.nodes.size() || seen[p.node]) continue;
    seen[p.node] = true;
    const SceneNode& node = scene.nodes[p.node];
    const ecs::Entity e = world.spawn(ecs::Name(node.name), node.transform, Visibility::Inherited);
    world.add_child(p.parent, e);
    node_entities[p.node] = e;
    spawned.push_back(e);
    ecs::Entity player = p.player;
    // A top node marked as animation root becomes the player, and the stack entries pass it down
    // to its descendants. Below an unmarked top node the player stays PLACEHOLDER and no
    // AnimationTarget is inserted.
    if (p.parent == root && node.animation_root) {
      player = e;
      world.insert(e, AnimationPlayer{});
    }
    if (!player.is_placeholder()) world.insert(e, AnimationTarget{node.target, player});
    if (node.light) std::visit([&](const auto& light) { world.insert(e, light); }, *node.light);
    if (!node.morph_weights.empty()) world.insert(e, MorphWeights{node.morph_weights});
    for (const ScenePrimitive& prim : node.primitives) {
      // Each primitive is a child entity of its own, since a node may hold several meshes and
      // materials. It is spawned after its node, which keeps the list in parent-first order.
      const ecs::Entity m = world.spawn(ecs::Name(node.name), Transform{}, Visibility::Inherited,
                                        Mesh3d{prim.mesh}, MeshMaterial3d{prim.material});
      if (!prim.material_name.empty()) world.insert(m, GltfMaterialName{prim.material_name});
      if (prim.morph_targets) {
        world.insert(m, MeshMorphTargets{prim.morph_targets});
        world.insert(m, MeshMorphWeights{node.morph_weights});
      }
      world.add_child(e, m);
      spawned.push_back(m);
    }
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back({*it, e, player});
  }

  // Skins name joints by node, so they are bound once every node has its entity.
  for (std::size_t n = 0; n < scene.nodes.size(); ++n) {
    const SceneNode& node = scene.nodes[n];
    if (!node.skin || node_entities[n].is_placeholder()) continue;
    SkinnedMesh skinned;
    skinned.inverse_bindposes = node.skin->inverse_bindposes;
    // A joint out of range still takes a slot, so joint i keeps matching inverse bind pose i.
    for (std::size_t j : node.skin->joints)
      skinned.joints.push_back(j < node_entities.size() ? node_entities[j] : ecs::Entity::PLACEHOLDER);
    if (const auto* children = world.get<ecs::Children>(node_entities[n])) {
      // Copied, as the inserts below change the world while the loop runs. Child nodes are in this
      // list too; the Mesh3d test leaves only the primitives' entities.
      const auto list = children->list;
      for (ecs::Entity child : list) {
        if (world.has<Mesh3d>(child)) world.insert(child, skinned);
      }
    }
  }
  return spawned;
}

namespace {

// Youngest first: every entity's descendants were spawned after it, so each despawn finds no
// children left to recurse into, however deep the scene.
void despawn_instance(ecs::World& world, const SceneSpawner::Instance& instance) {
  for (auto it = instance.entities.rbegin(); it != instance.entities.rend(); ++it) world.despawn(*it);
}

// SceneRoot went away (removed or despawned): its instance goes with it.
void on_scene_root_removed(ecs::Trigger<ecs::OnRemove, SceneRoot> trigger, ecs::World& world) {
  const ecs::Entity root = trigger.entity();
  const auto* instance = world.get<SceneInstance>(root);
  auto* spawner = world.resource_ptr<SceneSpawner>();
  // A root whose scene has not been spawned yet has no SceneInstance, so there is nothing to take
  // down.
  if (!instance || !spawner) return;
  if (auto taken = spawner->take(instance->id)) despawn_instance(world, *taken);
  world.remove<SceneInstance>(root);
}

}  // namespace

void spawn_scenes(ecs::World& world) {
  auto* scenes = world.resource_ptr<asset::Assets<Scene>>();
  auto* spawner = world.resource_ptr<SceneSpawner>();
  if (!scenes || !spawner) return;
  struct Work {
    ecs::Entity root;
    asset::Handle<Scene> scene;
    std::optional<InstanceId> old;
  };
  // Gathered first and acted on after the query, because spawning and despawning change the world
  // being iterated.
  std::vector<Work> work;
  for (auto [root, scene_root, instance] : ecs::query<ecs::Entity, const SceneRoot&, const SceneInstance*>(world)) {
    if (!scenes->get(scene_root.scene)) continue;  // the old instance, if any, stays until the new scene is in
    if (instance) {
      const auto* record = spawner->instance(instance->id);
      if (record && record->scene == scene_root.scene.id()) continue;
      work.push_back(Work{root, scene_root.scene, instance->id});
    } else {
      work.push_back(Work{root, scene_root.scene, std::nullopt});
    }
  }
  std::vector<std::pair<ecs::Entity, InstanceId>> ready;
  for (const Work& w : work) {
    if (w.old) {
      if (auto taken = spawner->take(*w.old)) despawn_instance(world, *taken);
      world.remove<SceneInstance>(w.root);
    }
    const Scene* stored = scenes->get(w.scene);
    // Looked up again because despawning, or observers run for an earlier item, may have removed
    // the scene or the root since the query.
    if (!stored || !world.exists(w.root)) continue;
    // A copy: observers of the spawned components may add assets and move the store's values.
    const Scene scene = *stored;
    auto entities = spawn_scene(world, scene, w.root);
    // The record is filed before SceneInstance is inserted, so an observer of that insert can
    // already find the instance by its id.
    const InstanceId id = spawner->add(SceneSpawner::Instance{w.root, w.scene.id(), std::move(entities)});
    world.insert(w.root, SceneInstance{id});
    ready.emplace_back(w.root, id);
  }
  // Sent once all the work is done, so an observer sees the other scenes spawned in this pass as
  // well. An earlier observer may have despawned a later root, hence the check.
  for (const auto& [root, id] : ready) {
    if (world.exists(root)) world.trigger_targets(SceneInstanceReady{id}, root);
  }
}

void ScenePlugin::build(app::App& app) const {
  app.add_plugins(TransformPlugin{}, AnimationPlugin{});
  asset::init_asset<Scene>(app);
  app.init_resource<SceneSpawner>();
  app.register_required_components<SceneRoot, Transform>();
  app.register_required_components<SceneRoot, Visibility>();
  app.register_required_components<SkinnedMesh, JointPalette>();
  app.add_observer(on_scene_root_removed);
  // Spawning comes first so that new entities are already there when animation and transform
  // propagation run in the same update.
  app.configure_sets(app::PostUpdate, app::set(SceneSystems::Spawn)
                                          .before(AnimationSystems::Evaluate)
                                          .before(TransformSystems::Propagate));
  app.configure_sets(app::PostUpdate, app::set(SkinningSystems::JointPalettes).after(TransformSystems::Propagate));
  app.add_systems(app::PostUpdate, app::system(spawn_scenes).in_set(SceneSystems::Spawn));
  app.add_systems(app::PostUpdate, app::system(compute_joint_palettes).in_set(SkinningSystems::JointPalettes));
}

}  // namespace engine::scene
