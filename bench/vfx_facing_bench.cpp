// The camera-facing cards per frame. Budget: the three facing systems over 1,024 glints and 100
// candidate cards take under 0.3 ms of CPU. The camera moves every frame, so every card is rewritten.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "client/camera/camera.hpp"
#include "client/dev/effects/vfx_candidates/facing.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/facing.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace {

using namespace brindlemar::client;
namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Vec3;

struct Cards {
  ecs::World world;
  ecs::Entity camera;
  std::vector<std::unique_ptr<ecs::System>> systems;
  float angle = 0;

  Cards(int glints, int cards) {
    camera = world.spawn(PlayerCamera{}, scene::GlobalTransform{});
    // Glints stand alone; a quarter of them ride on a moving parent, like the sparks of a bolt.
    std::vector<ecs::Entity> parents;
    for (int i = 0; i < 40; ++i)
      parents.push_back(world.spawn(scene::GlobalTransform::from(
          scene::Transform::from_xyz(static_cast<float>(i % 8), 1.2f, -static_cast<float>(i / 8)))));
    for (int i = 0; i < glints; ++i) {
      const scene::Transform local{Vec3(static_cast<float>(i % 32) * 0.3f, 1, -static_cast<float>(i / 32) * 0.3f),
                                   glm::angleAxis(0.01f * static_cast<float>(i), glm::normalize(Vec3(1, 2, 3))),
                                   Vec3(0.05f + 0.001f * static_cast<float>(i % 7))};
      const ecs::Entity e = world.spawn(vfx::SoftGlowBillboard{1.0f}, local, scene::GlobalTransform::from(local));
      if (i % 4 == 0) world.insert(e, ecs::ChildOf{parents[static_cast<std::size_t>(i) % parents.size()]});
    }
    // Half the cards are Sunfires billboards, half Firestreak cards, each with its projectile.
    for (int i = 0; i < cards; ++i) {
      const scene::Transform local = scene::Transform::from_xyz(static_cast<float>(i % 10), 1.5f,
                                                                -static_cast<float>(i / 10));
      if (i % 2 == 0) {
        world.spawn(vfx::SunfiresBillboard{"FX_Billboard_Sunfires_Disc"}, local, scene::GlobalTransform::from(local));
      } else {
        const ecs::Entity projectile =
            world.spawn(brindlemar::sim::Projectile{}, brindlemar::sim::Velocity{Vec3(0.5f, 0, -12)});
        world.spawn(vfx::FirestreakCard{"FX_Firestreak_Card_01", projectile}, local,
                    scene::GlobalTransform::from(local));
      }
    }
    systems.push_back(ecs::make_system(vfx::face_soft_glows));
    systems.push_back(ecs::make_system(vfx::face_sunfires_billboards));
    systems.push_back(ecs::make_system(vfx::face_firestreak_cards));
  }

  void frame() {
    angle += 0.01f;
    const scene::Transform eye =
        scene::Transform::from_xyz(8 * std::sin(angle), 3, 7 * std::cos(angle)).looking_at(Vec3(0, 0.9f, 0));
    *world.get_mut<scene::GlobalTransform>(camera) = scene::GlobalTransform::from(eye);
    for (auto& system : systems) ecs::run_system_once(world, *system);
  }
};

void BM_FacingSystems(benchmark::State& state) {
  Cards cards(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  cards.frame();
  for (auto _ : state) cards.frame();
  state.counters["glints"] = static_cast<double>(state.range(0));
  state.counters["cards"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_FacingSystems)->Args({1024, 100})->Args({1024, 0})->Args({0, 100})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
