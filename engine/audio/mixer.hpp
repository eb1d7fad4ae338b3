#pragma once
// The mixer: the main thread starts voices and decodes ahead into one ring per voice; the render
// thread (the device callback, or the main thread on a null device) reads the rings, resamples to
// the output rate and sums. Render takes no lock and allocates nothing: the two sides meet only
// through atomics.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio/playback.hpp"
#include "engine/audio/source.hpp"

namespace engine::audio {

struct MixerConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;      // interleaved output channels, 1 to 8
  std::uint32_t max_voices = 128;  // sounds playing at once; more are dropped with a warning
};

class Mixer {
 public:
  explicit Mixer(MixerConfig config = {});
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  std::uint32_t sample_rate() const { return config_.sample_rate; }
  std::uint16_t channels() const { return config_.channels; }

  // Main thread. Starts the source with its settings; `gain` multiplies the settings' volume.
  // Bytes that do not decode give the error; a full voice table gives a sink that is already empty.
  Result<AudioSink, DecodeError> play(const AudioSource& source, const PlaybackSettings& settings,
                                      float gain = 1.0f);
  // Main thread, once per frame at least: decodes ahead, stops voices whose sinks were all dropped,
  // and frees voices the render side has let go.
  void update();
  // Voices started and not yet freed by update().
  std::size_t voices() const;

  // Render thread, one caller at a time: overwrites `out` with out.size() / channels() frames.
  void render(std::span<float> out) noexcept;

 private:
  struct Slot;
  struct Voice;
  void top_up(Voice& voice, std::uint64_t target_frames);

  MixerConfig config_;
  std::unique_ptr<Slot[]> slots_;
  std::vector<Voice> voices_;         // main thread
  std::vector<std::uint32_t> free_;   // main thread
};

}  // namespace engine::audio
