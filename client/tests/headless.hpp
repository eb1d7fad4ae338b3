#pragma once
// The engine's defaults without a platform window, GL or sound device, reading the source tree's
// assets: what the client's tests assemble the app with.
#include "engine/app/log.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "engine/render/plugin.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::test_support {

inline engine::app::PluginGroupBuilder headless_defaults() {
  auto defaults = engine::app::members(engine::DefaultPlugins{});
  defaults.set(engine::window::WindowPlugin{engine::window::Window{}, engine::window::WindowBackend::Headless});
  defaults.set(engine::asset::AssetPlugin{BRINDLEMAR_SOURCE_DIR "/assets"});
  defaults.set(engine::render::RenderPlugin{engine::render::RenderBackend::Null});
  defaults.set(engine::audio::AudioPlugin{engine::audio::AudioPlugin::Output::Null});
  defaults.disable<engine::app::LogPlugin>();
  return defaults;
}

}  // namespace brindlemar::client::test_support
