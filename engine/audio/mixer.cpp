#include "engine/audio/mixer.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "engine/base/log.hpp"

namespace engine::audio {
namespace {

constexpr double kRingSeconds = 0.5;     // decoded ahead of the render side
constexpr double kPrefillSeconds = 0.1;  // decoded before a voice is handed over
constexpr std::uint32_t kMinRingFrames = 1024;
constexpr float kMaxSpeedForRing = 16.0f;

enum SlotState : std::uint8_t { kFree, kLive, kReleased };

constexpr std::int8_t kSilent = -1;
constexpr std::int8_t kAverage = -2;

}  // namespace

// One voice as the render side sees it. Fields above the line are written by the main thread while
// the slot is free and published by the store of kLive; the render side owns those below it.
struct Mixer::Slot {
  std::atomic<std::uint8_t> state{kFree};
  std::atomic<std::uint64_t> written{0};   // frames the main thread has put in the ring
  std::atomic<std::uint64_t> consumed{0};  // frames the render side has taken
  std::atomic<bool> end{false};            // nothing will be written after `written`

  detail::SinkControl* control = nullptr;
  std::vector<float> ring;
  std::uint64_t ring_mask = 0;  // ring frames - 1 (a power of two)
  std::uint16_t source_channels = 1;
  double step = 1.0;  // source frames per output frame
  std::int8_t map[kMaxSourceChannels] = {};
  // ----
  double pos = 1.0;  // between frame a (0) and frame b (1)
  bool have_b = false;
  float a[kMaxSourceChannels] = {};
  float b[kMaxSourceChannels] = {};
};

struct Mixer::Voice {
  std::uint32_t slot;
  std::shared_ptr<detail::SinkControl> control;
  Decoder decoder;
  bool loop = false;
  bool ended = false;               // the end has been published
  std::uint64_t since_rewind = 0;   // frames decoded since the last rewind
};

Mixer::Mixer(MixerConfig config) : config_(config) {
  config_.channels = std::clamp<std::uint16_t>(config_.channels, 1, kMaxSourceChannels);
  config_.sample_rate = std::max<std::uint32_t>(config_.sample_rate, 1);
  config_.max_voices = std::max<std::uint32_t>(config_.max_voices, 1);
  slots_ = std::make_unique<Slot[]>(config_.max_voices);
  free_.reserve(config_.max_voices);
  for (std::uint32_t i = config_.max_voices; i-- > 0;) free_.push_back(i);
}

Mixer::~Mixer() = default;

std::size_t Mixer::voices() const { return voices_.size(); }

Result<AudioSink, DecodeError> Mixer::play(const AudioSource& source, const PlaybackSettings& settings, float gain) {
  auto decoder = source.decoder();
  if (!decoder) return fail(decoder.error());
  if (free_.empty()) {
    ENGINE_WARN("audio: {} sounds are already playing; a new one is dropped", config_.max_voices);
    return AudioSink();
  }
  float speed = settings.speed;
  if (!std::isfinite(speed) || speed <= 0.0f) {
    ENGINE_WARN("audio: playback speed {} is not a positive number; playing at 1", speed);
    speed = 1.0f;
  }

  auto control = std::make_shared<detail::SinkControl>();
  control->gain.store(settings.volume.to_linear() * gain, std::memory_order_relaxed);
  control->paused.store(settings.paused, std::memory_order_relaxed);
  control->muted.store(settings.muted, std::memory_order_relaxed);

  const std::uint32_t index = free_.back();
  free_.pop_back();
  Slot& s = slots_[index];
  const std::uint16_t sc = decoder->channels();
  const double rate = decoder->sample_rate();
  const auto ring_frames = std::bit_ceil(std::max<std::uint64_t>(
      kMinRingFrames,
      static_cast<std::uint64_t>(std::ceil(rate * kRingSeconds * std::min(speed, kMaxSpeedForRing)))));
  s.control = control.get();
  s.ring.resize(ring_frames * sc);
  s.ring_mask = ring_frames - 1;
  s.source_channels = sc;
  s.step = rate / config_.sample_rate * speed;
  for (std::uint16_t c = 0; c < config_.channels; ++c) {
    if (config_.channels == 1 && sc > 1) s.map[c] = kAverage;
    else if (sc == 1) s.map[c] = 0;
    else s.map[c] = c < sc ? static_cast<std::int8_t>(c) : kSilent;
  }
  s.written.store(0, std::memory_order_relaxed);
  s.consumed.store(0, std::memory_order_relaxed);
  s.end.store(false, std::memory_order_relaxed);
  s.pos = 1.0;
  s.have_b = false;
  std::fill(std::begin(s.a), std::end(s.a), 0.0f);

  voices_.push_back(Voice{index, control, std::move(*decoder), settings.mode == PlaybackMode::Loop});
  top_up(voices_.back(), static_cast<std::uint64_t>(std::ceil(rate * kPrefillSeconds * speed)));
  s.state.store(kLive, std::memory_order_release);
  return AudioSink(std::move(control));
}

void Mixer::top_up(Voice& v, std::uint64_t target) {
  if (v.ended) return;
  Slot& s = slots_[v.slot];
  const std::uint64_t capacity = s.ring_mask + 1;
  target = std::min(target, capacity);
  std::uint64_t w = s.written.load(std::memory_order_relaxed);
  const std::uint64_t r = s.consumed.load(std::memory_order_acquire);
  const std::uint16_t ch = s.source_channels;
  while (w - r < target) {
    const std::uint64_t at = w & s.ring_mask;
    const std::uint64_t room = std::min(target - (w - r), capacity - at);
    const std::size_t n = v.decoder.read(std::span<float>(s.ring.data() + at * ch, room * ch));
    if (n > 0) {
      w += n;
      v.since_rewind += n;
      continue;
    }
    // End of the stream. A loop starts over, unless the stream gave nothing since the last start.
    if (v.loop && v.since_rewind > 0 && v.decoder.rewind()) {
      v.since_rewind = 0;
      continue;
    }
    v.ended = true;
    break;
  }
  s.written.store(w, std::memory_order_release);
  if (v.ended) s.end.store(true, std::memory_order_release);
}

void Mixer::update() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    Voice& v = voices_[i];
    Slot& s = slots_[v.slot];
    if (s.state.load(std::memory_order_acquire) == kReleased) {
      s.control = nullptr;
      s.state.store(kFree, std::memory_order_relaxed);
      free_.push_back(v.slot);
      continue;
    }
    if (v.control.use_count() == 1) {
      // Every sink is gone; the render side lets the voice go on its next pass.
      v.control->stop.store(true, std::memory_order_relaxed);
    } else {
      const double ahead = s.step * config_.sample_rate * kRingSeconds;
      top_up(v, static_cast<std::uint64_t>(std::ceil(ahead)));
    }
    if (kept != i) voices_[kept] = std::move(v);
    ++kept;
  }
  voices_.erase(voices_.begin() + static_cast<std::ptrdiff_t>(kept), voices_.end());
}

