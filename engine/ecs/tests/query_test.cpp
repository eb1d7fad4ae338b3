#include <gtest/gtest.h>

#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct A {
  int v = 0;
  bool operator==(const A&) const = default;
};
struct B {
  int v = 0;
};
struct C {};

std::vector<Entity> entities(Query<Entity, const A&>& q) {
  std::vector<Entity> out;
  for (auto [e, a] : q) out.push_back(e);
  return out;
}
}  // namespace

TEST(Query, IteratesInAscendingEntityOrderWhateverTheStorageHistory) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 10; ++i) es.push_back(w.spawn_empty());
  // Insert in reverse, remove from the middle, re-add: storage order is scrambled.
  for (int i = 9; i >= 0; --i) w.insert(es[i], A{i});
  w.remove<A>(es[3]);
  w.remove<A>(es[0]);
  w.insert(es[0], A{0});
  auto q = query<Entity, const A&>(w);
  std::vector<Entity> want;
  for (int i = 0; i < 10; ++i)
    if (i != 3) want.push_back(es[i]);
  EXPECT_EQ(entities(q), want);
  w.sort_storages();
  auto q2 = query<Entity, const A&>(w);
  EXPECT_EQ(entities(q2), want);
}

TEST(Query, ItemsAndFilters) {
  World w;
  const Entity ab = w.spawn(A{1}, B{10});
  const Entity a = w.spawn(A{2});
  const Entity abc = w.spawn(A{3}, B{30}, C{});
  const Entity bc = w.spawn(B{40}, C{});

  struct Case {
    const char* name;
    std::vector<Entity> got;
    std::vector<Entity> want;
  };
  auto collect = [](auto q) {
    std::vector<Entity> out;
    for (auto item : q) out.push_back(std::get<0>(item));
    return out;
  };
  const Case cases[] = {
      {"A", collect(query<Entity, const A&>(w)), {ab, a, abc}},
      {"A with B", collect(query<Entity, const A&, With<B>>(w)), {ab, abc}},
      {"A without C", collect(query<Entity, const A&, Without<C>>(w)), {ab, a}},
      {"B or-filter A|C", collect(query<Entity, const B&, Or<With<A>, With<C>>>(w)), {ab, abc, bc}},
      {"optional B", collect(query<Entity, const B*, With<A>>(w)), {ab, a, abc}},
      {"all", collect(query<Entity, Has<C>>(w)), {ab, a, abc, bc}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  auto q = query<const A&, const B*>(w);
  auto hit = q.get(a);
  ASSERT_TRUE(hit);
  EXPECT_EQ(std::get<0>(*hit).v, 2);
  EXPECT_EQ(std::get<1>(*hit), nullptr);
  EXPECT_FALSE(q.get(bc));
  EXPECT_EQ(q.count(), 3u);

  auto single = query<const A&, With<C>>(w);
  ASSERT_NE(single.get(abc), nullptr);
  EXPECT_EQ(single.single()->v, 3);
  EXPECT_EQ(query<const A&>(w).single(), nullptr);  // three matches
}

TEST(Query, GetByEntityWhileIteratingAnother) {
  World w;
  const Entity target = w.spawn(B{5});
  w.spawn(A{1});
  w.spawn(A{2});
  auto attackers = query<const A&>(w);
  auto targets = query<B&>(w);
  for (const A& a : attackers) {
    auto b = targets.get(target);
    ASSERT_TRUE(b);
    b->v -= a.v;
  }
  EXPECT_EQ(w.get<B>(target)->v, 2);
}

TEST(Query, ChangeDetectionPerReader) {
  World w;
  const Entity e = w.spawn(A{1});
  QueryState<Entity, Changed<A>> changed;
  QueryState<Entity, Added<A>> added;
  auto count = [&](auto& state) { return state.get(w).count(); };

  EXPECT_EQ(count(changed), 1u);  // first insertion counts as a change
  EXPECT_EQ(count(added), 1u);
  EXPECT_EQ(count(changed), 0u);
  EXPECT_EQ(count(added), 0u);

  // An equal write through set_if_neq marks nothing; a different one marks.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::size_t want_changed;
  };
  const Step steps[] = {
      {"set_if_neq equal", [&] { w.get_mut<A>(e).set_if_neq(A{1}); }, 0},
      {"set_if_neq differs", [&] { w.get_mut<A>(e).set_if_neq(A{2}); }, 1},
      {"read only", [&] { (void)w.get_mut<A>(e).read(); }, 0},
      {"write through ->", [&] { w.get_mut<A>(e)->v = 2; }, 1},
      {"forced mark", [&] { w.get_mut<A>(e).set_changed(); }, 1},
      {"bypass", [&] { w.get_mut<A>(e).bypass_change_detection().v = 9; }, 0},
  };
  for (const auto& s : steps) {
    w.increment_change_tick();
    s.act();
    EXPECT_EQ(count(changed), s.want_changed) << s.what;
  }
  EXPECT_EQ(count(added), 0u);
}
