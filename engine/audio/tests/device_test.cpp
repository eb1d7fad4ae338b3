#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "engine/audio/device.hpp"
#include "engine/audio/fake_device.hpp"
#include "engine/audio/tests/audio_test_util.hpp"
#include "engine/audio/tests/scoped_env.hpp"

using namespace engine::audio;
using namespace engine::audio::device;
using namespace audio_test;

namespace {

const SampleFormat kStreamFormats[] = {SampleFormat::I16, SampleFormat::I32, SampleFormat::U16, SampleFormat::F32};

// The usual integer/float mappings, as a voice path would use them.
template <typename T>
float to_float(T x) {
  if constexpr (std::is_same_v<T, float>) return x;
  else if constexpr (std::is_same_v<T, std::int16_t>) return static_cast<float>(x) / 32768.0f;
  else if constexpr (std::is_same_v<T, std::int32_t>) return static_cast<float>(static_cast<double>(x) / 2147483648.0);
  else return (static_cast<float>(x) - 32768.0f) / 32768.0f;
}
template <typename T>
T from_float(float x) {
  if constexpr (std::is_same_v<T, float>) return x;
  else if constexpr (std::is_same_v<T, std::int16_t>) return static_cast<T>(std::lround(x * 32767.0f));
  else if constexpr (std::is_same_v<T, std::int32_t>) return static_cast<T>(std::llround(x * 2147483647.0));
  else return static_cast<T>(std::lround(x * 32767.0f) + 32768);
}

// Calls fn with a value of the sample type of `format`.
template <typename F>
void with_sample_type(SampleFormat format, F&& fn) {
  switch (format) {
    case SampleFormat::I16: fn(std::int16_t{}); break;
    case SampleFormat::I32: fn(std::int32_t{}); break;
    case SampleFormat::U16: fn(std::uint16_t{}); break;
    default: fn(float{}); break;
  }
}

// Mono floats from any stream block (the mean of each frame).
void append_mono(const InputData& data, int channels, std::vector<float>& out) {
  with_sample_type(data.format(), [&](auto tag) {
    using T = decltype(tag);
    const auto s = data.as<T>();
    for (std::size_t i = 0; i + channels <= s.size(); i += channels) {
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum += to_float(s[i + c]);
      out.push_back(sum / static_cast<float>(channels));
    }
  });
}

std::shared_ptr<FakeHost> fake_host() { return std::make_shared<FakeHost>(); }

}  // namespace

