#pragma once
// A local talker over fake devices: each frame runs the push-to-talk step and the microphone
// driver as the systems do, then the fake microphone delivers one block of its signal.
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "client/voice/state.hpp"
#include "engine/audio/fake_device.hpp"

namespace brindlemar::client::voice::test_support {

namespace dev = engine::audio::device;

inline dev::StreamConfig config(std::uint32_t rate, std::uint16_t channels, dev::SampleFormat format) {
  return {rate, channels, format, 0};
}

// A 440 Hz tone at half scale (or silence), `channels` copies per frame, as T.
template <typename T>
std::vector<T> tone_block(std::uint64_t first, std::size_t frames, std::uint32_t rate, std::uint16_t channels,
                          float level) {
  std::vector<T> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(first + i) / rate;
    const float x = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * t));
    T v{};
    if constexpr (std::is_same_v<T, float>) v = x;
    else if constexpr (std::is_same_v<T, std::int16_t>) v = static_cast<std::int16_t>(x * 32767.0f);
    else if constexpr (std::is_same_v<T, std::int32_t>) v = static_cast<std::int32_t>(static_cast<double>(x) * 2147483647.0);
    else v = static_cast<std::uint16_t>(static_cast<int>(x * 32767.0f) + 32768);
    for (std::uint16_t c = 0; c < std::max<std::uint16_t>(channels, 1); ++c) out.push_back(v);
  }
  return out;
}

struct Talker {
  std::shared_ptr<dev::FakeHost> host = std::make_shared<dev::FakeHost>();
  VoiceState state;
  VoiceDevices devices{.host = host};
  MicBuffer buffer;
  std::optional<std::string> device_name;
  bool enabled = true;
  bool in_lobby = true;
  bool settings_changed = true;  // the driver's first run counts as a change
  float level = 0.5f;
  std::uint64_t fed = 0;  // device frames fed so far

  // One 10 ms game frame; the microphone delivers 10 ms of audio after the systems ran.
  PttOutcome frame(bool key_held) {
    std::vector<float> taken;
    buffer.take(taken);
    auto out = ptt_step(state, wants_to_transmit(state, enabled, in_lobby, false, key_held), taken);
    drive_mic_step(devices, state, settings_changed, device_name, buffer);
    settings_changed = false;
    feed();
    return out;
  }

  std::shared_ptr<dev::FakeStream> mic() const {
    for (const auto& s : host->streams())
      if (s->is_input() && s->state() != dev::FakeStream::State::Stopped) return s;
    return nullptr;
  }

 private:
  void feed() {
    const auto s = mic();
    if (!s || s->state() != dev::FakeStream::State::Playing) return;
    const auto& c = s->config();
    const std::size_t frames = c.sample_rate / 100;
    switch (c.format) {
      case dev::SampleFormat::I16: s->feed<std::int16_t>(tone_block<std::int16_t>(fed, frames, c.sample_rate, c.channels, level)); break;
      case dev::SampleFormat::I32: s->feed<std::int32_t>(tone_block<std::int32_t>(fed, frames, c.sample_rate, c.channels, level)); break;
      case dev::SampleFormat::U16: s->feed<std::uint16_t>(tone_block<std::uint16_t>(fed, frames, c.sample_rate, c.channels, level)); break;
      default: s->feed<float>(tone_block<float>(fed, frames, c.sample_rate, c.channels, level)); break;
    }
    fed += frames;
  }
};

}  // namespace brindlemar::client::voice::test_support
