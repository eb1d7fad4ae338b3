#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct Marker {
  int v = 0;
};
struct Journal {
  std::vector<std::string> lines;
};
struct Ping {
  int n = 0;
};
}  // namespace

TEST(Observer, LifecycleOrderOnInsertReplaceAndRemove) {
  World w;
  w.insert_resource(Journal{});
  add_observer(w, [](Trigger<OnAdd, Marker> t, World& world) {
    world.resource<Journal>().lines.push_back("add " + std::to_string(world.get<Marker>(t.entity())->v));
  });
  add_observer(w, [](Trigger<OnInsert, Marker> t, World& world) {
    world.resource<Journal>().lines.push_back("insert " + std::to_string(world.get<Marker>(t.entity())->v));
  });
  add_observer(w, [](Trigger<OnReplace, Marker> t, World& world) {
    world.resource<Journal>().lines.push_back("replace " + std::to_string(world.get<Marker>(t.entity())->v));
  });
  add_observer(w, [](Trigger<OnRemove, Marker> t, World& world) {
    world.resource<Journal>().lines.push_back("remove " + std::to_string(world.get<Marker>(t.entity())->v));
  });
  const Entity e = w.spawn(Marker{1});
  w.insert(e, Marker{2});
  w.remove<Marker>(e);
  w.insert(e, Marker{3});
  w.despawn(e);
  EXPECT_EQ(w.resource<Journal>().lines,
            (std::vector<std::string>{"add 1", "insert 1", "replace 1", "insert 2", "replace 2", "remove 2",
                                      "add 3", "insert 3", "replace 3", "remove 3"}));
}

TEST(Observer, EntityTargetedEventsGoToThatEntityInAttachOrderThenGlobal) {
  World w;
  w.insert_resource(Journal{});
  const Entity a = w.spawn_empty();
  const Entity b = w.spawn_empty();
  observe(w, a, [](Trigger<Ping> t, ResMut<Journal> j) { j->lines.push_back("a1 " + std::to_string(t->n)); });
  observe(w, a, [](Trigger<Ping>, ResMut<Journal> j) { j->lines.push_back("a2"); });
  observe(w, b, [](Trigger<Ping>, ResMut<Journal> j) { j->lines.push_back("b"); });
  add_observer(w, [](Trigger<Ping> t, ResMut<Journal> j, Commands cmd) {
    j->lines.push_back("global");
    if (!t.entity().is_placeholder()) cmd.entity(t.entity()).insert(Marker{7});
  });
  w.trigger_targets(Ping{5}, a);
  EXPECT_EQ(w.resource<Journal>().lines, (std::vector<std::string>{"a1 5", "a2", "global"}));
  EXPECT_EQ(w.get<Marker>(a)->v, 7);  // observer commands apply right after it runs

  // Despawning drops the entity's observers.
  w.despawn(a);
  w.resource<Journal>().lines.clear();
  w.trigger_targets(Ping{}, a);
  w.trigger(Ping{});
  EXPECT_EQ(w.resource<Journal>().lines, (std::vector<std::string>{"global", "global"}));
}

TEST(Observer, CommandsInObserversClearMessagesAndSeeAbsentScopedResource) {
  World w;
  w.register_message<int>().write(1);
  w.insert_resource(Journal{});
  add_observer(w, [](Trigger<Ping>, World& world) {
    world.messages<int>()->clear();
    world.resource_ptr<Journal>() ? world.spawn(Marker{1}) : world.spawn(Marker{2});
  });
  w.resource_scope<Journal>([](World& inner, Mut<Journal>) { inner.trigger(Ping{}); });
  EXPECT_TRUE(w.messages<int>()->empty());
  auto q = query<const Marker&>(w);
  ASSERT_NE(q.single(), nullptr);
  EXPECT_EQ(q.single()->v, 2);
}
