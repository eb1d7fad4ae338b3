#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct Pos {
  int v = 0;
  bool operator==(const Pos&) const = default;
};
struct Vel {
  int v = 0;
};
struct Hp {
  int v = 0;
};
struct Tag {};
struct Frozen {};

struct Mover {
  using Fields = engine::ecs::Fields<Entity, Pos&, const Vel&, const Hp*, Hp*, Has<Tag>, Ref<Vel>>;
  Entity entity;
  Mut<Pos> pos;
  const Vel& vel;
  const Hp* hp_read;
  Mut<Hp> hp;
  bool tagged;
  Ref<Vel> vel_ref;
};

// Malformed rows, for the compile-time check.
struct TooFew {
  using Fields = engine::ecs::Fields<Entity, const Pos&>;
  Entity entity;
};
struct TooMany {
  using Fields = engine::ecs::Fields<Entity, const Pos&>;
  Entity entity;
  const Pos& pos;
  Mut<Vel> forgotten;
};
struct WrongType {
  using Fields = engine::ecs::Fields<Entity, Pos&>;
  Entity entity;
  Pos* pos;
};
struct FilterInFields {
  using Fields = engine::ecs::Fields<Entity, With<Tag>>;
  Entity entity;
};
struct Fits {
  using Fields = engine::ecs::Fields<Entity, Pos&, const Vel*, Has<Tag>>;
  Entity entity;
  Mut<Pos> pos;
  const Vel* vel;
  bool tag;
};

template <typename R>
constexpr bool fits = detail::RowCheck<R, typename R::Fields>::kFits;
static_assert(fits<Mover> && fits<Fits>);
static_assert(!fits<TooFew> && !fits<TooMany> && !fits<WrongType> && !fits<FilterInFields>);

// Three movers (one tagged, one with health, one frozen) and an entity without velocity.
struct World4 {
  World w;
  Entity plain = w.spawn(Pos{1}, Vel{10});
  Entity tagged = w.spawn(Pos{2}, Vel{20}, Tag{});
  Entity no_vel = w.spawn(Pos{3}, Hp{30});
  Entity healthy = w.spawn(Pos{4}, Vel{40}, Hp{50}, Frozen{});
};

std::vector<Entity> entities_of(auto q) {
  std::vector<Entity> out;
  for (auto row : q) out.push_back(row.entity);
  return out;
}
}  // namespace

TEST(QueryRow, FieldsHoldTheItemsInOrder) {
  World4 f;
  struct Seen {
    Entity entity;
    int pos, vel;
    std::optional<int> hp_read, hp;
    bool tagged;
    int vel_ref;
  };
  std::vector<Seen> seen;
  for (auto m : query<Mover>(f.w)) {
    seen.push_back(Seen{m.entity, m.pos.read().v, m.vel.v, m.hp_read ? std::optional(m.hp_read->v) : std::nullopt,
                        m.hp ? std::optional(m.hp.read().v) : std::nullopt, m.tagged, m.vel_ref->v});
  }
  const Seen want[] = {
      {f.plain, 1, 10, std::nullopt, std::nullopt, false, 10},
      {f.tagged, 2, 20, std::nullopt, std::nullopt, true, 20},
      {f.healthy, 4, 40, 50, 50, false, 40},
  };
  ASSERT_EQ(seen.size(), std::size(want));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const Seen& got = seen[i];
    const Seen& w = want[i];
    EXPECT_EQ(got.entity, w.entity) << i;
    EXPECT_EQ(got.pos, w.pos) << i;
    EXPECT_EQ(got.vel, w.vel) << i;
    EXPECT_EQ(got.hp_read, w.hp_read) << i;
    EXPECT_EQ(got.hp, w.hp) << i;
    EXPECT_EQ(got.tagged, w.tagged) << i;
    EXPECT_EQ(got.vel_ref, w.vel_ref) << i;
  }
}

