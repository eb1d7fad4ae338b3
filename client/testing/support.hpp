#pragma once
// What the client's tests share: command lines as Args, environments as tables, and the engine's
// defaults without a platform window, GL or sound device, reading the source tree's assets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/base/options.hpp"
#include "cmake/test_support/log_capture.hpp"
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

using ::test_support::LogCapture;

// The messages of the captured lines at `level` ("info", "warning") that start with `prefix`.
inline std::vector<std::string> logged(LogCapture& log, std::string_view level, std::string_view prefix) {
  std::vector<std::string> out;
  const std::string tag = "|" + std::string(level) + "|";
  for (const std::string& line : log.lines()) {
    const auto at = line.find(tag);
    if (at == std::string::npos) continue;
    const std::string message = line.substr(at + tag.size());
    if (message.starts_with(prefix)) out.push_back(message);
  }
  return out;
}

// Sets (or, with none, unsets) one process environment variable for the life of the guard.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace brindlemar::client::test_support
