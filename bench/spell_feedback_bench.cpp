// The per-frame cost of the healer's health sight and of the avatars' hit feedback, each system run
// alone in a world set up as in a match.
//   update_sight: a healer with 7 allies in view on a 128 x 128 grid with 10 conjured walls; goal
//   under 0.3 ms a frame.
//   avatar_hit_feedback: 24 avatars of 12 meshes each, at rest, all hit at once, and a third of
//   them ghosted; goal under 0.1 ms a frame.
// Run by hand: build/default/bench/spell_feedback_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "client/hud/healer_sight/sight.hpp"
#include "client/effects/vfx/hit_feedback.hpp"
#include "engine/render/primitives.hpp"

using namespace engine;
using namespace brindlemar;
using namespace brindlemar::client;

namespace {

// 128 x 128 tiles of 2 units at (-128, -128): a solid rim and one pillar tile in twenty elsewhere,
// with the healer's own corner left open.
sim::TileGrid pillared_grid() {
  std::mt19937 rng(7);
  std::vector<std::string> rows(128, std::string(128, '.'));
  for (int r = 0; r < 128; ++r)
    for (int c = 0; c < 128; ++c) {
      const bool rim = r == 0 || c == 0 || r == 127 || c == 127;
      const bool near_healer = std::abs(c - 64) < 3 && std::abs(r - 64) < 3;
      if (rim || (!near_healer && rng() % 20 == 0)) rows[r][c] = '#';
    }
  std::vector<std::string_view> views(rows.begin(), rows.end());
  return sim::TileGrid::from_rows(views, -128.0f, -128.0f);
}

struct SightWorld {
  ecs::World world;
  std::unique_ptr<ecs::System> update = ecs::make_system(healer_sight::update_sight);

  SightWorld() {
    world.insert_resource(Paused{});
    world.insert_resource(sim::MatchState{});
    sim::MapDef map;
    map.grid = pillared_grid();
    map.prepare();
    world.insert_resource(std::move(map));
    world.insert_resource(healer_sight::LayoutEpoch{});
    world.insert_resource(asset::Assets<render::Mesh>{});
    const Vec3 eye(1.0f, 1.6f, 1.0f);
    world.spawn(LocalPlayer{}, sim::Player{}, sim::ClassKind::Healer, sim::Team::Blue, sim::Health{100, 100});

    render::Camera camera;
    render::PerspectiveProjection lens;
    lens.aspect_ratio = 1280.0f / 720.0f;
    camera.computed = render::ComputedCamera{lens.clip_from_view(), UVec2(1280, 720), 1.0f,
                                             render::Viewport{UVec2(0), UVec2(1280, 720)}, true};
    const scene::Transform at = scene::Transform::from_translation(eye).looking_at(eye + Vec3(0, 0, -1));
    world.spawn(camera, PlayerCamera{}, at, scene::GlobalTransform::from(at));

    // Seven allies in a fan ahead, 10 to 34 units away, and as many enemies.
    auto& meshes = world.resource<asset::Assets<render::Mesh>>();
    const auto body = meshes.add(render::cuboid(Vec3(0.3f, 0.9f, 0.3f)));
    for (int i = 0; i < 14; ++i) {
      const float angle = -0.5f + 0.15f * static_cast<float>(i / 2);
      const float distance = 10.0f + 3.5f * static_cast<float>(i / 2);
      const Vec3 where = eye + Vec3(std::sin(angle) * distance, -1.6f, -std::cos(angle) * distance) +
                         Vec3(i % 2 ? 1.5f : 0.0f, 0, 0);
      const scene::Transform t = scene::Transform::from_translation(where);
      const ecs::Entity p =
          world.spawn(sim::Player{}, i % 2 ? sim::Team::Red : sim::Team::Blue, sim::Health{70, 100}, sim::StatusEffects{},
                      t, scene::GlobalTransform::from(t));
      world.spawn(render::Mesh3d{body}, scene::Visibility::Inherited, ecs::ChildOf{p});
    }
    // Ten walls about the arena, two of them across allies' lines.
    sim::WallGeometry walls;
    for (int i = 0; i < 10; ++i) {
      const ecs::Entity wall = world.spawn(sim::ConjuredWall{}, sim::Health{100, 100});
      const Vec3 foot = i < 2 ? Vec3(-3.0f + 6.0f * static_cast<float>(i), 0, -14) : Vec3(-60.0f + 12.0f * static_cast<float>(i), 0, 30);
      walls.shapes.push_back(sim::WallShape{wall, foot, 0.3f * static_cast<float>(i), Vec3(2, 1.5f, 0.2f)});
    }
    world.insert_resource(std::move(walls));
    // The first run spawns the bars.
    ecs::run_system_once(world, *update);
  }
};

void BM_UpdateSightSevenAllies(benchmark::State& state) {
  SightWorld w;
  for (auto _ : state) ecs::run_system_once(w.world, *w.update);
  std::size_t bars = 0;
  for (auto [bar, visibility] : ecs::query<const healer_sight::FriendlyBar&, const scene::Visibility&>(w.world))
    bars += visibility != scene::Visibility::Hidden;
  state.counters["bars_shown"] = static_cast<double>(bars);
}
BENCHMARK(BM_UpdateSightSevenAllies)->Unit(benchmark::kMicrosecond);

struct AvatarWorld {
  ecs::World world;
  std::unique_ptr<ecs::System> update = ecs::make_system(vfx::avatar_hit_feedback);
  std::vector<ecs::Entity> players;

