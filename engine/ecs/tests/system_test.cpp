#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

// External linkage (no anonymous types), so the system has a readable name.
namespace ecs_system_test {
struct Score {
  int v = 0;
};
void count_calls(Local<int> calls, ResMut<Score> score) {
  ++*calls;
  score->v = *calls;
}
}  // namespace ecs_system_test
using ecs_system_test::count_calls;
using ecs_system_test::Score;

namespace {
struct Missing {};
struct Hit {
  int dmg;
};
struct Cast {
  int id;
};


struct CastMessages {
  using Fields = engine::ecs::Fields<MessageWriter<Hit>, MessageWriter<Cast>>;
  MessageWriter<Hit> hit;
  MessageWriter<Cast> cast;
};
}  // namespace

TEST(System, EachInstanceKeepsItsOwnLocal) {
  World w;
  w.insert_resource(Score{});
  auto a = make_system(count_calls);
  auto b = make_system(count_calls);
  EXPECT_EQ(a->key, b->key);  // same function: same identity for ordering
  run_system_once(w, *a);
  run_system_once(w, *a);
  run_system_once(w, *b);
  EXPECT_EQ(w.resource<Score>().v, 1);
  run_system_once(w, *a);
  EXPECT_EQ(w.resource<Score>().v, 3);
  EXPECT_NE(a->name().find("count_calls"), std::string::npos);
}

TEST(System, MissingResourceSkipsAndReportsOnce) {
  World w;
  std::vector<std::string> reports;
  set_param_error_handler([&](std::string_view sys, std::string_view why) {
    reports.push_back(std::string(sys) + ": " + std::string(why));
  });
  int ran = 0;
  auto sys = make_system([&ran](Res<Missing>) { ++ran; });
  EXPECT_FALSE(run_system_once(w, *sys));
  EXPECT_FALSE(run_system_once(w, *sys));
  EXPECT_EQ(ran, 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("does not exist"), std::string::npos);
  w.insert_resource(Missing{});
  EXPECT_TRUE(run_system_once(w, *sys));
  set_param_error_handler(nullptr);
}

TEST(System, OptionalParamsAndGroups) {
  World w;
  w.register_message<Hit>();
  w.register_message<Cast>();
  bool had = true;
  auto opt = make_system([&had](std::optional<Res<Missing>> m) { had = m.has_value(); });
  EXPECT_TRUE(run_system_once(w, *opt));
  EXPECT_FALSE(had);

  auto group = make_system([](CastMessages out) {
    out.hit.write(Hit{3});
    out.cast.write(Cast{9});
  });
  run_system_once(w, *group);
  EXPECT_EQ(w.messages<Hit>()->len(), 1u);
  EXPECT_EQ(w.messages<Cast>()->len(), 1u);
}

TEST(SystemDeathTest, ConflictingAccessIsRejectedAtInitialisation) {
  World w;
  w.register_message<Hit>();
  w.register_message<Cast>();
  auto sys = make_system([](CastMessages, MessageReader<Hit>) {});
  EXPECT_DEATH(sys->initialize(w), "conflicting access");
}

TEST(System, AddedFiresOncePerSystemAndCommandsLandAfterTheSystem) {
  World w;
  w.insert_resource(Score{});
  std::vector<int> seen_a, seen_b;
  auto spawner = make_system([](Commands cmd, Query<Entity, With<Score>>) { cmd.spawn(Score{1}); });
  auto watcher_a = make_system([&](Query<const Score&, Added<Score>> q) { seen_a.push_back(int(q.count())); });
  auto watcher_b = make_system([&](Query<const Score&, Added<Score>> q) { seen_b.push_back(int(q.count())); });
  run_system_once(w, *spawner);
  run_system_once(w, *watcher_a);
  run_system_once(w, *watcher_a);
  run_system_once(w, *watcher_b);
  EXPECT_EQ(seen_a, (std::vector<int>{1, 0}));
  EXPECT_EQ(seen_b, (std::vector<int>{1}));
}

