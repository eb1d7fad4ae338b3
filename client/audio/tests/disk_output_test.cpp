// A clip from the developer tree, played the game's way, reaches a real (disk) audio device.
#include <gtest/gtest.h>

#include <thread>

#include "client/audio/tests/audio_app.hpp"
#include "engine/audio/output.hpp"

namespace brindlemar::client {
namespace {

using namespace audio_fixture;

TEST(DiskOutput, APlayedClipIsHeard) {
  // The process id keeps test programs running at the same time from recording into one file.
  const auto path = fs::temp_directory_path() / ("brindlemar-game-audio-" + std::to_string(::getpid()) + ".raw");
  {
    // SDL reads both variables when it opens its audio, so they are set before the app exists.
    // They are declared first and so restored after the app is destroyed, and the inner block ends
    // all of it before the recording is read.
    test_support::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    test_support::ScopedEnv file("SDL_DISKAUDIOFILE", path.string());
    DevTree tree;
    tree.write("victory.wav", tone());
    auto app = audio_app(&tree, {}, engine::audio::AudioPlugin::Output::Device);
    ASSERT_FALSE(app->world().resource<engine::audio::AudioOutput>().is_null());
    settle(*app);
    auto settings = audio::one_shot(1.0f);
    // Paused until decoded ahead, so a starved main thread cannot put gaps into the recording.
    settings.paused = true;
    const auto e = app->world().spawn(engine::audio::AudioPlayer{*app->world().resource<audio::AudioAssets>().get("victory")},
                                      settings);
    for (int i = 0; i < 10; ++i) app->update();
    ASSERT_NE(app->world().get<engine::audio::AudioSink>(e), nullptr);
    app->world().get_mut<engine::audio::AudioSink>(e)->play();
    // At most 500 rounds of 10 ms, about 5 s, for a tone of 0.25 s. The sleep gives the device
    // real time to play it.
    for (int i = 0; i < 500 && app->world().exists(e); ++i) {
      app->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(app->world().exists(e)) << "the one-shot ends and despawns";
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<float> raw;
  float v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) raw.push_back(v);
  fs::remove(path);
  // The silence recorded while the player was paused does not change the peak, so the start need
  // not be found.
  const float peak = ::audio_test::peak(raw);
  // The tone's amplitude of 0.5 times the global volume of 0.7 gives 0.35; the one-shot's own
  // volume is 1.
  EXPECT_NEAR(peak, 0.5f * 0.7f, 0.02f) << "the tone's peak at the global volume";
}

}  // namespace
}  // namespace brindlemar::client
