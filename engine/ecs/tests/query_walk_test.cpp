// How queries walk a large world: the aligned walk, the changed-row list and their fall-backs must all
// give what a plain scan of every row would.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct Hp {
  int v = 0;
  bool operator==(const Hp&) const = default;
};
struct Pos {
  int v = 0;
};

// What a Changed reader that last ran at `last_run` must see, by looking at every row's ticks.
std::vector<Entity> changed_by_scan(World& w, Tick last_run) {
  std::vector<Entity> out;
  for (std::uint32_t i = 0; i < w.entity_rows(); ++i) {
    const auto e = w.entity_at(i);
    if (!e) continue;
    const auto* t = w.component_ticks<Hp>(*e);
    if (t && t->is_changed(last_run)) out.push_back(*e);
  }
  return out;
}
}  // namespace

TEST(Query, ChangedReadersOverALargeStorageSeeExactlyTheChangedRows) {
  constexpr int kRows = 4000;
  struct Case {
    const char* name;
    int rounds;  // writes between reads, to push the log through compaction
    std::function<void(World&, std::vector<Entity>&, int round)> write;
  };
  const std::vector<Case> cases = {
      {"a few rows through get_mut", 1,
       [](World& w, std::vector<Entity>& es, int) {
         for (int i = 0; i < kRows; i += 97) w.get_mut<Hp>(es[i])->v += 1;
       }},
      {"most rows: the reader scans", 1,
       [](World& w, std::vector<Entity>& es, int) {
         for (int i = 0; i < kRows; i += 2) w.get_mut<Hp>(es[i])->v += 1;
       }},
      {"an equal value does not count", 1,
       [](World& w, std::vector<Entity>& es, int) {
         for (int i = 0; i < kRows; i += 50) w.get_mut<Hp>(es[i]).set_if_neq(Hp{i % 100 == 0 ? 0 : 7});
       }},
      {"replaced by insert, written through a query", 1,
       [](World& w, std::vector<Entity>& es, int) {
         for (int i = 5; i < kRows; i += 301) w.insert(es[i], Hp{9});
         for (auto [e, hp] : query<Entity, Hp&>(w))
           if (e.index % 499 == 0) hp->v = 1;
       }},
      {"despawned, respawned on reused rows, component removed and added", 1,
       [](World& w, std::vector<Entity>& es, int) {
         for (int i = 0; i < kRows; i += 211) {
           w.despawn(es[i]);
           es[i] = w.spawn(Hp{1});
         }
         for (int i = 3; i < kRows; i += 401) w.remove<Hp>(es[i]);
         for (int i = 3; i < kRows; i += 802) w.insert(es[i], Hp{2});
       }},
      {"many rounds, reader behind: the log compacts", 100,
       [](World& w, std::vector<Entity>& es, int round) {
         for (int i = round % 5; i < kRows; i += 40) w.get_mut<Hp>(es[i])->v += 1;
         for (int i = round; i < kRows; i += 1777) {
           w.despawn(es[i]);
           es[i] = w.spawn(Hp{round});
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    std::vector<Entity> es;
    for (int i = 0; i < kRows; ++i) es.push_back(w.spawn(Hp{}, Pos{}));
    QueryState<Entity, const Hp&, Changed<Hp>> reader;
    EXPECT_EQ(reader.get(w).count(), static_cast<std::size_t>(kRows));  // first run: all are new
    const Tick read_at = w.change_tick();
    for (int round = 0; round < c.rounds; ++round) {
      w.increment_change_tick();
      c.write(w, es, round);
    }
    const auto want = changed_by_scan(w, read_at);
    ASSERT_FALSE(want.empty());
    std::vector<Entity> got;
    for (auto [e, hp] : reader.get(w)) got.push_back(e);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(reader.get(w).is_empty());  // nothing changed since
  }
}

TEST(Query, AWalkThatChangesTheWorldGoesOnInEntityOrder) {
  World w;
  std::vector<Entity> es;
  for (int i = 0; i < 20; ++i) es.push_back(w.spawn(Hp{i}, Pos{i}));
  // Storages hold the same rows in the same order: the walk reads both at one slot.
  std::vector<int> seen;
  for (auto [e, hp, pos] : query<Entity, const Hp&, const Pos&>(w)) {
    seen.push_back(hp.v);
    EXPECT_EQ(hp.v, pos.v);
    if (hp.v == 4) w.despawn(es[5]);             // a later row leaves
    if (hp.v == 6) w.remove<Pos>(es[10]);        // the last row moves into the hole
    if (hp.v == 8) w.spawn(Hp{100}, Pos{100});   // a new row at the end (reuses row 5)
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
}
