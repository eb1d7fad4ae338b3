/*
 * Runs game audio without a window on a throwaway directory of clips. A DevTree owns that
 * directory, and audio_app registers its root as the "dev" asset source and hands it to game audio
 * as DevAssets. Clip names are resolved while the app is being built, so a test writes its files
 * first and calls audio_app afterwards. Resolving a name does not load its file: settle waits for
 * the reads and runs the frame that applies them, after which players can start.
 */
#pragma once
// A headless app with game audio on a temporary developer tree, and the clips tests write into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <string>

#include "client/base/app_state.hpp"
#include "client/audio/clips.hpp"
#include "client/audio/plugin.hpp"
#include "client/base/content.hpp"
#include "client/base/dev_assets.hpp"
#include "client/testing/support.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/tests/audio_test_util.hpp"
#include "sim/sim_plugin.hpp"

namespace brindlemar::client::audio_fixture {

namespace fs = std::filesystem;

inline data::SpellDef sounding_spell(std::optional<std::string> cast, std::optional<std::string> hit,
                                     std::optional<std::string> bounce) {
  data::SpellDef s;
  s.cast_sound = std::move(cast);
  s.hit_sound = std::move(hit);
  s.bounce_sound = std::move(bounce);
  return s;
}

// A short tone the decoder accepts.
inline engine::audio::Bytes tone(::audio_test::Container c = ::audio_test::Container::Wav16) {
  return ::audio_test::encode(c, 8000, 1, ::audio_test::sine(440.0, 8000, 0.25, 0.5f));
}

class DevTree {
 public:
  DevTree() {
    // The process id keeps test programs running in parallel apart, and the counter keeps several
    // trees within one program apart.
    root_ = fs::temp_directory_path() / fs::path("brindlemar-audio-" + std::to_string(::getpid()) + "-" +
                                                 std::to_string(counter()++));
    fs::create_directories(root_ / "audio");
  }
  ~DevTree() {
    // With an error code remove_all reports failure instead of throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A copy would share the directory, and the first of the two destroyed would delete it under the
  // other.
  DevTree(const DevTree&) = delete;
  DevTree& operator=(const DevTree&) = delete;

  const fs::path& root() const { return root_; }
  void write(const std::string& file, const engine::audio::Bytes& bytes) const {
    std::ofstream out(root_ / "audio" / file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path root_;
};

// The engine's defaults headless, the rules, the given content and the tree, then game audio.
inline std::unique_ptr<engine::app::App> audio_app(
    const DevTree* tree, data::GameContent content = {},
    engine::audio::AudioPlugin::Output output = engine::audio::AudioPlugin::Output::Null) {
  auto app = std::make_unique<engine::app::App>();
  if (tree) engine::asset::register_asset_source(*app, "dev", tree->root());
  auto defaults = test_support::headless_defaults();
  defaults.set(engine::audio::AudioPlugin{output});
  app->add_plugins(std::move(defaults));
  app->add_plugins(sim::SimPlugin{});
  app->init_state(AppState::Menu);
  app->insert_resource(DevAssets{tree ? std::optional(tree->root()) : std::nullopt});
  app->insert_resource(LoadedContent{std::move(content)});
  // Game audio comes last because it reads DevAssets and LoadedContent; tests look at AudioAssets
  // without running a frame first.
  app->add_plugins(AudioPlugin{});
  return app;
}

// Updates until every requested file has been read and applied.
inline void settle(engine::app::App& app) {
  app.world().resource<engine::asset::AssetServer>().wait_until_idle(std::chrono::seconds(30));
  app.update();
}

}  // namespace brindlemar::client::audio_fixture
