/*
 * Runs the effects plugin without a display, so that tests can step the clock by hand and inspect
 * the resulting entities and materials. The constructor puts window, assets, scenes and a null
 * renderer in place, then the content, then the effects, then the developer part, and ends with an
 * update of zero length. After that, nothing advances until a test calls step() or leave_match().
 */
#pragma once
// A headless app with the visual effects plugin, content made in code and frames of chosen length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/vfx/tests/content_fixture.hpp"
#include <functional>

#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/overrides.hpp"
#include "client/effects/vfx/plugin.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::vfx::testing {

namespace ecs = engine::ecs;

class VfxWorld {
 public:
  // The switches a developer run would set, through its hooks.
  explicit VfxWorld(data::GameContent content = small_content(), VfxSwitches switches = {})
      : VfxWorld(std::move(content), [switches](engine::app::App& app) {
          // The hook gets its own copy of the switches, as it may be called after the
          // constructor's argument is gone.
          app.insert_resource(VfxDeveloperHooks{.switches = [switches] { return switches; }});
        }) {}
  // With a developer run's part added right after the visual effects (its hooks and its systems).
  VfxWorld(data::GameContent content, const std::function<void(engine::app::App&)>& developer_run) {
    engine::window::Window win;
    win.resolution = engine::window::WindowResolution(64, 64);
    app.add_plugins(engine::window::WindowPlugin{win, engine::window::WindowBackend::Headless},
                    engine::asset::AssetPlugin{BRINDLEMAR_SOURCE_DIR "/assets", 1}, engine::scene::ScenePlugin{},
                    engine::render::RenderPlugin{engine::render::RenderBackend::Null});
    app.init_state(AppState::InGame);
    app.insert_resource(LoadedContent{std::move(content)});
    app.add_plugins(VfxPlugin{});
    developer_run(app);
    // The virtual clock cuts a frame's delta down to this limit; ten seconds lets a test pass a
    // whole effect in a single step().
    w().resource<engine::app::Time<engine::app::Virtual>>().max_delta_ns = 10'000'000'000;
    step(0.0);
  }

  ecs::World& w() { return app.world(); }

  void step(double seconds) {
    // Rounds to whole nanoseconds: 0.25 becomes 250,000,000. The cast is to an unsigned type, so
    // seconds must not be negative.
    app.insert_resource(
        engine::app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(std::llround(seconds * 1e9))));
    app.update();
  }

  template <typename C>
  std::vector<ecs::Entity> all() {
    // A copied list lets the caller spawn or despawn while walking it.
    std::vector<ecs::Entity> out;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<C>>(w())) out.push_back(e);
    return out;
  }

  template <typename C>
  const C& get(ecs::Entity e) {
    const C* c = w().get<C>(e);
    EXPECT_NE(c, nullptr);
    return *c;
  }

  const engine::render::StandardMaterial& material_of(ecs::Entity e) {
    const auto* m = w().get<engine::render::MeshMaterial3d<>>(e);
    EXPECT_NE(m, nullptr);
    return *w().resource<engine::asset::Assets<engine::render::StandardMaterial>>().get(m->handle);
  }

  const VfxAssets& assets() { return w().resource<VfxAssets>(); }
  SpellLookup& lookup() { return w().resource<SpellLookup>(); }

  void leave_match() {
    // This only requests the change of state; the update in step() carries it out, and its zero
    // length keeps effects from ageing meanwhile.
    w().resource<engine::app::NextState<AppState>>().set(AppState::Menu);
    step(0.0);
  }

  engine::app::App app;
};

}  // namespace brindlemar::client::vfx::testing
