#pragma once
// The voice output: a queue of output-rate samples that the device's render callback drains, a
// lock-free gain, and the top-up pass that keeps 40 ms queued from the mixed talkers.
#include <atomic>
#include <bit>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/voice/jitter.hpp"
#include "client/voice/resampler.hpp"
#include "engine/audio/device.hpp"
#include "engine/audio/playback.hpp"

namespace brindlemar::client::voice {

inline constexpr float kQueueSeconds = 0.04f;

struct PlaybackQueue {
  std::mutex mutex;
  std::deque<float> samples;
};

// The gain as f32 bits, so the callback reads it without a lock.
struct SharedGain {
  std::atomic<std::uint32_t> bits{std::bit_cast<std::uint32_t>(1.0f)};
  void store(float g) { bits.store(std::bit_cast<std::uint32_t>(g), std::memory_order_relaxed); }
  float load() const { return std::bit_cast<float>(bits.load(std::memory_order_relaxed)); }
};

struct Playback {
  engine::audio::device::Stream stream;
  std::shared_ptr<PlaybackQueue> queue;
  std::shared_ptr<SharedGain> gain;
  Resampler resampler;
  std::uint32_t rate = 48000;

  // Output samples kept queued: 40 ms at the device's rate.
  std::size_t target() const { return static_cast<std::size_t>(static_cast<float>(rate) * kQueueSeconds); }
  // Mixes and queues 20 ms blocks until the target is reached or no talker has audio.
  void top_up(Mixer& mixer, double now);

  // scratch of the top-up pass
  std::vector<float> mix_ = std::vector<float>(kBlockSamples);
  std::vector<float> out_{};
};

// The render callback: one queued sample per output frame, scaled by the gain, in every channel;
// silence when the queue runs dry.
class RenderCallback {
 public:
  RenderCallback(std::shared_ptr<PlaybackQueue> queue, std::shared_ptr<SharedGain> gain, std::uint16_t channels)
      : queue_(std::move(queue)), gain_(std::move(gain)), channels_(channels == 0 ? 1 : channels) {}
  void operator()(engine::audio::device::OutputData& data);

 private:
  template <typename T>
  void fill(std::span<T> out, float gain);
  std::shared_ptr<PlaybackQueue> queue_;
  std::shared_ptr<SharedGain> gain_;
  std::size_t channels_;
};

// The voices' gain from the engine's global volume: 1 without one, the factor's size, or the level.
float voice_gain(const engine::audio::GlobalVolume* global);

// The default output device, running. The error is the text the warning shows.
engine::Result<Playback, std::string> open_output(engine::audio::device::Host& host);

}  // namespace brindlemar::client::voice
