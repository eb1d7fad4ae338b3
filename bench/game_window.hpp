#pragma once
// The engine's default plugins as the benchmarks of the game's frame want them: a real 1280×720
// window (SDL's offscreen driver where there is no display), the shipped assets, the machine's
// renderer, no audio device and no log, so what is timed is the frame and nothing of a device or a
// terminal.
#include "engine/app/app.hpp"
#include "engine/app/log.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "engine/render/plugin.hpp"
#include "engine/window/window.hpp"

namespace game_bench {

inline engine::app::PluginGroupBuilder game_window_defaults() {
  using namespace engine;
  auto defaults = app::members(DefaultPlugins{});
  window::Window win;
  win.resolution = window::WindowResolution(1280, 720);
  win.resolution.scale_factor_override = 1.0f;
  win.present_mode = window::PresentMode::AutoNoVsync;
  defaults.set(window::WindowPlugin{win, window::WindowBackend::Sdl});
  defaults.set(asset::AssetPlugin{BRINDLEMAR_SOURCE_DIR "/assets"});
  defaults.set(render::RenderPlugin{render::RenderBackend::Auto});
  defaults.set(audio::AudioPlugin{audio::AudioPlugin::Output::Null});
  defaults.disable<app::LogPlugin>();
  return defaults;
}

}  // namespace game_bench
