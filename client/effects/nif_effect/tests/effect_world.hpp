/*
 * Runs effects through a headless window and the null render backend, so tests can check draw
 * entities and asset changes frame by frame. Definitions come from particle_system() and
 * file_with(), or are filled in by the test. EffectApp::effect() turns one into a shared handle,
 * and spawn() places that handle in the world. step() then sets the frame time, runs one update
 * and counts the modifications it caused. The two message cursors outlive a step, so a count
 * starts where the previous one ended. instance(), mesh() and visible() look at the result between
 * steps.
 */
#pragma once
// A headless app with the effect runtime's chain, effects built in code, stepped with chosen frame
// times, for the world tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/effects/nif_effect/draw_entities.hpp"
#include "client/effects/nif_effect/effect_build.hpp"
#include "client/effects/nif_effect/library.hpp"
#include "client/effects/nif_effect/playback.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::nif_effect::testing {

namespace ecs = engine::ecs;

class EffectApp {
 public:
  // The quad has to be in the mesh store before the NifEffects resource that holds its handle is
  // inserted, and both before the first step.
  EffectApp() {
    engine::window::Window win;
    win.resolution = engine::window::WindowResolution(64, 64);
    app.add_plugins(engine::window::WindowPlugin{win, engine::window::WindowBackend::Headless},
                    engine::scene::TransformPlugin{},
                    engine::render::RenderPlugin{engine::render::RenderBackend::Null});
    app.init_state(AppState::InGame);
    app.add_plugins(NifMorphPlugin{});
    NifEffects effects;
    effects.quad = w().resource<MeshStore>().add(effect_quad());
    app.insert_resource(std::move(effects));
    app.init_resource<NifPool>();
    // Quads are spawned before they are ticked, and attached morphs follow last. The whole chain
    // precedes morphing, transform propagation and asset events, so what it changes is seen by
    // those stages in the same frame.
    app.add_systems(engine::app::PostUpdate,
                    engine::app::chain(spawn_nif_quads, tick_nif_effects, follow_attached_morphs)
                        .before(NifMorphSystems{})
                        .before(engine::scene::TransformSystems::Propagate)
                        .before(engine::asset::AssetSystems::Events));
    // Ten seconds in nanoseconds, so that a test can cross a long stretch of effect time in one
    // step.
    w().resource<engine::app::Time<engine::app::Virtual>>().max_delta_ns = 10'000'000'000;
    // A frame of zero length settles the setup without ageing anything and moves both cursors past
    // its events.
    step(0.0);
  }

  ecs::World& w() { return app.world(); }

  // One frame of `seconds`; returns how many meshes and materials the frame modified.
  struct Changes {
    std::size_t meshes = 0;
    std::size_t materials = 0;
  };
  // The manual time must be set before the update that consumes it. Seconds are rounded to whole
  // nanoseconds, so 0.1 becomes 100,000,000; a negative value has no valid unsigned result.
  Changes step(double seconds) {
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(std::llround(seconds * 1e9))));
    app.update();
    Changes c;
    using MeshEvent = engine::asset::AssetEvent<engine::render::Mesh>;
    using MaterialEvent = engine::asset::AssetEvent<engine::render::StandardMaterial>;
    for (const MeshEvent& e : w().messages<MeshEvent>()->read(mesh_events_))
      if (e.kind == MeshEvent::Kind::Modified) ++c.meshes;
    for (const MaterialEvent& e : w().messages<MaterialEvent>()->read(material_events_))
      if (e.kind == MaterialEvent::Kind::Modified) ++c.materials;
    return c;
  }

  // A file left at zero units_per_metre gets 1, so a default-constructed definition builds
  // unscaled. The texture callback returns an empty handle, which keeps the build free of image
  // files, while meshes and materials go into the app's real stores.
  EffectHandle effect(format::EffectFile file) {
    if (file.units_per_metre == 0.0f) file.units_per_metre = 1.0f;
    BuildAssets assets{
        [](std::string_view, const std::optional<format::SourceSampler>&) { return ImageHandle(); },
        [this](ImageHandle t, format::Blend b) { return quad_material(w().resource<MaterialStore>(), t, b); },
        [this](ImageHandle t, engine::Vec4 c, format::MeshBlend b) {
          return w().resource<MaterialStore>().add(clone_mesh_material(t, c, b));
        },
        [this](engine::render::Mesh m) { return w().resource<MeshStore>().add(std::move(m)); },
    };
    auto built = build_effect(std::move(file), assets);
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return std::make_shared<const EffectDef>(std::move(*built));
  }

  // The runtime systems first meet the new entity in the next step().
  ecs::Entity spawn(EffectHandle effect, EffectAnchor anchor) {
    NifEffectInstance instance;
    instance.effect = std::move(effect);
    instance.anchor = anchor;
    return w().spawn(std::move(instance), engine::scene::Transform{}, engine::scene::Visibility::Inherited);
  }

  NifEffectInstance& instance(ecs::Entity e) { return *w().get_mut<NifEffectInstance>(e); }
  const engine::render::Mesh* mesh(ecs::Entity e) {
    const auto* m = w().get<engine::render::Mesh3d>(e);
    return m ? w().resource<MeshStore>().get(m->handle) : nullptr;
  }
  // Looks at the entity's own component: a missing one counts as not visible, and Inherited counts
  // as visible whatever the parent says.
  bool visible(ecs::Entity e) {
    const auto* v = w().get<engine::scene::Visibility>(e);
    return v && *v != engine::scene::Visibility::Hidden;
  }

  engine::app::App app;

 private:
  ecs::MessageCursor mesh_events_;
  ecs::MessageCursor material_events_;
};

// A particle system drawing camera-facing quads along +Z of the effect.
inline format::SystemDef particle_system(float rate = 10.0f, std::uint64_t max = 16) {
  // The three emissive channels differ, so a swapped channel shows up in a comparison.
  format::SystemDef s;
  s.max_particles = max;
  s.system_to_effect = format::kIdentity4;
  s.params.life = 1.0f;
  s.params.rate = rate;
  s.params.size = 1.0f;
  s.params.speed = 1.0f;
  s.params.emit_stop = -1.0f;
  s.params.dir_mode = 0;
  s.params.emit_axis = {0, 0, 1};
  s.alpha = 1.0f;
  s.emissive = {1, 0.5f, 0.25f};
  return s;
}

inline format::EffectFile file_with(std::vector<format::SystemDef> systems) {
  format::EffectFile f;
  f.units_per_metre = 1.0f;
  f.systems = std::move(systems);
  return f;
}

}  // namespace brindlemar::client::nif_effect::testing
