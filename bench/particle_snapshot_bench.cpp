// The particle review snapshot of one flying bolt: a particles system of 64 slots, all alive, drawn by
// one batch mesh of 256 vertices with a textured material, following its projectile. The snapshot
// describes every slot; the batch mesh is hashed once per snapshot. Goal under 1 ms.
// Run by hand: build/default/bench/particle_snapshot_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "client/dev/effects/nif_particle_diagnostics.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

using namespace engine;
using namespace brindlemar::client::nif_effect;

namespace {

// Sets the batch mesh's quads, the system's capacity and the number of particles together, so the
// three agree.
constexpr std::size_t kSlots = 64;

// A bare world with no app, plugins or schedule. Nothing steps the particles or moves the bolt, so
// each snapshot describes the same state.
struct BoltWorld {
  ecs::World w;
  BoltWorld() {
    auto& meshes = w.insert_resource(asset::Assets<render::Mesh>{});
    auto& materials = w.insert_resource(asset::Assets<render::StandardMaterial>{});
    auto& images = w.insert_resource(asset::Assets<render::Image>{});
    render::Image image;
    image.width = image.height = 1;
    image.data.assign(4, 255);
    render::StandardMaterial material;
    material.base_color_texture = images.add(std::move(image));
    const MaterialHandle batch_material = materials.add(std::move(material));
    render::Mesh mesh;
    // Four corners per slot make 64 × 4 = 256 vertices. Quad q is centred at z = 0.05 q, where
    // particle q is placed further down: quad 10 and particle 10 are both at z = 0.5.
    for (std::size_t q = 0; q < kSlots; ++q)
      for (Vec3 corner : {Vec3(1, 1, 0), Vec3(-1, 1, 0), Vec3(-1, -1, 0), Vec3(1, -1, 0)})
        mesh.positions.push_back(corner * 0.1f + Vec3(0, 0, static_cast<float>(q) * 0.05f));

    auto def = std::make_shared<EffectDef>();
    format::SystemDef system;
    system.draws = format::Draws::Particles;
    system.max_particles = kSlots;
    system.params.grow = 0.05f;
    system.params.fade = 0.1f;
    system.params.life = 0.4f;
    def->systems.push_back(system);
    // One look for the one system, at the same index; the instance's single system state, pushed
    // at the end, lines up with them too.
    def->looks.push_back(SystemLook{SystemLook::Particles{}});

    const ecs::Entity bolt = w.spawn(brindlemar::sim::Projectile{}, brindlemar::sim::Velocity{Vec3(0, 0, 20)},
                                     scene::Transform::from_xyz(0, 1, 0));
    NifEffectInstance instance;
    instance.effect = def;
    // The instance follows the bolt entity, so the bolt has to be spawned first.
    instance.anchor = EffectAnchor{EffectAnchor::Follow{bolt}};
    instance.time = 1.0f;
    SystemState state;
    state.material = batch_material;
    // The entity draws with the same material handle that the state records. Its GlobalTransform
    // is given by hand because no transform plugin runs here to supply one.
    state.draw_entities.push_back(w.spawn(NifQuad{}, render::Mesh3d{meshes.add(std::move(mesh))},
                                          render::MeshMaterial3d<>{batch_material}, scene::Transform{},
                                          scene::GlobalTransform{}, scene::Visibility::Inherited));
    // Ages are spread evenly below the 0.4 life: slot 32 is 0.2 old and slot 63 is 0.39375, so no
    // slot has reached its end. Dividing as float matters, since whole numbers would give 0 for
    // every slot.
    for (std::size_t k = 0; k < kSlots; ++k)
      state.particles.push_back(Particle{.stepped = true,
                                         .position = Vec3(0, 0, static_cast<float>(k) * 0.05f),
                                         .age = static_cast<float>(k) / kSlots * 0.4f,
                                         .spin_axis = Vec3(0, 1, 0)});
    instance.set.systems.push_back(std::move(state));
    w.spawn(std::move(instance));
  }
};

void BM_BoltSnapshot(benchmark::State& st) {
  BoltWorld world;
  // The world is built once, outside the timing. DoNotOptimize keeps the otherwise unused snapshot
  // from being optimised away.
  for (auto _ : st) benchmark::DoNotOptimize(particle_review_snapshots(world.w));
}
BENCHMARK(BM_BoltSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