TEST(QueryRow, FiltersBesideTheRow) {
  World4 f;
  struct Case {
    const char* name;
    std::vector<Entity> got;
    std::vector<Entity> want;
  };
  const Case cases[] = {
      {"no filter", entities_of(query<Mover>(f.w)), {f.plain, f.tagged, f.healthy}},
      {"with", entities_of(query<Mover, With<Tag>>(f.w)), {f.tagged}},
      {"without", entities_of(query<Mover, Without<Frozen>>(f.w)), {f.plain, f.tagged}},
      {"or", entities_of(query<Mover, Or<With<Tag>, With<Frozen>>>(f.w)), {f.tagged, f.healthy}},
      {"two filters", entities_of(query<Mover, With<Hp>, Without<Tag>>(f.w)), {f.healthy}},
      {"filters first", entities_of(query<Without<Tag>, Mover>(f.w)), {f.plain, f.healthy}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(QueryRow, GetSingleCountAndForEach) {
  World4 f;
  auto q = query<Mover, Without<Frozen>>(f.w);

  struct GetCase {
    const char* name;
    Entity e;
    bool found;
  };
  const Entity gone = f.w.spawn(Pos{9}, Vel{9});
  f.w.despawn(gone);
  const GetCase gets[] = {
      {"match", f.tagged, true},
      {"filtered out", f.healthy, false},
      {"missing a required item", f.no_vel, false},
      {"despawned", gone, false},
  };
  for (const auto& c : gets) {
    const auto row = q.get(c.e);
    EXPECT_EQ(row.has_value(), c.found) << c.name;
    if (row) {
      EXPECT_EQ(row->entity, c.e) << c.name;
    }
  }

  EXPECT_EQ(q.count(), 2u);
  EXPECT_FALSE(q.is_empty());
  EXPECT_FALSE(q.single());  // two matches
  auto none = query<Mover, With<Tag>, With<Frozen>>(f.w);
  EXPECT_TRUE(none.is_empty());
  EXPECT_FALSE(none.single());
  const auto one = query<Mover, With<Tag>>(f.w).single();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->entity, f.tagged);
  EXPECT_EQ(one->vel.v, 20);

  std::vector<Entity> visited;
  q.for_each([&](Mover& m) {
    visited.push_back(m.entity);
    m.pos->v += 100;
  });
  EXPECT_EQ(visited, (std::vector<Entity>{f.plain, f.tagged}));
  EXPECT_EQ(f.w.get<Pos>(f.plain)->v, 101);
  EXPECT_EQ(f.w.get<Pos>(f.healthy)->v, 4);
}

// Writes through a row's Mut members mark changes; reading them, or iterating at all, marks nothing.
TEST(QueryRow, ChangeMarksFollowTheAccess) {
  World4 f;
  QueryState<Entity, Changed<Pos>> pos_changed;
  QueryState<Entity, Changed<Hp>> hp_changed;
  (void)pos_changed.get(f.w).count();
  (void)hp_changed.get(f.w).count();

  struct Step {
    const char* what;
    void (*act)(Mover&);
    std::size_t want_pos, want_hp;
  };
  const Step steps[] = {
      {"read only", [](Mover& m) { (void)m.pos.read(); (void)(m.hp ? m.hp.read().v : 0); }, 0, 0},
      {"write pos", [](Mover& m) { m.pos->v += 1; }, 3, 0},
      {"write optional hp", [](Mover& m) { if (m.hp) m.hp->v -= 1; }, 0, 1},
      {"equal set_if_neq", [](Mover& m) { m.pos.set_if_neq(Pos{m.pos.read().v}); }, 0, 0},
  };
  for (const auto& s : steps) {
    f.w.increment_change_tick();
    for (auto m : query<Mover>(f.w)) s.act(m);
    EXPECT_EQ(pos_changed.get(f.w).count(), s.want_pos) << s.what;
    EXPECT_EQ(hp_changed.get(f.w).count(), s.want_hp) << s.what;
  }
}

namespace ecs_query_row_test {
struct Seen {
  std::vector<Entity> changed;
  std::vector<Entity> ref_changed;
};
struct Watcher {
  using Fields = engine::ecs::Fields<Entity, Ref<Vel>>;
  Entity entity;
  Ref<Vel> vel;
};
void watch(Query<Watcher, Changed<Pos>> moved, Query<Watcher> all, ResMut<Seen> seen) {
  for (auto w : moved) seen->changed.push_back(w.entity);
  for (auto w : all)
    if (w.vel.is_changed()) seen->ref_changed.push_back(w.entity);
}
}  // namespace ecs_query_row_test

// A row query as a system parameter sees changes since that system last ran.
TEST(QueryRow, SystemParameterKeepsItsLastRun) {
  using ecs_query_row_test::Seen;
  World4 f;
  f.w.insert_resource(Seen{});
  auto sys = make_system(ecs_query_row_test::watch);
  const std::vector<Entity> with_vel{f.plain, f.tagged, f.healthy};

  run_system_once(f.w, *sys);  // first run: every insertion counts
  EXPECT_EQ(f.w.resource<Seen>().changed, with_vel);
  EXPECT_EQ(f.w.resource<Seen>().ref_changed, with_vel);

  f.w.resource<Seen>() = Seen{};
  f.w.increment_change_tick();
  f.w.get_mut<Pos>(f.tagged)->v = 7;
  f.w.get_mut<Vel>(f.healthy)->v = 7;
  run_system_once(f.w, *sys);
  EXPECT_EQ(f.w.resource<Seen>().changed, (std::vector<Entity>{f.tagged}));
  EXPECT_EQ(f.w.resource<Seen>().ref_changed, (std::vector<Entity>{f.healthy}));
}

// Systems draw random numbers and spend budgets in query order without sorting, so every shape of
// query must walk ascending entities whatever order the storages were filled, emptied and reused in.
TEST(QueryRow, AscendingEntityOrderWhateverTheStorageHistory) {
  struct AnyHp {
    using Fields = engine::ecs::Fields<Entity, const Hp*>;
    Entity entity;
    const Hp* hp;
  };
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 12; ++i) es.push_back(w.spawn_empty());
  for (int i = 11; i >= 0; --i) w.insert(es[i], Pos{i});
  for (int i : {5, 1, 9, 3, 7, 11, 0}) w.insert(es[i], Vel{i});
  for (int i : {8, 2, 10}) w.insert(es[i], Tag{});
  w.insert(es[4], Hp{4});
  w.remove<Pos>(es[6]);
  w.remove<Vel>(es[9]);
  w.despawn(es[3]);
  const Entity reused = w.spawn(Pos{3}, Vel{3});  // the freed row again, a newer generation
  w.insert(es[6], Pos{6});

  std::vector<Entity> live;
  for (const Entity e : es)
    if (w.exists(e)) live.push_back(e);
  live.push_back(reused);
  std::sort(live.begin(), live.end());
  auto has = [&](auto* component) { return component != nullptr; };
  auto want = [&](auto keep) {
    std::vector<Entity> out;
    for (const Entity e : live)
      if (keep(e)) out.push_back(e);
    return out;
  };
  auto moving = [&](Entity e) { return has(w.get<Pos>(e)) && has(w.get<Vel>(e)); };

  struct Case {
    const char* name;
    std::vector<Entity> got;
    std::vector<Entity> want;
  };
  std::vector<Entity> tuple;
  for (auto [e, pos] : query<Entity, const Pos&, Without<Vel>>(w)) tuple.push_back(e);
  const Case cases[] = {
      {"row", entities_of(query<Mover>(w)), want(moving)},
      {"row with", entities_of(query<Mover, With<Hp>>(w)),
       want([&](Entity e) { return moving(e) && has(w.get<Hp>(e)); })},
      {"row without", entities_of(query<Mover, Without<Tag>>(w)),
       want([&](Entity e) { return moving(e) && !has(w.get<Tag>(e)); })},
      {"row of optionals only", entities_of(query<AnyHp>(w)), live},
      {"tuple", tuple, want([&](Entity e) { return has(w.get<Pos>(e)) && !has(w.get<Vel>(e)); })},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_GE(cases[0].got.size(), 5u);  // the walk covers a scrambled storage, not a trivial one
}