// A system never reads its own writes as added or changed on its next run, whether they land at
// once (a Mut write) or at its flush (Commands); any other system sees each of them once.
TEST(System, OwnWritesAreNeverSeenByTheWriterButOnceByEveryOtherSystem) {
  struct Hp {
    int v = 0;
  };
  struct Case {
    const char* what;
    bool hp_before;  // the target entity has Hp before either system runs
    // What the writer does on its first run (Commands) or on each run (Mut).
    std::function<void(Commands&, Query<Entity, Hp&>&, Entity target)> write;
    bool added;  // the two systems count Added<Hp>, else Changed<Hp>
    std::vector<int> writer_sees, other_sees;
  };
  int runs = 0;
  const Case cases[] = {
      {"spawned through Commands, Added", false,
       [&](Commands& cmd, auto&, Entity) {
         if (runs == 0) cmd.spawn(Hp{1});
       },
       true, {0, 0}, {1, 0}},
      {"inserted through Commands on a live entity, Added", false,
       [&](Commands& cmd, auto&, Entity target) {
         if (runs == 0) cmd.entity(target).insert(Hp{1});
       },
       true, {0, 0}, {1, 0}},
      {"spawned through Commands, Changed", false,
       [&](Commands& cmd, auto&, Entity) {
         if (runs == 0) cmd.spawn(Hp{1});
       },
       false, {0, 0}, {1, 0}},
      // The writer's first run sees the insert made before it; its own writes never.
      {"written through Mut on every run, Changed", true,
       [&](Commands&, Query<Entity, Hp&>& hp, Entity) {
         for (auto [e, h] : hp) h->v += 1;
       },
       false, {1, 0}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    const Entity target = c.hp_before ? w.spawn(Hp{0}) : w.spawn();
    runs = 0;
    std::vector<int> writer_seen, other_seen;
    // The filter and the row's own ticks must agree: a Changed filter may list rows from the
    // storage's change log, a row read through Ref never does.
    auto count = [&](std::vector<int>& into) {
      return [&, added = c.added](Query<Entity, Added<Hp>> a, Query<Entity, Changed<Hp>> ch, Query<Ref<Hp>> all) {
        int by_ticks = 0;
        for (Ref<Hp> h : all) by_ticks += added ? h.is_added() : h.is_changed();
        const int by_filter = int(added ? a.count() : ch.count());
        EXPECT_EQ(by_filter, by_ticks);
        into.push_back(by_filter);
      };
    };
    auto seen_by_writer = count(writer_seen);
    auto writer = make_system([&](Query<Entity, Added<Hp>> a, Query<Entity, Changed<Hp>> ch, Query<Ref<Hp>> all,
                                  Commands cmd, Query<Entity, Hp&> hp) {
      seen_by_writer(a, ch, all);
      c.write(cmd, hp, target);
      ++runs;
    });
    auto other = make_system(count(other_seen));
    for (int i = 0; i < 2; ++i) {
      run_system_once(w, *writer);
      run_system_once(w, *other);
    }
    EXPECT_EQ(writer_seen, c.writer_sees);
    EXPECT_EQ(other_seen, c.other_sees);
  }
}

// A resource the system itself writes reads as unchanged on its next run; a reader sees the write.
TEST(System, OwnResourceWritesAreNotChangesToTheWriter) {
  struct Level {
    int v = 1;
  };
  World w;
  w.insert_resource(Level{});
  std::vector<bool> writer_seen, reader_seen;
  auto writer = make_system([&](ResMut<Level> l) {
    writer_seen.push_back(l.is_changed());
    l->v += 1;
  });
  auto reader = make_system([&](Res<Level> l) { reader_seen.push_back(l.is_changed()); });
  for (int i = 0; i < 3; ++i) {
    run_system_once(w, *writer);
    run_system_once(w, *reader);
  }
  // The first run sees the insert; after that, only its own writes came in between.
  EXPECT_EQ(writer_seen, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(reader_seen, (std::vector<bool>{true, true, true}));
}

TEST(System, ResourceChangeIsPerSystemAndFirstInsertCounts) {
  struct Level {
    int v = 1;
    bool operator==(const Level&) const = default;
  };
  World w;
  w.insert_resource(Level{});
  std::vector<bool> changed;
  int next = 1;
  auto reader = make_system([&](Res<Level> s) { changed.push_back(s.is_changed()); });
  auto writer = make_system([&](ResMut<Level> s) { s.set_if_neq(Level{next}); });
  run_system_once(w, *reader);  // never ran: the insert counts
  run_system_once(w, *reader);
  run_system_once(w, *writer);  // equal: no mark
  run_system_once(w, *reader);
  next = 2;
  run_system_once(w, *writer);
  run_system_once(w, *reader);
  EXPECT_EQ(changed, (std::vector<bool>{true, false, false, true}));
}
