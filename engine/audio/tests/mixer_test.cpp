#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "engine/audio/mixer.hpp"
#include "engine/audio/tests/audio_test_util.hpp"

using namespace engine::audio;
using namespace audio_test;

namespace {

constexpr int kRate = 48000;

AudioSource wav(const std::vector<float>& samples, int rate = kRate, int channels = 1) {
  return AudioSource(encode(Container::WavFloat, rate, channels, samples));
}

// Renders `frames` frames the way a device would, feeding the mixer between blocks.
std::vector<float> render(Mixer& m, std::size_t frames) {
  std::vector<float> out(frames * m.channels());
  constexpr std::size_t kBlock = 512;
  for (std::size_t at = 0; at < frames; at += kBlock) {
    m.update();
    const std::size_t n = std::min(kBlock, frames - at);
    m.render(std::span<float>(out.data() + at * m.channels(), n * m.channels()));
  }
  m.update();
  return out;
}

// Frames, from the start, until the first silent frame.
std::size_t sounding_frames(const std::vector<float>& out, int channels) {
  std::size_t f = 0;
  while (f * channels < out.size() && out[f * channels] != 0.0f) ++f;
  return f;
}

}  // namespace

TEST(Mixer, VolumeReachesTheMixedOutput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Volume volume;
    float gain;                  // the global volume
    std::optional<Volume> later; // set on the sink after it started
    bool muted;
    float sink;   // the gain the sink reports
    float level;  // of a 0.5 constant, in both channels
  };
  const Case cases[] = {
      {"full", Volume::linear(1.0f), 1.0f, {}, false, 1.0f, 0.5f},
      {"settings volume", Volume::linear(0.5f), 1.0f, {}, false, 0.5f, 0.25f},
      {"settings and global volume", Volume::linear(0.5f), 0.5f, {}, false, 0.25f, 0.125f},
      {"decibels", Volume::decibels(-6.0206f), 1.0f, {}, false, 0.5f, 0.25f},
      {"set on the sink", Volume::linear(1.0f), 0.5f, Volume::linear(0.2f), false, 0.2f, 0.1f},
      {"muted keeps its volume", Volume::linear(0.5f), 1.0f, {}, true, 0.5f, 0.0f},
      {"not a number is silence", Volume::linear(1.0f), 1.0f, Volume::linear(nan), false, nan, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mixer m({kRate, 2, 8});
    auto sink = m.play(wav(constant(0.5f, kRate)), {.volume = c.volume, .muted = c.muted}, c.gain);
    ASSERT_TRUE(sink);
    if (c.later) sink->set_volume(*c.later);
    if (!std::isnan(c.sink)) {
      EXPECT_NEAR(sink->volume().to_linear(), c.sink, 1e-5f);
    }
    for (float v : render(m, 1024)) ASSERT_NEAR(v, c.level, 1e-5f);
  }
}

