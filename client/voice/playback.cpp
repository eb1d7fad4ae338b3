/*
 * Keeps a short queue of mixed voice between the game and the audio device. The top-up pass mixes,
 * resamples and appends blocks; the device's callback pops samples, scales them and converts them
 * to its own format. The two sides meet only in the locked queue and the atomic gain. Resampling
 * happens on the filling side, so queued samples are already at the device's rate.
 */
#include "client/voice/playback.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

#include "engine/base/log.hpp"

namespace brindlemar::client::voice {

namespace dev = engine::audio::device;

void Playback::top_up(Mixer& mixer, double now) {
  const std::size_t want = target();
  for (;;) {
    {
      std::lock_guard lock(queue->mutex);
      if (queue->samples.size() >= want) return;
    }
    // The lock is released while mixing and resampling, so the render callback does not wait for
    // them. Whole blocks are added, so the queue may end above the target: 1900 samples against
    // 1920 at 48 kHz still gain another block.
    if (!mixer.mix_block(now, mix_)) return;
    out_.clear();
    resampler.push(mix_, out_);
    std::lock_guard lock(queue->mutex);
    queue->samples.insert(queue->samples.end(), out_.begin(), out_.end());
  }
}

namespace {

template <typename T>
T from_f32(float x);
template <>
float from_f32<float>(float x) {
  return x;
}
template <>
std::int16_t from_f32<std::int16_t>(float x) {
  // 1.0 scales to 32768, one past the largest 16-bit value, and is clamped to 32767. The negated
  // test below also catches NaN, which becomes 0.
  const float v = std::trunc(x * 32768.0f);
  if (!(v > -32768.0f)) return v != v ? 0 : -32768;
  return v >= 32767.0f ? 32767 : static_cast<std::int16_t>(v);
}
template <>
std::int32_t from_f32<std::int32_t>(float x) {
  // A double holds 32-bit integers exactly; a float would round the upper limit 2147483647 to
  // 2147483648.
  const double v = std::trunc(static_cast<double>(x) * 2147483648.0);
  if (v != v) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}
template <>
std::uint16_t from_f32<std::uint16_t>(float x) {
  // Flipping the top bit moves silence to the middle of the range: 0 gives 32768, -32768 gives 0
  // and 32767 gives 65535.
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(from_f32<std::int16_t>(x)) ^ 0x8000u);
}

}  // namespace

template <typename T>
void RenderCallback::fill(std::span<T> out, float gain) {
  std::lock_guard lock(queue_->mutex);
  auto& q = queue_->samples;
  for (std::size_t at = 0; at < out.size(); at += channels_) {
    float x = 0.0f;
    if (!q.empty()) {
      x = q.front();
      q.pop_front();
    }
    const T v = from_f32<T>(x * gain);
    // The bound keeps a last frame with fewer samples than channels inside the span.
    for (std::size_t c = at; c < std::min(at + channels_, out.size()); ++c) out[c] = v;
  }
}

void RenderCallback::operator()(dev::OutputData& data) {
  const float gain = gain_->load();
  switch (data.format()) {
    case dev::SampleFormat::I16: fill(data.as<std::int16_t>(), gain); break;
    case dev::SampleFormat::I32: fill(data.as<std::int32_t>(), gain); break;
    case dev::SampleFormat::U16: fill(data.as<std::uint16_t>(), gain); break;
    case dev::SampleFormat::F32: fill(data.as<float>(), gain); break;
    default: break;
  }
}

float voice_gain(const engine::audio::GlobalVolume* global) {
  if (!global) return 1.0f;
  const auto& v = global->volume;
  // -20 dB gives 0.1; a linear factor of -0.5 gives 0.5.
  return v.is_decibels() ? std::pow(10.0f, v.value() / 20.0f) : std::abs(v.value());
}

engine::Result<Playback, std::string> open_output(dev::Host& host) {
  auto device = host.default_output_device();
  if (!device) return engine::fail(std::string("no output device"));
  auto config = device->default_output_config();
  if (!config) return engine::fail(config.error().message);
  if (!dev::is_stream_format(config->format))
    return engine::fail(fmt::format("unsupported output format {}", dev::short_name(config->format)));
  auto queue = std::make_shared<PlaybackQueue>();
  auto gain = std::make_shared<SharedGain>();
  dev::StreamConfig stream_config = *config;
  // Raised to 1 before both the stream and its callback are given the count, so they agree on the
  // frame size.
  stream_config.channels = std::max<std::uint16_t>(stream_config.channels, 1);
  stream_config.buffer_frames = 0;
  auto stream = device->build_output_stream(
      stream_config, RenderCallback(queue, gain, stream_config.channels),
      [](const dev::DeviceError& e) { ENGINE_WARN("voice: output stream error: {}", e.message); });
  if (!stream) return engine::fail(stream.error().message);
  if (auto started = stream->start(); !started) return engine::fail(started.error().message);
  return Playback{std::move(*stream), std::move(queue), std::move(gain),
                  Resampler::between(48000.0, static_cast<double>(config->sample_rate)), config->sample_rate};
}

}  // namespace brindlemar::client::voice
