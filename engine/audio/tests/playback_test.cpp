#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "engine/audio/plugin.hpp"
#include "engine/audio/tests/audio_test_util.hpp"
#include "engine/audio/tests/scoped_env.hpp"

using namespace engine;
using namespace engine::audio;
using namespace audio_test;
using ecs::Entity;

namespace {

enum class Out { Null, Dummy };

// An app with the audio plugin. On the null device time is manual (10 ms a frame); on SDL's dummy
// driver frames are 10 ms of wall time apart, since the driver's thread plays in real time.
class PlaybackApp {
 public:
  explicit PlaybackApp(Out out) : out_(out) {
    if (out == Out::Null) {
      app_.insert_resource(app::TimeUpdateStrategy::manual(10'000'000));
      app_.add_plugins(AudioPlugin{.output = AudioPlugin::Output::Null});
    } else {
      ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
      app_.add_plugins(AudioPlugin{});
    }
  }

  app::App& app() { return app_; }
  ecs::World& world() { return app_.world(); }
  asset::Assets<AudioSource>& sources() { return world().resource<asset::Assets<AudioSource>>(); }

  void step() {
    app_.update();
    if (out_ == Out::Dummy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Steps until `done` holds; false after `max_steps` frames.
  template <typename F>
  bool step_until(F done, int max_steps = 400) {
    for (int i = 0; i < max_steps; ++i) {
      if (done()) return true;
      step();
    }
    return done();
  }

 private:
  Out out_;
  app::App app_;
};

AudioSource lasting(double seconds) {
  return AudioSource(encode(Container::Wav16, 48000, 1, constant(0.5f, static_cast<std::size_t>(seconds * 48000))));
}

}  // namespace

class Playback : public testing::TestWithParam<Out> {};

INSTANTIATE_TEST_SUITE_P(Outputs, Playback, testing::Values(Out::Null, Out::Dummy),
                         [](const auto& info) { return info.param == Out::Null ? "NullDevice" : "SdlDummy"; });

TEST_P(Playback, StartsOnceLoadedAndCleansUpByMode) {
  struct Case {
    PlaybackMode mode;
    bool alive, player, sink;  // what is left after the end
  };
  const Case cases[] = {
      {PlaybackMode::Once, true, true, true},
      {PlaybackMode::Despawn, false, false, false},
      {PlaybackMode::Remove, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    PlaybackApp a(GetParam());
    if (GetParam() == Out::Dummy) {
      ASSERT_FALSE(a.world().resource<AudioOutput>().is_null());
    }
    const auto handle = a.sources().reserve_handle("audio/half.wav");
    const Entity e = a.world().spawn(AudioPlayer{handle}, PlaybackSettings{.mode = c.mode});
    for (int i = 0; i < 3; ++i) a.step();
    EXPECT_FALSE(a.world().has<AudioSink>(e)) << "no sink while the source is loading";

    // Long enough that a busy machine cannot finish it between two frames on the real-time driver.
    a.sources().insert(handle.id(), lasting(0.5));
    a.step();
    ASSERT_TRUE(a.world().has<AudioSink>(e));
    EXPECT_FALSE(a.world().get<AudioSink>(e)->empty());

    ASSERT_TRUE(a.step_until([&] {
      const auto* sink = a.world().get<AudioSink>(e);
      return !sink || sink->empty();
    }));
    a.step();
    EXPECT_EQ(a.world().exists(e), c.alive);
    EXPECT_EQ(a.world().has<AudioPlayer>(e), c.player);
    EXPECT_EQ(a.world().has<PlaybackSettings>(e), c.player);
    EXPECT_EQ(a.world().has<AudioSink>(e), c.sink);
    if (c.sink) {
      EXPECT_TRUE(a.world().get<AudioSink>(e)->empty());
    }
    EXPECT_EQ(a.world().resource<AudioOutput>().mixer().voices(), 0u);
  }
}

TEST_P(Playback, ALoopKeepsPlaying) {
  PlaybackApp a(GetParam());
  const auto handle = a.sources().add(lasting(0.1));
  const Entity e = a.world().spawn(AudioPlayer{handle}, PlaybackSettings{.mode = PlaybackMode::Loop});
  for (int i = 0; i < 40; ++i) a.step();  // four times the sound's length
  ASSERT_TRUE(a.world().has<AudioSink>(e));
  EXPECT_FALSE(a.world().get<AudioSink>(e)->empty());
  EXPECT_EQ(a.world().resource<AudioOutput>().mixer().voices(), 1u);
}

TEST(PlaybackSystems, GlobalVolumeScalesSinksAsTheyStart) {
  PlaybackApp a(Out::Null);
  a.world().insert_resource(GlobalVolume{Volume::linear(0.5f)});
  const auto handle = a.sources().add(lasting(0.1));
  const PlaybackSettings settings{.mode = PlaybackMode::Loop, .volume = Volume::linear(0.6f)};
  const Entity first = a.world().spawn(AudioPlayer{handle}, settings);
  a.step();
  EXPECT_FLOAT_EQ(a.world().get<AudioSink>(first)->volume().to_linear(), 0.3f);
  // A later change reaches new sinks; running ones keep what they have until someone sets them.
  a.world().insert_resource(GlobalVolume{Volume::decibels(0.0f)});
  const Entity second = a.world().spawn(AudioPlayer{handle}, settings);
  a.step();
  EXPECT_FLOAT_EQ(a.world().get<AudioSink>(first)->volume().to_linear(), 0.3f);
  EXPECT_FLOAT_EQ(a.world().get<AudioSink>(second)->volume().to_linear(), 0.6f);
}

TEST(PlaybackSystems, UndecodableSourcesEndAtOnce) {
  PlaybackApp a(Out::Null);
  const auto broken = a.sources().add(AudioSource(Bytes{'n', 'o', 'p', 'e'}));
  const Entity once = a.world().spawn(AudioPlayer{broken});
  const Entity despawn = a.world().spawn(AudioPlayer{broken}, PlaybackSettings{.mode = PlaybackMode::Despawn});
  a.step();
  ASSERT_TRUE(a.world().has<AudioSink>(once));
  EXPECT_TRUE(a.world().get<AudioSink>(once)->empty());
  EXPECT_FALSE(a.world().exists(despawn));
}

TEST(PlaybackSystems, SystemsOrderAgainstThePlaybackSet) {
  PlaybackApp a(Out::Null);
  std::vector<std::string> seen;
  auto watcher = [&seen](std::string who) {
    return [&seen, who](ecs::Query<Entity, ecs::Added<AudioSink>> q) {
      for (Entity e : q) {
        (void)e;
        seen.push_back(who);
      }
    };
  };
  a.app().add_systems(app::PostUpdate, app::system(watcher("before")).before(AudioPlaybackSet{}));
  a.app().add_systems(app::PostUpdate, app::system(watcher("after")).after(AudioPlaybackSet{}));
  const auto handle = a.sources().add(lasting(0.1));
  a.world().spawn(AudioPlayer{handle});
  a.step();
  EXPECT_EQ(seen, (std::vector<std::string>{"after"})) << "the sink exists for systems after the set";
  a.step();
  EXPECT_EQ(seen, (std::vector<std::string>{"after", "before"}));
}

TEST(PlaybackSystems, DiskDeviceRecordsTheMixedSound) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("brindlemar-audio-out-" + std::to_string(getpid()) + ".raw");
  std::uint32_t rate = 0;
  {
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", path.string());
    app::App app;
    app.add_plugins(AudioPlugin{});
    ASSERT_FALSE(app.world().resource<AudioOutput>().is_null());
    rate = app.world().resource<AudioOutput>().mixer().sample_rate();
    app.world().insert_resource(GlobalVolume{Volume::linear(0.5f)});
    auto& sources = app.world().resource<asset::Assets<AudioSource>>();
    const auto tone = sources.add(AudioSource(encode(Container::OggVorbis, 44100, 1, sine(440.0, 44100, 0.3, 0.8f))));
    const Entity e = app.world().spawn(AudioPlayer{tone},
                                       PlaybackSettings{.mode = PlaybackMode::Despawn,
                                                        .volume = Volume::linear(0.5f),
                                                        .paused = true});
    // Started paused until the whole sound is decoded ahead: a starved main thread on a loaded
    // machine would otherwise put gaps into the recording.
    for (int i = 0; i < 10; ++i) app.update();
    ASSERT_NE(app.world().get<AudioSink>(e), nullptr);
    app.world().get_mut<AudioSink>(e)->play();
    for (int i = 0; i < 500 && app.world().exists(e); ++i) {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(app.world().exists(e));
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<float> raw;
  float v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) raw.push_back(v);
  std::filesystem::remove(path);
  const std::vector<float> left = channel(raw, 2, 0);
  std::size_t first = 0, last = left.size();
  while (first < last && left[first] == 0.0f) ++first;
  while (last > first && left[last - 1] == 0.0f) --last;
  const std::span<const float> heard(left.data() + first, last - first);
  EXPECT_NEAR(static_cast<double>(heard.size()) / rate, 0.3, 0.01);
  EXPECT_NEAR(estimate_frequency(heard, rate), 440.0, 2.0);
  EXPECT_NEAR(peak(heard), 0.8f * 0.5f * 0.5f, 0.01f) << "settings volume times global volume";
  EXPECT_EQ(channel(raw, 2, 1), left) << "a mono sound plays in both channels";
}
