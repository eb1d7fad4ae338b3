/*
 * Opens a microphone and delivers its sound as 48 kHz mono floats. open_mic chooses the device and
 * gives its stream a MicCallback, which averages the channels, resamples and appends to the shared
 * buffer; MicBuffer::take empties that buffer for the consumer. The samples are the only data both
 * sides touch, and each does so under the shared mutex. The callback's other vectors are its own
 * scratch space.
 */
#include "client/voice/mic.hpp"

#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include "client/voice/codec.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::voice {

namespace dev = engine::audio::device;

void MicBuffer::take(std::vector<float>& out) const {
  // Has to come before the swap, or the caller's old samples would land in the shared buffer.
  // Swapping keeps the lock short and hands the caller's spare capacity back for reuse.
  out.clear();
  std::lock_guard lock(shared->mutex);
  out.swap(shared->samples);
}

std::optional<std::string> device_name(const dev::Device& device) {
  auto name = device.name();
  if (!name) return std::nullopt;
  return std::move(*name);
}

// A channel count of 0 becomes 1, because downmix advances by this number and a step of zero would
// not end.
MicCallback::MicCallback(MicBuffer buffer, std::uint16_t channels, std::uint32_t rate)
    : buffer_(std::move(buffer)),
      channels_(channels == 0 ? 1 : channels),
      resampler_(Resampler::between(static_cast<double>(rate), static_cast<double>(kVoiceRate))) {}

namespace {
float to_f32(float x) { return x; }
// Dividing by 32768 maps -32768 to -1 and 16384 to 0.5; the largest value, 32767, stays just under
// 1.
float to_f32(std::int16_t x) { return static_cast<float>(x) / 32768.0f; }
float to_f32(std::int32_t x) { return static_cast<float>(static_cast<double>(x) / 2147483648.0); }
// Unsigned samples have silence in the middle, so the offset comes off first: 0 gives -1, 32768
// gives 0 and 49152 gives 0.5.
float to_f32(std::uint16_t x) { return static_cast<float>(static_cast<int>(x) - 32768) / 32768.0f; }
}  // namespace

template <typename T>
void MicCallback::downmix(std::span<const T> samples) {
  mono_.clear();
  for (std::size_t at = 0; at < samples.size(); at += channels_) {
    // The last group may be incomplete: five samples in stereo make three mono values, the third
    // from one sample alone and divided by 1.
    const std::size_t n = std::min(channels_, samples.size() - at);
    float sum = 0.0f;
    for (std::size_t c = 0; c < n; ++c) sum += to_f32(samples[at + c]);
    mono_.push_back(sum / static_cast<float>(n));
  }
}

void MicCallback::operator()(const dev::InputData& data) {
  switch (data.format()) {
    case dev::SampleFormat::I16: downmix(data.as<std::int16_t>()); break;
    case dev::SampleFormat::I32: downmix(data.as<std::int32_t>()); break;
    case dev::SampleFormat::U16: downmix(data.as<std::uint16_t>()); break;
    case dev::SampleFormat::F32: downmix(data.as<float>()); break;
    default: return;
  }
  // The resampler appends to its output, so the previous chunk has to be cleared out first.
  resampled_.clear();
  resampler_.push(mono_, resampled_);
  // Locked only after the conversion work, so take waits for no more than the append.
  std::lock_guard lock(buffer_.shared->mutex);
  auto& samples = buffer_.shared->samples;
  // The cap is tested before the append, so one chunk may carry the size past it; after that new
  // sound is dropped until take empties the buffer.
  if (samples.size() < kMicBufferCap) samples.insert(samples.end(), resampled_.begin(), resampled_.end());
}

engine::Result<dev::Stream, std::string> open_mic(dev::Host& host, const std::optional<std::string>& name,
                                                  MicBuffer buffer) {
  std::optional<dev::Device> device;
  if (name) {
    for (auto& candidate : host.devices()) {
      const auto configs = candidate.input_configs();
      if (!configs || configs->empty()) continue;
      // A device without a name yields no value and so matches no stored name.
      if (device_name(candidate) == *name) {
        device = std::move(candidate);
        break;
      }
    }
  }
  // Reached with no name set and also when the named device is gone, so an unplugged microphone
  // falls back to the default.
  if (!device) device = host.default_input_device();
  if (!device) return engine::fail(std::string("no input device"));
  auto config = device->default_input_config();
  if (!config) return engine::fail(config.error().message);
  if (!dev::is_stream_format(config->format))
    return engine::fail(fmt::format("unsupported microphone format {}", dev::short_name(config->format)));
  dev::StreamConfig stream = *config;
  // The callback below gets the reported count and makes the same correction from 0 to 1 itself,
  // so both agree on the layout.
  stream.channels = std::max<std::uint16_t>(stream.channels, 1);
  stream.buffer_frames = 0;
  auto built = device->build_input_stream(
      stream, MicCallback(std::move(buffer), config->channels, config->sample_rate),
      [](const dev::DeviceError& e) { ENGINE_WARN("voice: microphone stream error: {}", e.message); });
  if (!built) return engine::fail(built.error().message);
  return std::move(*built);
}

}  // namespace brindlemar::client::voice
