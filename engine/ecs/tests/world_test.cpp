#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct Pos {
  float x = 0;
  bool operator==(const Pos&) const = default;
};
struct Vel {
  float v = 0;
};
struct Power {
  float current = 0;
};
struct PowerRegeneration {
  float rate = 1.5f;
};
struct PowerRegenCarry {
  int carry = 0;
};
struct Counter {
  int n = 0;
};
}  // namespace

TEST(World, InsertReplaceRemoveGet) {
  World w;
  const Entity e = w.spawn(Pos{1}, Vel{2});
  EXPECT_EQ(w.get<Pos>(e)->x, 1);
  w.insert(e, Pos{5});
  EXPECT_EQ(w.get<Pos>(e)->x, 5);
  EXPECT_TRUE(w.remove<Vel>(e));
  EXPECT_FALSE(w.has<Vel>(e));
  EXPECT_FALSE(w.remove<Vel>(e));
  EXPECT_EQ(w.count<Pos>(), 1u);
  w.despawn(e);
  EXPECT_EQ(w.count<Pos>(), 0u);
  EXPECT_EQ(w.get<Pos>(e), nullptr);
  EXPECT_FALSE(w.insert(e, Pos{}));  // gone: no crash, no insert
}

TEST(World, TupleIsABundle) {
  World w;
  const Entity e = w.spawn(std::tuple{Pos{1}, Vel{2}}, Power{3});
  EXPECT_TRUE(w.has<Pos>(e));
  EXPECT_TRUE(w.has<Vel>(e));
  EXPECT_TRUE(w.has<Power>(e));
}

TEST(World, RequiredComponentsOnEveryInsertPathWithoutOverwriting) {
  World w;
  w.register_required<Power, PowerRegeneration>();
  w.register_required<Power, PowerRegenCarry>();
  struct Case {
    const char* path;
    std::function<Entity(World&)> make;
    float want_rate;
  };
  const Case cases[] = {
      {"spawn", [](World& w) { return w.spawn(Power{}); }, 1.5f},
      {"insert", [](World& w) { Entity e = w.spawn_empty(); w.insert(e, Power{}); return e; }, 1.5f},
      {"bundle", [](World& w) { return w.spawn(std::tuple{Pos{}, Power{}}); }, 1.5f},
      {"existing kept", [](World& w) { return w.spawn(PowerRegeneration{9.f}, Power{}); }, 9.f},
      {"command",
       [](World& w) {
         CommandQueue q;
         Commands cmd(w, q);
         Entity e = cmd.spawn(Power{}).id();
         w.flush_reserved();
         q.apply(w);
         return e;
       },
       1.5f},
  };
  for (const auto& c : cases) {
    const Entity e = c.make(w);
    ASSERT_TRUE(w.has<PowerRegeneration>(e)) << c.path;
    EXPECT_TRUE(w.has<PowerRegenCarry>(e)) << c.path;
    EXPECT_EQ(w.get<PowerRegeneration>(e)->rate, c.want_rate) << c.path;
  }
}

TEST(World, ResourcesInsertReplacesInitKeeps) {
  World w;
  w.init_resource<Counter>().n = 3;
  w.init_resource<Counter>();
  EXPECT_EQ(w.resource<Counter>().n, 3);
  w.insert_resource(Counter{7});
  EXPECT_EQ(w.resource<Counter>().n, 7);
  auto taken = w.remove_resource<Counter>();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->n, 7);
  EXPECT_FALSE(w.contains_resource<Counter>());
  EXPECT_EQ(w.resource_ptr<Counter>(), nullptr);
}