TEST(Mixer, SoundsEndOrLoopAndPausedOnesWait) {
  const std::size_t kFrames = 4800;  // 0.1 s
  struct Case {
    const char* name;
    PlaybackSettings settings;
    bool resume_after_first;  // play() after the first render
    std::size_t first, then;  // frames rendered in two steps
    std::size_t sounding;     // frames heard from the start of the second render (or the first)
    bool empty_at_end;
  };
  const Case cases[] = {
      {"once ends after its frames", {}, false, 3000, 6000, kFrames, true},
      {"a loop keeps going", {.mode = PlaybackMode::Loop}, false, 3000, 20000, 23000, false},
      {"paused waits, then plays whole", {.paused = true}, true, 3000, 6000, kFrames, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mixer m({kRate, 1, 8});
    auto sink = m.play(wav(constant(0.5f, kFrames)), c.settings);
    ASSERT_TRUE(sink);
    const auto first = render(m, c.first);
    EXPECT_FALSE(sink->empty());
    if (c.resume_after_first) {
      EXPECT_EQ(sounding_frames(first, 1), 0u) << "a paused sound makes no progress";
      EXPECT_TRUE(sink->is_paused());
      sink->play();
    }
    auto all = c.resume_after_first ? std::vector<float>{} : first;
    const auto then = render(m, c.then);
    all.insert(all.end(), then.begin(), then.end());
    EXPECT_EQ(sounding_frames(all, 1), c.sounding);
    EXPECT_EQ(sink->empty(), c.empty_at_end);
    EXPECT_EQ(m.voices(), c.empty_at_end ? 0u : 1u) << "finished voices are freed";
  }
}

TEST(Mixer, ResamplesToTheOutputRateAndSpeed) {
  struct Case {
    int source_rate;
    float speed;
    double pitch;           // Hz heard
    std::size_t frames;     // output frames the 0.2 s source lasts
  };
  const Case cases[] = {
      {48000, 1.0f, 1000.0, 9600},
      {24000, 1.0f, 1000.0, 9600},
      {44100, 1.0f, 1000.0, 9600},
      {48000, 2.0f, 2000.0, 4800},
      {22050, 0.5f, 500.0, 19200},
      // A speed that is not a positive number plays at 1.
      {48000, 0.0f, 1000.0, 9600},
      {48000, -2.0f, 1000.0, 9600},
      {48000, std::numeric_limits<float>::quiet_NaN(), 1000.0, 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source_rate << " Hz at speed " << c.speed);
    Mixer m({kRate, 2, 4});
    // Offset the tone so its first samples are not zero.
    std::vector<float> tone = sine(1000.0, c.source_rate, 0.2, 0.5f);
    for (float& v : tone) v += 0.25f;
    auto sink = m.play(wav(tone, c.source_rate), {.speed = c.speed});
    ASSERT_TRUE(sink);
    auto out = render(m, 24000);
    const auto left = channel(out, 2, 0);
    std::size_t heard = left.size();
    while (heard > 0 && left[heard - 1] == 0.0f) --heard;
    // The last source frame sounds until the next would be due, so the end lands within one step.
    const double speed = c.speed > 0.0f ? c.speed : 1.0;
    EXPECT_NEAR(static_cast<double>(heard), static_cast<double>(c.frames), kRate / (c.source_rate * speed) + 1.0);
    std::vector<float> centred(left.begin(), left.begin() + heard);
    for (float& v : centred) v -= 0.25f;
    EXPECT_NEAR(estimate_frequency(centred, kRate), c.pitch, c.pitch * 0.002);
    EXPECT_NEAR(peak(centred), 0.5f, 0.01f);
    EXPECT_TRUE(sink->empty());
  }
}

TEST(Mixer, MapsChannelsAndClampsTheSum) {
  std::vector<float> stereo;
  for (int i = 0; i < 2000; ++i) stereo.insert(stereo.end(), {0.5f, -0.25f});
  struct Case {
    const char* name;
    std::uint16_t out_channels;
    std::vector<AudioSource> sources;
    std::vector<float> frame;  // every output frame
  };
  const Case cases[] = {
      {"stereo to stereo", 2, {wav(stereo, kRate, 2)}, {0.5f, -0.25f}},
      {"stereo to mono averages", 1, {wav(stereo, kRate, 2)}, {0.125f}},
      {"mono to stereo copies", 2, {wav(constant(0.3f, 2000))}, {0.3f, 0.3f}},
      {"sums clamp at full scale", 2,
       {wav(constant(0.75f, 2000)), wav(constant(0.75f, 2000)), wav(constant(-0.25f, 2000))}, {1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mixer m({kRate, c.out_channels, 8});
    std::vector<AudioSink> sinks;
    for (const auto& s : c.sources) sinks.push_back(*m.play(s, {}));
    const auto out = render(m, 1000);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], c.frame[i % c.out_channels], 1e-6f) << i;
  }
}

TEST(Mixer, DroppedSinksStopAndAFullTableDropsNewSounds) {
  Mixer m({kRate, 1, 2});
  const AudioSource source = wav(constant(0.5f, kRate));
  std::optional<AudioSink> kept = *m.play(source, {});
  { auto dropped = *m.play(source, {}); }
  ASSERT_EQ(m.voices(), 2u);
  auto refused = m.play(source, {});
  ASSERT_TRUE(refused) << "a full table is not a decoding error";
  EXPECT_TRUE(refused->empty());

  auto out = render(m, 2000);
  EXPECT_EQ(m.voices(), 1u) << "the voice without a sink is freed";
  EXPECT_NEAR(out.back(), 0.5f, 1e-6f);
  kept.reset();
  out = render(m, 2000);
  EXPECT_EQ(m.voices(), 0u);
  EXPECT_EQ(out.back(), 0.0f);

  EXPECT_FALSE(m.play(AudioSource(Bytes{1, 2, 3}), {})) << "undecodable bytes are an error";
}

TEST(Mixer, RenderThreadAndMainThreadRunTogether) {
  // A device thread renders continuously while the main thread starts, drops and feeds sounds.
  Mixer m({kRate, 2, 16});
  const AudioSource shortest = wav(constant(0.1f, 480));
  const AudioSource longer = wav(sine(300.0, 22050, 0.3, 0.2f), 22050);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    std::vector<float> block(256 * 2);
    while (!stop.load()) {
      m.render(block);
      std::this_thread::yield();
    }
  });
  std::vector<AudioSink> sinks;
  for (int i = 0; i < 400; ++i) {
    while (m.voices() >= 16) {
      m.update();
      std::this_thread::yield();
    }
    auto s = m.play(i % 3 == 0 ? longer : shortest, {.volume = Volume::linear(0.1f)});
    ASSERT_TRUE(s);
    if (i % 2 == 0) sinks.push_back(*s);  // the others are dropped at once
    m.update();
  }
  // A loaded machine can starve the device thread for a while; only a hang should fail here.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (m.voices() > 0 && std::chrono::steady_clock::now() < give_up) {
    m.update();
    std::this_thread::yield();
  }
  stop = true;
  device.join();
  EXPECT_EQ(m.voices(), 0u);
  for (const auto& s : sinks) EXPECT_TRUE(s.empty());
}
