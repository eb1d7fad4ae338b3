#pragma once
// Sound files and signal checks for the audio tests. Files are written with libsndfile into memory.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <span>
#include <stdexcept>
#include <vector>

#include "engine/audio/source.hpp"

namespace audio_test {

using engine::audio::Bytes;

enum class Container : int {
  Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
  WavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT,
  OggVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS,
  OggOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS,
  Aiff = SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
  Flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
};

struct MemoryFile {
  Bytes bytes;
  sf_count_t pos = 0;
};

inline sf_count_t mf_len(void* u) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size()); }
inline sf_count_t mf_seek(sf_count_t off, int whence, void* u) {
  auto* f = static_cast<MemoryFile*>(u);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : mf_len(u);
  f->pos = base + off;
  return f->pos;
}
inline sf_count_t mf_read(void* out, sf_count_t n, void* u) {
  auto* f = static_cast<MemoryFile*>(u);
  const sf_count_t avail = std::max<sf_count_t>(0, mf_len(u) - f->pos);
  n = std::min(n, avail);
  std::memcpy(out, f->bytes.data() + f->pos, static_cast<std::size_t>(n));
  f->pos += n;
  return n;
}
inline sf_count_t mf_write(const void* in, sf_count_t n, void* u) {
  auto* f = static_cast<MemoryFile*>(u);
  const auto end = static_cast<std::size_t>(f->pos + n);
  if (f->bytes.size() < end) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->pos, in, static_cast<std::size_t>(n));
  f->pos += n;
  return n;
}
inline sf_count_t mf_tell(void* u) { return static_cast<MemoryFile*>(u)->pos; }

// A sound file of the interleaved samples.
inline Bytes encode(Container c, int rate, int channels, std::span<const float> samples) {
  MemoryFile file;
  SF_VIRTUAL_IO vio{mf_len, mf_seek, mf_read, mf_write, mf_tell};
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = static_cast<int>(c);
  SNDFILE* sf = sf_open_virtual(&vio, SFM_WRITE, &info, &file);
  if (!sf) throw std::runtime_error(sf_strerror(nullptr));
  sf_writef_float(sf, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(sf);
  return file.bytes;
}

inline std::vector<float> sine(double freq, int rate, double seconds, float amplitude, int channels = 1) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[i * channels + c] =
          amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  return out;
}

inline std::vector<float> constant(float value, std::size_t frames, int channels = 1) {
  return std::vector<float>(frames * channels, value);
}

// Every `channels`-th sample starting at `channel`.
inline std::vector<float> channel(std::span<const float> interleaved, int channels, int which) {
  std::vector<float> out;
  for (std::size_t i = which; i < interleaved.size(); i += channels) out.push_back(interleaved[i]);
  return out;
}

// Frequency from the spacing of upward zero crossings (interpolated between samples).
inline double estimate_frequency(std::span<const float> x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * rate / (last - first);
}

inline float peak(std::span<const float> x) {
  float p = 0.0f;
  for (float v : x) p = std::max(p, std::abs(v));
  return p;
}

inline double rms(std::span<const float> x) {
  double s = 0;
  for (float v : x) s += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

}  // namespace audio_test
