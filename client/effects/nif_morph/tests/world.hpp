/*
 * Runs the morph plugin in a real app without a visible window or a graphics device, so that tests
 * can drive whole frames and look at the results. A test spawns a cue, calls step with a chosen
 * frame time and then reads the instance, its shapes and their assets from the world. The event
 * cursor is carried from step to step, so each call reports only what is new since the one before.
 */
#pragma once
// A headless app with the morph plugin, stepped with chosen frame times, for the world tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "client/effects/nif_morph/testing/fixtures.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::nif_morph::testing {

class MorphApp {
 public:
  MorphApp() {
    engine::window::Window win;
    win.resolution = engine::window::WindowResolution(64, 64);
    app.add_plugins(engine::window::WindowPlugin{win, engine::window::WindowBackend::Headless},
                    engine::scene::TransformPlugin{},
                    engine::render::RenderPlugin{engine::render::RenderBackend::Null});
    app.init_state(AppState::InGame);
    app.add_plugins(NifMorphPlugin{});
    // Lets a single step cover up to 10 s; a longer delta would be cut to this limit and playback
    // would lag behind the requested time.
    w().resource<engine::app::Time<engine::app::Virtual>>().max_delta_ns = 10'000'000'000;
    step(0.0);  // the first frame has no delta
  }

  // The frame time the engine reports for a step of `seconds`.
  static double frame_seconds(double seconds) { return static_cast<double>(nanoseconds(seconds)) * 1e-9; }
  // Rounds to the nearest nanosecond instead of truncating, so 0.1 gives 100000000 even if the
  // product falls just short. Negative seconds must not be passed, as the result is unsigned.
  static std::uint64_t nanoseconds(double seconds) { return static_cast<std::uint64_t>(std::llround(seconds * 1e9)); }

  engine::ecs::World& w() { return app.world(); }

  // One frame of `seconds`; returns the meshes the frame modified.
  std::vector<engine::asset::AssetId<engine::render::Mesh>> step(double seconds) {
    // Must be set before update, which takes its frame time from it.
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(nanoseconds(seconds)));
    app.update();
    std::vector<engine::asset::AssetId<engine::render::Mesh>> modified;
    using Event = engine::asset::AssetEvent<engine::render::Mesh>;
    for (const Event& e : w().messages<Event>()->read(mesh_events_))
      if (e.kind == Event::Kind::Modified) modified.push_back(e.id);
    return modified;
  }

  engine::ecs::Entity spawn(CueHandle cue, engine::Vec3 position = engine::Vec3(0.0f),
                            engine::Vec3 direction = engine::Vec3(0, 0, -1), double lifetime = 100.0) {
    // A failed spawn marks the test as failed but does not stop it, because the fatal gtest
    // assertions work only in functions returning void. The caller then gets a default entity.
    auto root = nif_morph::spawn(w(), std::move(cue), position, direction, lifetime);
    EXPECT_TRUE(root) << (root ? "" : root.error());
    return root ? *root : engine::ecs::Entity{};
  }

  // The reference points into the live record, which goes away with the cue. Copy a shape before a
  // step that may end it.
  const std::vector<OwnedShape>& shapes(engine::ecs::Entity root) { return w().resource<OwnedCues>().roots.at(root); }
  const engine::render::Mesh* mesh(const OwnedShape& s) {
    return w().resource<engine::asset::Assets<engine::render::Mesh>>().get(s.mesh);
  }
  const engine::render::MorphDepthMaterial* material(const OwnedShape& s) {
    return w().resource<engine::asset::Assets<engine::render::MorphDepthMaterial>>().get(s.material);
  }
  template <typename T>
  std::size_t stored() {
    return w().resource<engine::asset::Assets<T>>().len();
  }

  engine::app::App app;

 private:
  engine::ecs::MessageCursor mesh_events_;
};

}  // namespace brindlemar::client::nif_morph::testing
