// Wall queries as movement, bots and casting use them (linear passes over the standing walls), a fixed
// step with standing walls whose geometry refresh finds nothing changed, and fixed steps with many
// projectiles in flight.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/app/app.hpp"
#include "sim/combat_messages.hpp"
#include "sim/player.hpp"
#include "sim/sim_plugin.hpp"
#include "sim/walls.hpp"

using namespace brindlemar::sim;
using engine::Vec3;
using engine::ecs::Entity;

namespace {

// Walls on a ring of radius 12 around the origin, each turned to face it.
std::vector<WallShape> ring(int n) {
  std::vector<WallShape> out;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
    out.push_back(WallShape{Entity(static_cast<std::uint32_t>(i), 0), Vec3(12.0f * std::sin(a), 0.0f, 12.0f * std::cos(a)),
                            a, Vec3(2.0f, 1.5f, 0.25f)});
  }
  return out;
}

void BM_MovementClear(benchmark::State& state) {
  const auto walls = ring(static_cast<int>(state.range(0)));
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    const Vec3 from(std::sin(t) * 20.0f, 1.0f, std::cos(t) * 20.0f);
    benchmark::DoNotOptimize(WallGeometry::movement_clear(walls, from, Vec3(0.0f, 1.0f, 0.0f)));
  }
}
BENCHMARK(BM_MovementClear)->Arg(4)->Arg(16)->Arg(64);

void BM_WallRay(benchmark::State& state) {
  const auto walls = ring(static_cast<int>(state.range(0)));
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    const Vec3 dir(std::sin(t), 0.0f, std::cos(t));
    benchmark::DoNotOptimize(WallGeometry::ray(walls, Vec3(0.0f, 1.0f, 0.0f), dir, 50.0f));
  }
}
BENCHMARK(BM_WallRay)->Arg(4)->Arg(16)->Arg(64);

void BM_WallPlacement(benchmark::State& state) {
  const auto walls = ring(static_cast<int>(state.range(0)));
  const WallSpec spec{4.0f, 3.0f, 0.5f, 5.0f, 100.0f, 20.0f};
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    benchmark::DoNotOptimize(walls::placement(nullptr, walls, Vec3(0.0f, 1.0f, 0.0f), Vec3(std::sin(t), 0.0f, std::cos(t)), spec));
  }
}
BENCHMARK(BM_WallPlacement)->Arg(4)->Arg(64);

// 24 players among standing walls; each step refreshes the geometry twice and keeps it.
void BM_FixedStepWithWalls(benchmark::State& state) {
  engine::app::App app;
  app.add_plugins(SimPlugin{});
  app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  app.update();
  auto& world = app.world();
  for (int i = 0; i < 24; ++i)
    world.spawn(player_bundle({kTeams[i % 3], kClassKinds[i % 4], 5, Vec3(static_cast<float>(i), 1.0f, 0.0f)}));
  for (const WallShape& w : ring(static_cast<int>(state.range(0)))) {
    engine::scene::Transform at = engine::scene::Transform::from_translation(w.position);
    at.rotation = glm::angleAxis(w.yaw, Vec3(0.0f, 1.0f, 0.0f));
    world.spawn(ConjuredWall{0, 0, 1, 4.0f, 3.0f, 0.5f, true}, at, Health{1e9f, 1e9f}, Lifetime{1e9f}, Team::Red);
  }
  for (auto _ : state) app.update();
}
BENCHMARK(BM_FixedStepWithWalls)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

// 24 players and N projectiles that bounce for ever between the flat arena's walls above the players'
// heads, so every step sweeps all of them against terrain, walls and actors and none ends. With the
// second argument, half of them glide along the floor in ground mode instead, through the players.
void BM_FixedStepWithProjectiles(benchmark::State& state) {
  engine::app::App app;
  app.add_plugins(SimPlugin{});
  app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
  app.update();
  auto& world = app.world();
  for (int i = 0; i < 24; ++i)
    world.spawn(player_bundle({kTeams[i % 3], kClassKinds[i % 4], 5,
                               Vec3(static_cast<float>(i % 6) * 8.0f - 20.0f, 1.0f,
                                    static_cast<float>(i / 6) * 8.0f - 12.0f)}));
  const int n = static_cast<int>(state.range(0));
  const bool gliders = state.range(1) != 0;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
    const Vec3 dir(std::sin(a), 0.0f, std::cos(a));
    const Vec3 at(static_cast<float>(i % 40) - 20.0f, 4.0f, static_cast<float>(i / 40 % 40) - 20.0f);
    const Entity p = world.spawn(Projectile{std::nullopt, 10.0f, 30.0f, 1, 0}, Velocity{dir * 30.0f},
                                 engine::scene::Transform::from_translation(at), Lifetime{1e9f},
                                 ProjectileBounce{1.0f, 255});
    if (gliders && i % 2 == 1) {
      world.get_mut<engine::scene::Transform>(p)->translation.y = 0.001f;
      world.insert(p, ProjectileGroundStep{0.5f, true});
      world.insert(p, Piercing{{}, 255});  // passes the players rather than ending at them
    }
  }
  for (auto _ : state) app.update();
  state.counters["projectiles"] = static_cast<double>(world.count<Projectile>());
}
BENCHMARK(BM_FixedStepWithProjectiles)
    ->Args({0, 0})
    ->Args({64, 0})
    ->Args({512, 0})
    ->Args({512, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