void Mixer::render(std::span<float> out) noexcept {
  std::fill(out.begin(), out.end(), 0.0f);
  const std::uint16_t oc = config_.channels;
  const std::size_t frames = out.size() / oc;

  for (std::uint32_t i = 0; i < config_.max_voices; ++i) {
    Slot& s = slots_[i];
    if (s.state.load(std::memory_order_acquire) != kLive) continue;
    detail::SinkControl& ctl = *s.control;
    if (ctl.stop.load(std::memory_order_relaxed)) {
      s.state.store(kReleased, std::memory_order_release);
      continue;
    }
    if (ctl.paused.load(std::memory_order_relaxed)) continue;
    float gain = ctl.muted.load(std::memory_order_relaxed) ? 0.0f : ctl.gain.load(std::memory_order_relaxed);
    if (!std::isfinite(gain)) gain = 0.0f;

    // Read the end flag before the write position: everything written before the end is then visible.
    const bool end = s.end.load(std::memory_order_acquire);
    const std::uint64_t w = s.written.load(std::memory_order_acquire);
    std::uint64_t r = s.consumed.load(std::memory_order_relaxed);
    const std::uint16_t sc = s.source_channels;
    bool finished = false;

    for (std::size_t f = 0; f < frames; ++f) {
      bool starved = false;
      for (;;) {
        if (!s.have_b) {
          if (r == w) {
            starved = true;
            break;
          }
          const float* src = s.ring.data() + (r & s.ring_mask) * sc;
          std::copy(src, src + sc, s.b);
          ++r;
          s.have_b = true;
        }
        if (s.pos <= 1.0) break;
        std::copy(s.b, s.b + sc, s.a);
        s.have_b = false;
        s.pos -= 1.0;
      }
      if (starved) {
        finished = end;
        break;
      }
      const auto t = static_cast<float>(s.pos);
      float* o = out.data() + f * oc;
      for (std::uint16_t c = 0; c < oc; ++c) {
        const std::int8_t m = s.map[c];
        float v = 0.0f;
        if (m >= 0) {
          v = s.a[m] + (s.b[m] - s.a[m]) * t;
        } else if (m == kAverage) {
          for (std::uint16_t k = 0; k < sc; ++k) v += s.a[k] + (s.b[k] - s.a[k]) * t;
          v /= static_cast<float>(sc);
        }
        o[c] += v * gain;
      }
      s.pos += s.step;
    }
    s.consumed.store(r, std::memory_order_release);
    if (finished) {
      ctl.finished.store(true, std::memory_order_release);
      s.state.store(kReleased, std::memory_order_release);
    }
  }

  for (float& x : out) {
    if (x > 1.0f) x = 1.0f;
    else if (x < -1.0f) x = -1.0f;
    else if (x != x) x = 0.0f;  // a NaN in a source must not poison the device
  }
}

}  // namespace engine::audio
