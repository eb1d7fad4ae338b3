#pragma once
// The microphone: choosing and opening the input device, and the callback that turns each block
// into mono 48 kHz samples for the main thread. The callback shares only the MicBuffer with the game.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/voice/resampler.hpp"
#include "engine/audio/device.hpp"

namespace brindlemar::client::voice {

inline constexpr std::size_t kMicBufferCap = 48000;  // one second; a stalled game drops newer audio

// Resource: a shared handle to the captured mono 48 kHz samples.
struct MicBuffer {
  struct Shared {
    std::mutex mutex;
    std::vector<float> samples;
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  // Takes the whole list under the lock, leaving it empty; `out` is replaced.
  void take(std::vector<float>& out) const;
};

// The device's name; none when its description cannot be read.
std::optional<std::string> device_name(const engine::audio::device::Device& device);

// The microphone callback's state. Its scratch lists are reused, so a block allocates nothing once
// they have grown to the device's block size.
class MicCallback {
 public:
  MicCallback(MicBuffer buffer, std::uint16_t channels, std::uint32_t rate);
  void operator()(const engine::audio::device::InputData& data);

 private:
  template <typename T>
  void downmix(std::span<const T> samples);

  MicBuffer buffer_;
  std::size_t channels_;
  std::vector<float> mono_;
  std::vector<float> resampled_;
  Resampler resampler_;
};

// The input stream of the saved device (or the default one when it is absent), feeding `buffer`.
// It may already be running. The error is the text the warning shows.
engine::Result<engine::audio::device::Stream, std::string> open_mic(engine::audio::device::Host& host,
                                                                    const std::optional<std::string>& name,
                                                                    MicBuffer buffer);

}  // namespace brindlemar::client::voice
