#include "tools/gen_audio/synth.hpp"

#include <cmath>
#include <numbers>

namespace brindlemar::gen_audio {

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

std::uint32_t fnv(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return h;
}

// A fixed generator, so the noise is the same on every machine.
struct Lcg {
  std::uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }
};

std::size_t frames(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

// Frequency sweeping from f0 to f1, with a quick attack and an exponential decay.
std::vector<float> sweep(double seconds, double f0, double f1, double decay, float gain) {
  std::vector<float> out(frames(seconds));
  double phase = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = f0 + (f1 - f0) * t / seconds;
    phase += kTau * f / kRate;
    const double env = std::min(1.0, t / 0.004) * std::exp(-decay * t) * (1.0 - t / seconds);
    out[i] = static_cast<float>(gain * env * (std::sin(phase) + 0.3 * std::sin(2.0 * phase)));
  }
  return out;
}

void add_noise(std::vector<float>& out, std::uint32_t seed, double decay, float gain) {
  Lcg rng{seed};
  float low = 0.0f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    low += 0.35f * (rng.next() - low);
    out[i] += static_cast<float>(gain * std::exp(-decay * t) * std::min(1.0, t / 0.002)) * low;
  }
}

// Notes one after another, each with its own fade in and out, so the clip can also loop cleanly.
std::vector<float> notes(std::initializer_list<double> freqs, double note_seconds, float gain) {
  std::vector<float> out;
  const std::size_t n = frames(note_seconds);
  for (double f : freqs) {
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double env = std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
      out.push_back(static_cast<float>(gain * env * (std::sin(kTau * f * t) + 0.25 * std::sin(kTau * 2 * f * t))));
    }
  }
  return out;
}

// Whole cycles of every partial over the loop, so its end meets its start.
std::vector<float> drone(double seconds, float gain) {
  std::vector<float> out(frames(seconds));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(out.size());  // 0..1 over the loop
    const double swell = 0.6 + 0.4 * std::sin(kTau * 2.0 * x);
    out[i] = static_cast<float>(gain * swell *
                                (std::sin(kTau * 165.0 * x) + 0.5 * std::sin(kTau * 247.0 * x) +
                                 0.25 * std::sin(kTau * 331.0 * x)));
  }
  return out;
}

}  // namespace

std::vector<float> synthesize(std::string_view name) {
  const std::uint32_t h = fnv(name);
  const double pitch = 1.0 + static_cast<double>(h % 97) / 97.0;  // one octave of spread per family
  if (name == "ambient_loop") return drone(4.0, 0.25f);
  if (name == "lobby_music") return notes({220.0, 277.18, 329.63, 277.18, 196.0, 246.94, 293.66, 246.94}, 0.5, 0.3f);
  if (name == "results_music") return notes({261.63, 329.63, 392.0, 523.25, 392.0, 523.25}, 0.4, 0.3f);
  if (name == "victory") return notes({392.0, 493.88, 587.33, 783.99}, 0.18, 0.5f);
  if (name == "defeat") return notes({392.0, 349.23, 311.13, 261.63}, 0.22, 0.5f);
  if (name == "livegiving_success" || name == "prayer") return notes({523.25 * pitch / 1.5, 659.25 * pitch / 1.5}, 0.15, 0.5f);
  if (name == "menu_click") return sweep(0.03, 1800.0, 1200.0, 120.0, 0.5f);
  if (name == "low_volume_menu_click") return sweep(0.02, 2400.0, 2000.0, 160.0, 0.3f);
  if (name == "no_cast") return sweep(0.15, 140.0, 110.0, 10.0, 0.5f);
  if (name == "male_death1") return sweep(0.6, 320.0, 110.0, 3.0, 0.6f);
  if (name == "female_death1") return sweep(0.6, 620.0, 260.0, 3.0, 0.6f);
  if (name == "shrine_destroyed") {
    auto out = sweep(0.8, 90.0, 40.0, 4.0, 0.4f);
    add_noise(out, h, 4.0, 0.6f);
    return out;
  }
  if (name.starts_with("rune_")) {
    auto out = notes({330.0 * pitch, 495.0 * pitch}, 0.16, 0.45f);
    add_noise(out, h, 12.0, 0.15f);
    return out;
  }
  if (name.starts_with("cast_")) return sweep(0.25, 300.0 * pitch, 900.0 * pitch, 8.0, 0.45f);
  if (name.ends_with("_bounce")) return sweep(0.12, 1200.0 * pitch, 900.0 * pitch, 25.0, 0.4f);
  // Hits: a thud with a burst of noise.
  auto out = sweep(0.2, 180.0 * pitch, 80.0 * pitch, 18.0, 0.4f);
  add_noise(out, h, 20.0, 0.5f);
  return out;
}

}  // namespace brindlemar::gen_audio
