#pragma once
// The game's sound output: a mixer on the system's default output device (SDL), or on a null device
// that renders on the main thread as time passes, so sounds progress and end the same way without
// hardware.
#include <cstdint>
#include <memory>

#include "engine/audio/mixer.hpp"

namespace engine::audio {

class AudioOutput {
 public:
  // The system's default output device; a null device (with a warning) when there is none.
  static AudioOutput open_default();
  static AudioOutput null(MixerConfig config = {});

  AudioOutput(AudioOutput&&) noexcept;
  AudioOutput& operator=(AudioOutput&&) noexcept;
  ~AudioOutput();

  bool is_null() const;
  Mixer& mixer();
  const Mixer& mixer() const;

  // Main thread, once per frame: keeps the mixer fed and frees finished voices. A null device also
  // renders `elapsed_ns` worth of frames. A device that went away is dropped for a null device.
  void advance(std::uint64_t elapsed_ns);

 private:
  struct Impl;
  explicit AudioOutput(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::audio