TEST(SampleFormats, ShortNamesAndWhichOnesStreamsCarry) {
  struct Case {
    SampleFormat format;
    const char* name;
    bool stream;
  };
  const Case cases[] = {
      {SampleFormat::I8, "i8", false},   {SampleFormat::I16, "i16", true},  {SampleFormat::I24, "i24", false},
      {SampleFormat::I32, "i32", true},  {SampleFormat::I64, "i64", false}, {SampleFormat::U8, "u8", false},
      {SampleFormat::U16, "u16", true},  {SampleFormat::U24, "u24", false}, {SampleFormat::U32, "u32", false},
      {SampleFormat::U64, "u64", false}, {SampleFormat::F32, "f32", true},  {SampleFormat::F64, "f64", false},
  };
  auto host = fake_host();
  StreamConfig any{48000, 1, SampleFormat::F32};
  Device dev = host->add_device({.name = "both", .input_configs = {any}, .output_configs = {any}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(short_name(c.format), c.name);
    EXPECT_EQ(is_stream_format(c.format), c.stream);
    const StreamConfig config{48000, 1, c.format};
    auto in = dev.build_input_stream(config, [](const InputData&) {}, {});
    auto out = dev.build_output_stream(config, [](OutputData&) {}, {});
    EXPECT_EQ(bool(in), c.stream);
    EXPECT_EQ(bool(out), c.stream);
    if (!c.stream) {
      EXPECT_EQ(in.error().message, std::string("unsupported sample format ") + c.name);
      EXPECT_EQ(out.error().message, std::string("unsupported sample format ") + c.name);
    }
  }
}

TEST(FakeDevices, InputStreamsCarryAToneInEveryStreamFormat) {
  for (const SampleFormat format : kStreamFormats) {
    SCOPED_TRACE(short_name(format));
    auto host = fake_host();
    const StreamConfig config{44100, 2, format};
    host->add_device({.name = "mic", .input_configs = {config}, .default_input = config});
    host->set_default_input(0);
    auto mic = host->default_input_device();
    ASSERT_TRUE(mic);
    const auto cfg = mic->default_input_config();
    ASSERT_TRUE(cfg);
    std::vector<float> heard;
    auto stream = mic->build_input_stream(*cfg, [&](const InputData& d) { append_mono(d, cfg->channels, heard); }, {});
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    const std::vector<float> tone = sine(440.0, 44100, 0.25, 0.5f, 2);
    auto fs = host->streams().back();
    with_sample_type(format, [&](auto tag) {
      using T = decltype(tag);
      std::vector<T> block;
      for (float v : tone) block.push_back(from_float<T>(v));
      for (std::size_t at = 0; at < block.size(); at += 882)
        ASSERT_TRUE(fs->feed(std::span<const T>(block.data() + at, std::min<std::size_t>(882, block.size() - at))));
    });
    ASSERT_EQ(heard.size(), tone.size() / 2);
    EXPECT_NEAR(estimate_frequency(heard, 44100), 440.0, 0.5);
    EXPECT_NEAR(peak(heard), 0.5f, 0.001f);
  }
}

TEST(FakeDevices, OutputStreamsRenderEveryStreamFormat) {
  for (const SampleFormat format : kStreamFormats) {
    SCOPED_TRACE(short_name(format));
    auto host = fake_host();
    const StreamConfig config{48000, 2, format};
    host->add_device({.name = "speakers", .output_configs = {config}, .default_output = config});
    host->set_default_output(0);
    auto out = host->default_output_device();
    ASSERT_TRUE(out);
    std::size_t phase = 0;
    auto render = [&](OutputData& d) {
      with_sample_type(d.format(), [&](auto tag) {
        using T = decltype(tag);
        auto s = d.as<T>();
        for (std::size_t i = 0; i < s.size(); i += 2, ++phase)
          s[i] = s[i + 1] = from_float<T>(0.25f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * phase / 48000)));
      });
    };
    auto stream = out->build_output_stream(*out->default_output_config(), render, {});
    ASSERT_TRUE(stream);
    auto fs = host->streams().back();
    std::vector<float> left;
    with_sample_type(format, [&](auto tag) {
      using T = decltype(tag);
      for (T v : fs->render<T>(64)) EXPECT_FLOAT_EQ(to_float(v), 0.0f) << "a paused stream renders silence";
      ASSERT_TRUE(stream->start());
      for (int block = 0; block < 20; ++block) {
        const auto samples = fs->render<T>(480);
        for (std::size_t i = 0; i < samples.size(); i += 2) left.push_back(to_float(samples[i]));
      }
    });
    EXPECT_NEAR(estimate_frequency(left, 48000), 1000.0, 0.5);
    EXPECT_NEAR(peak(left), 0.25f, 0.001f);
  }
}

TEST(FakeDevices, ListsDevicesWithWhatCanAndCannotBeRead) {
  auto host = fake_host();
  const StreamConfig zero{48000, 0, SampleFormat::F32};
  const StreamConfig mono{16000, 1, SampleFormat::I16};
  host->add_device({.name = "zero channels", .input_configs = {zero}, .default_input = zero});
  host->add_device({.name = std::nullopt, .input_configs = {mono}, .default_input = mono});
  host->add_device({.name = "output only", .output_configs = {mono}, .default_output = mono});
  host->add_device({.name = "broken", .configs_fail = true});
  EXPECT_FALSE(host->default_input_device()) << "no default was set";

  const auto devices = host->devices();
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(*devices[0].name(), "zero channels");
  EXPECT_FALSE(devices[1].name());
  EXPECT_TRUE(devices[2].input_configs()->empty());
  EXPECT_FALSE(devices[2].default_input_config());
  EXPECT_FALSE(devices[3].input_configs());

  // A device may report zero channels; a stream needs at least one.
  Device zc = devices[0];
  EXPECT_EQ(zc.default_input_config()->channels, 0);
  EXPECT_FALSE(zc.build_input_stream(zero, [](const InputData&) {}, {}));
  StreamConfig one = zero;
  one.channels = 1;
  EXPECT_TRUE(zc.build_input_stream(one, [](const InputData&) {}, {}));
}

