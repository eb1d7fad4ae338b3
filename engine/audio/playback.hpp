#pragma once
// What game code touches to play sounds: a player names a source and how to play it; the playback
// systems give it a sink once the source is loaded. Sounds are never spatial: callers compute their
// own distance rules and pass a plain volume.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/asset/handle.hpp"
#include "engine/audio/source.hpp"

namespace engine::audio {

// A gain given either as a linear factor or as a level in decibels.
class Volume {
 public:
  constexpr Volume() = default;
  static constexpr Volume linear(float factor) { return Volume(factor, false); }
  static constexpr Volume decibels(float db) { return Volume(db, true); }

  float to_linear() const { return decibels_ ? std::pow(10.0f, value_ / 20.0f) : value_; }
  bool is_decibels() const { return decibels_; }
  // The number as given (factor or decibels).
  float value() const { return value_; }

  bool operator==(const Volume&) const = default;

 private:
  constexpr Volume(float v, bool db) : value_(v), decibels_(db) {}
  float value_ = 1.0f;
  bool decibels_ = false;
};

// What happens when the sound reaches its end.
enum class PlaybackMode : std::uint8_t {
  Once,     // stop; the entity keeps its player and its (now empty) sink
  Loop,     // start again from the beginning, forever
  Despawn,  // despawn the entity
  Remove,   // strip the player, its settings and its sink from the entity
};

struct PlaybackSettings {
  PlaybackMode mode = PlaybackMode::Once;
  Volume volume = Volume::linear(1.0f);
  float speed = 1.0f;  // playback rate factor (pitch follows)
  bool paused = false;
  bool muted = false;
};

// Plays a source. Without PlaybackSettings on the entity the defaults apply.
struct AudioPlayer {
  asset::Handle<AudioSource> source;
};

// Multiplies the volume of every sink made while it holds; the default is 1.
struct GlobalVolume {
  Volume volume = Volume::linear(1.0f);
};

namespace detail {
// Shared between a sink's holders on the main thread and the mixer's render thread.
struct SinkControl {
  std::atomic<float> gain{1.0f};
  std::atomic<bool> paused{false};
  std::atomic<bool> muted{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> stop{false};
  static_assert(std::atomic<float>::is_always_lock_free);
};
}  // namespace detail

// The control of one playing sound. Copies control the same sound; the sound stops once no copy is
// left. Every call is cheap and never blocks.
class AudioSink {
 public:
  // A sink whose sound is already over (given to players whose source cannot be played).
  AudioSink() : control_(std::make_shared<detail::SinkControl>()) { control_->finished = true; }
  explicit AudioSink(std::shared_ptr<detail::SinkControl> control) : control_(std::move(control)) {}

  // The linear gain the mixer applies (settings volume times the global volume at start).
  Volume volume() const { return Volume::linear(control_->gain.load(std::memory_order_relaxed)); }
  void set_volume(Volume v) { control_->gain.store(v.to_linear(), std::memory_order_relaxed); }

  void pause() { control_->paused.store(true, std::memory_order_relaxed); }
  void play() { control_->paused.store(false, std::memory_order_relaxed); }
  bool is_paused() const { return control_->paused.load(std::memory_order_relaxed); }

  void mute() { control_->muted.store(true, std::memory_order_relaxed); }
  void unmute() { control_->muted.store(false, std::memory_order_relaxed); }
  bool is_muted() const { return control_->muted.load(std::memory_order_relaxed); }

  // True once the sound has played to its end (never for a loop) or could not be played at all.
  bool empty() const { return control_->finished.load(std::memory_order_acquire); }

 private:
  std::shared_ptr<detail::SinkControl> control_;
};

}  // namespace engine::audio
