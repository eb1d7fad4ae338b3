// Storage and query costs of the ECS at sizes well beyond a match.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct Position {
  float x = 0, y = 0, z = 0;
};
struct Velocity {
  float x = 1, y = 0, z = 0;
};
struct Health {
  float v = 100;
};

void fill(World& w, int n) {
  for (int i = 0; i < n; ++i) w.spawn(Position{}, Velocity{});
}

void BM_IterateTwoComponents(benchmark::State& state) {
  World w;
  fill(w, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (auto [p, v] : query<Position&, const Velocity&>(w)) {
      auto& pos = p.bypass_change_detection();
      pos.x += v.x * 0.016f;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IterateTwoComponents)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The floor for the walk above: the same work over two plain arrays.
void BM_PlainLoopTwoArrays(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Position> positions(n);
  std::vector<Velocity> velocities(n);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) positions[i].x += velocities[i].x * 0.016f;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainLoopTwoArrays)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// What any walk over two storages holding the same rows can reach: both dense arrays read at one slot,
// with no iterator in between. The gap to the query above is the iterator's own cost per entity.
void BM_AlignedSlotsNoIterator(benchmark::State& state) {
  World w;
  fill(w, static_cast<int>(state.range(0)));
  auto& positions = w.storage<Position>();
  const auto& velocities = w.storage<Velocity>();
  for (auto _ : state) {
    const auto n = static_cast<std::uint32_t>(positions.size());
    for (std::uint32_t i = 0; i < n; ++i) positions.at_slot(i).x += velocities.at_slot(i).x * 0.016f;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AlignedSlotsNoIterator)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Two components on different entity sets: the walk looks the second up for each row of the first.
void BM_IterateTwoComponentsPartlyShared(benchmark::State& state) {
  World w;
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    const Entity e = w.spawn(Position{});
    if (i % 8 != 0) w.insert(e, Velocity{});
  }
  for (auto _ : state) {
    for (auto [p, v] : query<Position&, const Velocity&>(w)) p.bypass_change_detection().x += v.x * 0.016f;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IterateTwoComponentsPartlyShared)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_IterateTwoComponentsMarking(benchmark::State& state) {
  World w;
  fill(w, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (auto [p, v] : query<Position&, const Velocity&>(w)) p->x += v.x * 0.016f;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IterateTwoComponentsMarking)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The same four items as a tuple and as a named row: the row must cost nothing more.
struct Mover {
  using Fields = engine::ecs::Fields<Entity, Position&, const Velocity&, const Health*>;
  Entity entity;
  Mut<Position> position;
  const Velocity& velocity;
  const Health* health;
};

void fill_some_hurt(World& w, int n) {
  for (int i = 0; i < n; ++i) {
    const Entity e = w.spawn(Position{}, Velocity{});
    if (i % 4 == 0) w.insert(e, Health{});
  }
}

void BM_IterateTuple(benchmark::State& state) {
  World w;
  fill_some_hurt(w, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (auto [e, p, v, h] : query<Entity, Position&, const Velocity&, const Health*>(w)) {
      auto& pos = p.bypass_change_detection();
      pos.x += v.x * 0.016f;
      if (h) pos.y += h->v;
      benchmark::DoNotOptimize(e);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IterateTuple)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_IterateRow(benchmark::State& state) {
  World w;
  fill_some_hurt(w, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (auto m : query<Mover>(w)) {
      auto& pos = m.position.bypass_change_detection();
      pos.x += m.velocity.x * 0.016f;
      if (m.health) pos.y += m.health->v;
      benchmark::DoNotOptimize(m.entity);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IterateRow)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Scrambled storage order: iteration goes through the row bitset.
void BM_IterateUnordered(benchmark::State& state) {
  World w;
  const int n = static_cast<int>(state.range(0));
  std::vector<Entity> es;
  for (int i = 0; i < n; ++i) es.push_back(w.spawn_empty());
  for (int i = n - 1; i >= 0; --i) w.insert(es[i], Position{});
  for (int i = 0; i < n; ++i) w.insert(es[i], Velocity{});
  for (auto _ : state) {
    for (auto [p, v] : query<Position&, const Velocity&>(w)) p.bypass_change_detection().x += v.x;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IterateUnordered)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// 1% of a large world despawned and respawned each round.
void BM_SpawnDespawnChurn(benchmark::State& state) {
  World w;
  const int n = static_cast<int>(state.range(0));
  std::vector<Entity> es;
  for (int i = 0; i < n; ++i) es.push_back(w.spawn(Position{}, Velocity{}, Health{}));
  std::size_t cursor = 0;
  const std::size_t churn = static_cast<std::size_t>(n / 100);
  for (auto _ : state) {
    for (std::size_t k = 0; k < churn; ++k) {
      const std::size_t i = (cursor + k * 97) % es.size();
      w.despawn(es[i]);
      es[i] = w.spawn(Position{}, Velocity{}, Health{});
    }
    cursor += churn;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(churn));
}
BENCHMARK(BM_SpawnDespawnChurn)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// Deferred spawning through commands, as systems do it.
void BM_CommandSpawn(benchmark::State& state) {
  for (auto _ : state) {
    World w;
    CommandQueue q;
    Commands cmd(w, q);
    for (int i = 0; i < state.range(0); ++i) cmd.spawn(Position{}, Velocity{});
    w.flush_reserved();
    q.apply(w);
    benchmark::DoNotOptimize(w.entity_count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CommandSpawn)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// A Changed filter over a large set where 1% changed since the reader last looked.
void BM_ChangedFilter(benchmark::State& state) {
  World w;
  const int n = static_cast<int>(state.range(0));
  std::vector<Entity> es;
  for (int i = 0; i < n; ++i) es.push_back(w.spawn(Health{}));
  QueryState<Entity, Changed<Health>> changed;
  changed.get(w).count();
  std::size_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.increment_change_tick();
    for (int i = 0; i < n; i += 100) w.get_mut<Health>(es[static_cast<std::size_t>(i)])->v -= 1;
    state.ResumeTiming();
    hits += changed.get(w).count();
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ChangedFilter)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The floor for the pass above: reading the changed rows from a ready list.
void BM_ChangedListFloor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Health> health(n);
  std::vector<std::uint32_t> changed;
  for (std::size_t i = 0; i < n; i += 100) changed.push_back(static_cast<std::uint32_t>(i));
  for (auto _ : state) {
    float sum = 0;
    for (std::uint32_t i : changed) sum += health[i].v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChangedListFloor)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
