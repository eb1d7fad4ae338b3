#pragma once
// The app the visual effects benchmarks run in: headless window, the shipped assets and content, the
// null renderer, in the match state.
#include <memory>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/scene.hpp"
#include "engine/window/window.hpp"

namespace vfx_bench {

inline const brindlemar::client::LoadedContent& shipped_content() {
  static const brindlemar::client::LoadedContent content =
      brindlemar::client::load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron");
  return content;
}

inline std::unique_ptr<engine::app::App> match_app() {
  auto app = std::make_unique<engine::app::App>();
  app->add_plugins(engine::window::WindowPlugin{{}, engine::window::WindowBackend::Headless},
                   engine::asset::AssetPlugin{BRINDLEMAR_SOURCE_DIR "/assets", 1}, engine::scene::ScenePlugin{},
                   engine::render::RenderPlugin{engine::render::RenderBackend::Null},
                   engine::asset::ImageLoaderPlugin{}, engine::scene::GltfPlugin{});
  app->init_state(brindlemar::client::AppState::InGame);
  app->insert_resource(shipped_content());
  return app;
}

}  // namespace vfx_bench