TEST(FakeDevices, StreamStateGatesTheCallbacks) {
  auto host = fake_host();
  const StreamConfig config{48000, 1, SampleFormat::F32};
  Device mic = host->add_device({.name = "mic", .input_configs = {config}});
  Device stuck = host->add_device({.name = "stuck", .input_configs = {config}, .fail_start = true});
  Device refusing = host->add_device({.name = "refusing", .input_configs = {config}, .fail_build = true});
  int blocks = 0;
  std::vector<std::string> errors;
  auto stream = mic.build_input_stream(
      config, [&](const InputData&) { ++blocks; }, [&](const DeviceError& e) { errors.push_back(e.message); });
  ASSERT_TRUE(stream);
  auto fs = host->streams().back();
  const float block[4] = {};
  const std::span<const float> samples(block);

  EXPECT_FALSE(fs->feed(samples)) << "built paused";
  ASSERT_TRUE(stream->start());
  EXPECT_TRUE(fs->feed(samples));
  EXPECT_FALSE(fs->feed(std::span<const std::int16_t>())) << "wrong sample type";
  ASSERT_TRUE(stream->pause());
  EXPECT_FALSE(fs->feed(samples));
  fs->raise_error("unplugged");
  EXPECT_EQ(errors, std::vector<std::string>{"unplugged"});
  ASSERT_TRUE(stream->start());
  stream->stop();
  EXPECT_EQ(fs->state(), FakeStream::State::Stopped);
  EXPECT_FALSE(fs->feed(samples));
  EXPECT_FALSE(stream->start()) << "a stopped stream stays stopped";
  EXPECT_EQ(blocks, 1);

  { auto dropped = mic.build_input_stream(config, [](const InputData&) {}, {}); }
  EXPECT_EQ(host->streams().back()->state(), FakeStream::State::Stopped) << "dropping a stream stops it";

  auto s2 = stuck.build_input_stream(config, [](const InputData&) {}, {});
  ASSERT_TRUE(s2);
  EXPECT_FALSE(s2->start());
  EXPECT_FALSE(s2->pause());
  EXPECT_FALSE(refusing.build_input_stream(config, [](const InputData&) {}, {}));
}

TEST(SdlDevices, ListsNamedDevicesWithConfigurations) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  auto host = sdl_host();
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    auto dev = input ? host->default_input_device() : host->default_output_device();
    ASSERT_TRUE(dev);
    ASSERT_TRUE(dev->name());
    EXPECT_FALSE(dev->name()->empty());
    auto config = input ? dev->default_input_config() : dev->default_output_config();
    ASSERT_TRUE(config);
    EXPECT_GT(config->sample_rate, 0u);
    EXPECT_GT(config->channels, 0);
    EXPECT_TRUE(is_stream_format(config->format));
  }
  bool listed_input = false, listed_output = false;
  for (const Device& d : host->devices()) {
    ASSERT_TRUE(d.name());
    auto in = d.input_configs();
    auto out = d.output_configs();
    ASSERT_TRUE(in && out);
    EXPECT_NE(in->empty(), out->empty()) << "SDL devices record or play, not both";
    listed_input |= !in->empty();
    listed_output |= !out->empty();
  }
  EXPECT_TRUE(listed_input && listed_output);
}

TEST(SdlDevices, DiskDriverCapturesAKnownTone) {
  for (const SampleFormat format : {SampleFormat::F32, SampleFormat::I16}) {
    SCOPED_TRACE(short_name(format));
    const auto path = std::filesystem::temp_directory_path() /
                      ("brindlemar-audio-in-" + std::to_string(getpid()) + ".raw");
    const std::vector<float> tone = sine(440.0, 48000, 1.0, 0.5f);
    {
      std::ofstream f(path, std::ios::binary);
      with_sample_type(format, [&](auto tag) {
        using T = decltype(tag);
        for (float v : tone) {
          const T s = from_float<T>(v);
          f.write(reinterpret_cast<const char*>(&s), sizeof s);
        }
      });
    }
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILEIN", path.string());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "1");  // read as fast as the test takes it
    auto host = sdl_host();
    auto mic = host->default_input_device();
    ASSERT_TRUE(mic);
    std::mutex m;
    std::vector<float> heard;
    const StreamConfig config{48000, 1, format, 1024};
    auto stream = mic->build_input_stream(
        config,
        [&](const InputData& d) {
          std::lock_guard lock(m);
          append_mono(d, 1, heard);
        },
        {});
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE(stream->start());
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(m);
        if (heard.size() >= 24000) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stream->stop();
    std::filesystem::remove(path);
    ASSERT_GE(heard.size(), 24000u);
    heard.resize(24000);
    EXPECT_NEAR(estimate_frequency(heard, 48000), 440.0, 0.5);
    EXPECT_NEAR(peak(heard), 0.5f, 0.001f);
  }
}
