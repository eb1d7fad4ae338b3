#pragma once
// What the client's tests share: command lines as Args, environments as tables, and the engine's
// defaults without a platform window, GL or sound device, reading the source tree's assets.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/options.hpp"
#include "engine/app/log.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "engine/render/plugin.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::test_support {

using Vars = std::map<std::string, std::string, std::less<>>;

// A command line the parser must accept.
inline Args args_of(std::vector<std::string> argv) {
  auto parsed = parse_args(argv);
  if (auto* stop = std::get_if<ParseStop>(&parsed)) {
    ADD_FAILURE() << stop->err;
    return {};
  }
  return std::get<Args>(parsed);
}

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