  AvatarWorld() {
    app::Time<> time;
    time.advance_by(app::kFixedStepNs);
    world.insert_resource(time);
    world.insert_resource(asset::Assets<render::StandardMaterial>{});
    auto& store = world.resource<asset::Assets<render::StandardMaterial>>();
    for (int i = 0; i < 24; ++i) {
      const ecs::Entity model = world.spawn(scene::Transform{});
      const auto skin = store.add(render::StandardMaterial{});
      const auto body = store.add(render::StandardMaterial{});
      ecs::Entity parent = model;
      for (int m = 0; m < 12; ++m) {
        const ecs::Entity mesh = world.spawn(render::MeshMaterial3d<render::StandardMaterial>{skin}, ecs::ChildOf{parent});
        if (m % 4 == 3) parent = mesh;
      }
      players.push_back(world.spawn(sim::Health{100, 100},
                                    AvatarVisual{model, body, 100.0f, 0.0f, render::Color::srgb(0.5f, 0.5f, 0.8f), false}));
    }
    ecs::run_system_once(world, *update);
  }
  void set_health(std::size_t i, float h) { world.get_mut<sim::Health>(players[i])->current = h; }
};

void BM_AvatarHitFeedbackAtRest(benchmark::State& state) {
  AvatarWorld w;
  for (auto _ : state) ecs::run_system_once(w.world, *w.update);
}
BENCHMARK(BM_AvatarHitFeedbackAtRest)->Unit(benchmark::kMicrosecond);

void BM_AvatarHitFeedbackAllHit(benchmark::State& state) {
  AvatarWorld w;
  float h = 100.0f;
  for (auto _ : state) {
    h -= 0.01f;
    for (std::size_t i = 0; i < w.players.size(); ++i) w.set_health(i, h);
    ecs::run_system_once(w.world, *w.update);
  }
}
BENCHMARK(BM_AvatarHitFeedbackAllHit)->Unit(benchmark::kMicrosecond);

void BM_AvatarHitFeedbackEightGhosts(benchmark::State& state) {
  AvatarWorld w;
  for (std::size_t i = 0; i < 8; ++i) w.world.insert(w.players[i], sim::Respawning{5.0f});
  ecs::run_system_once(w.world, *w.update);
  for (auto _ : state) ecs::run_system_once(w.world, *w.update);
}
BENCHMARK(BM_AvatarHitFeedbackEightGhosts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
