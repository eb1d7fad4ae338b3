#include <gtest/gtest.h>

#include "engine/ecs/observer.hpp"
#include "engine/scene/scene.hpp"

using namespace engine;
using namespace engine::scene;
using ecs::Entity;

namespace {

// A top node with `children` named child nodes, each with one primitive.
Scene scene_named(const std::string& top, std::vector<std::string> children) {
  Scene s;
  s.nodes.push_back(SceneNode{});
  s.nodes[0].name = top;
  for (auto& name : children) {
    SceneNode n;
    n.name = std::move(name);
    n.primitives.push_back(ScenePrimitive{{}, {}, "Mat_" + n.name, nullptr});
    s.nodes[0].children.push_back(s.nodes.size());
    s.nodes.push_back(std::move(n));
  }
  s.roots = {0};
  return s;
}

std::vector<std::string> names_below(const ecs::World& w, Entity root) {
  std::vector<std::string> out;
  for (Entity e : w.descendants_depth_first(root)) out.push_back(w.get<ecs::Name>(e)->value);
  return out;
}

class SceneSpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(ScenePlugin{});
    auto& scenes = app.world().resource<asset::Assets<Scene>>();
    arena = scenes.add(scene_named("Arena", {"Floor", "Wall"}));
    avatar = scenes.add(scene_named("Avatar", {"Body"}));
  }
  ecs::World& w() { return app.world(); }
  SceneSpawner& spawner() { return w().resource<SceneSpawner>(); }

  app::App app;
  asset::Handle<Scene> arena, avatar;
};

}  // namespace

TEST_F(SceneSpawnTest, ReadyGoesToTheRootsObserversThenGlobalOnesOnce) {
  std::vector<std::string> seen;
  app.add_observer([&seen](ecs::Trigger<SceneInstanceReady> t, ecs::Query<const ecs::Name&> names) {
    seen.push_back("global " + names.get(t.entity())->value);
  });
  const Entity root = w().spawn(SceneRoot{arena}, ecs::Name("arena root"));
  ecs::observe(w(), root, [&seen](ecs::Trigger<SceneInstanceReady> t, ecs::Query<const SceneInstance&> instances) {
    seen.push_back(instances.get(t.entity()) ? "own, instanced" : "own, not instanced");
  });
  app.update();
  app.update();
  EXPECT_EQ(seen, (std::vector<std::string>{"own, instanced", "global arena root"}));
  const auto id = w().get<SceneInstance>(root)->id;
  EXPECT_TRUE(spawner().instance_is_ready(id));
  EXPECT_EQ(names_below(w(), root), (std::vector<std::string>{"Arena", "Floor", "Floor", "Wall", "Wall"}));
  EXPECT_EQ(spawner().instance(id)->entities.size(), 5u);
}

TEST_F(SceneSpawnTest, AnInsertObserverRunsBeforeInstancingAndMaySwapTheScene) {
  std::vector<bool> instanced_when_seen;
  const auto replacement = avatar;
  app.add_observer([&, replacement](ecs::Trigger<ecs::OnAdd, SceneRoot> t,
                                    ecs::Query<SceneRoot&, const SceneInstance*> roots) {
    auto [scene_root, instance] = *roots.get(t.entity());
    instanced_when_seen.push_back(instance != nullptr);
    scene_root->scene = replacement;
  });
  // Inserted by deferred commands, as the match set-up does.
  Entity root;
  app.add_systems(app::Update, [&root, this](ecs::Commands cmd, ecs::Local<bool> done) {
    if (*done) return;
    *done = true;
    root = cmd.spawn(SceneRoot{arena}).id();
  });
  app.update();
  EXPECT_EQ(instanced_when_seen, std::vector<bool>{false});
  EXPECT_EQ(names_below(w(), root), (std::vector<std::string>{"Avatar", "Body", "Body"}));
}

TEST_F(SceneSpawnTest, WaitsForItsSceneAndFollowsAHandleChange) {
  auto& scenes = w().resource<asset::Assets<Scene>>();
  const auto later = scenes.reserve_handle();
  const Entity root = w().spawn(SceneRoot{later});
  int ready = 0;
  ecs::observe(w(), root, [&ready](ecs::Trigger<SceneInstanceReady>) { ++ready; });
  app.update();
  EXPECT_FALSE(w().has<SceneInstance>(root));
  scenes.insert(later.id(), scene_named("Late", {}));
  app.update();
  ASSERT_TRUE(w().has<SceneInstance>(root));
  const auto first_entities = spawner().instance(w().get<SceneInstance>(root)->id)->entities;

  w().get_mut<SceneRoot>(root)->scene = avatar;
  app.update();
  EXPECT_EQ(ready, 2);
  EXPECT_EQ(names_below(w(), root), (std::vector<std::string>{"Avatar", "Body", "Body"}));
  for (Entity e : first_entities) EXPECT_FALSE(w().exists(e));
  EXPECT_EQ(spawner().instance_count(), 1u);
}

TEST_F(SceneSpawnTest, DespawningOrUnrootingRemovesTheInstance) {
  const Entity despawned = w().spawn(SceneRoot{arena});
  const Entity unrooted = w().spawn(SceneRoot{avatar});
  app.update();
  const auto despawned_entities = spawner().instance(w().get<SceneInstance>(despawned)->id)->entities;
  const auto unrooted_entities = spawner().instance(w().get<SceneInstance>(unrooted)->id)->entities;
  ASSERT_EQ(spawner().instance_count(), 2u);

  w().despawn(despawned);
  w().remove<SceneRoot>(unrooted);
  EXPECT_EQ(spawner().instance_count(), 0u);
  for (const auto* list : {&despawned_entities, &unrooted_entities})
    for (Entity e : *list) EXPECT_FALSE(w().exists(e));
  EXPECT_TRUE(w().exists(unrooted));
  EXPECT_FALSE(w().has<SceneInstance>(unrooted));
}