TEST(World, TheNamesListedAreOfWhatIsHeldNow) {
  const auto sorted = [](std::vector<std::string_view> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  World w;
  const auto before = w.resource_names();  // what the world makes for itself
  w.insert_resource(Counter{});
  w.insert_resource(Pos{});
  w.remove_resource<Pos>();
  std::vector<std::string_view> want = before;
  want.push_back(engine::type_name<Counter>());
  EXPECT_EQ(sorted(w.resource_names()), sorted(want));

  const Entity e = w.spawn(Pos{}, Vel{});
  const Entity other = w.spawn(Power{});
  w.remove<Vel>(e);
  EXPECT_EQ(w.component_names(e), std::vector<std::string_view>{engine::type_name<Pos>()});
  EXPECT_EQ(w.component_names(other), std::vector<std::string_view>{engine::type_name<Power>()});
  w.despawn(e);
  EXPECT_TRUE(w.component_names(e).empty());
}

TEST(World, ResourceScopeHidesTheResourceMeanwhile) {
  World w;
  w.insert_resource(Counter{1});
  bool seen_absent = false;
  const bool ran = w.resource_scope<Counter>([&](World& inner, Mut<Counter> c) {
    seen_absent = !inner.contains_resource<Counter>();
    inner.spawn(Pos{});
    c->n = 2;
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(seen_absent);
  EXPECT_EQ(w.resource<Counter>().n, 2);
  EXPECT_FALSE(w.resource_scope<Vel>([](World&, Mut<Vel>) {}));
}

TEST(World, HierarchyKeepsOrderedChildren) {
  World w;
  const Entity p = w.spawn(Name("root"));
  const Entity a = w.spawn(Name("a"));
  const Entity b = w.spawn(Name("b"));
  const Entity c = w.spawn(Name("c"));
  w.add_child(p, a);
  w.add_child(p, c);
  w.insert_child(p, 1, b);
  EXPECT_EQ(w.get<Children>(p)->list, (std::vector<Entity>{a, b, c}));
  EXPECT_EQ(w.parent_of(b), p);
  // Linked to its parent again, a child is listed once, last.
  w.insert(a, ChildOf{p});
  EXPECT_EQ(w.get<Children>(p)->list, (std::vector<Entity>{b, c, a}));
  // Re-parenting moves the child.
  const Entity q = w.spawn_empty();
  w.add_child(q, b);
  EXPECT_EQ(w.get<Children>(p)->list, (std::vector<Entity>{c, a}));
  EXPECT_EQ(w.get<Children>(q)->list, (std::vector<Entity>{b}));
  w.remove_parent(b);
  EXPECT_FALSE(w.parent_of(b));
  EXPECT_TRUE(w.get<Children>(q)->empty());
}

// Layout and transform propagation read the parent's Children through change detection.
TEST(World, LinkingAChildMarksTheParentsChildrenChanged) {
  World w;
  const Entity p = w.spawn_empty();
  const Entity a = w.spawn_empty();
  const Entity b = w.spawn_empty();
  QueryState<Entity, Changed<Children>> changed;
  auto changed_parents = [&] {
    std::vector<Entity> out;
    for (Entity e : changed.get(w)) out.push_back(e);
    return out;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<Entity> want;
  };
  const Step steps[] = {
      {"the first child makes the list", [&] { w.insert(a, ChildOf{p}); }, {p}},
      {"nothing linked", [] {}, {}},
      {"a second child through its parent link", [&] { w.insert(b, ChildOf{p}); }, {p}},
      {"a child unlinked", [&] { w.remove<ChildOf>(a); }, {p}},
  };
  for (const Step& s : steps) {
    w.increment_change_tick();
    s.act();
    EXPECT_EQ(changed_parents(), s.want) << s.what;
  }
  EXPECT_EQ(w.get<Children>(p)->list, (std::vector<Entity>{b}));
}

TEST(World, DespawnTakesDescendantsAndWalksHaveTheirOrders) {
  World w;
  //      r
  //    a   b
  //   c d   e
  const Entity r = w.spawn_empty(), a = w.spawn_empty(), b = w.spawn_empty();
  const Entity c = w.spawn_empty(), d = w.spawn_empty(), e = w.spawn_empty();
  w.add_child(r, a);
  w.add_child(r, b);
  w.add_child(a, c);
  w.add_child(a, d);
  w.add_child(b, e);
  EXPECT_EQ(w.descendants_breadth_first(r), (std::vector<Entity>{a, b, c, d, e}));
  EXPECT_EQ(w.descendants_depth_first(r), (std::vector<Entity>{a, c, d, b, e}));

  w.despawn_single(b);  // e is orphaned, not despawned
  EXPECT_TRUE(w.exists(e));
  EXPECT_FALSE(w.parent_of(e));
  EXPECT_EQ(w.get<Children>(r)->list, (std::vector<Entity>{a}));

  w.despawn(a);
  EXPECT_FALSE(w.exists(c));
  EXPECT_FALSE(w.exists(d));
  EXPECT_TRUE(w.get<Children>(r)->empty());
  w.despawn_descendants(r);
  EXPECT_TRUE(w.exists(r));
}
