#pragma once
// Audio source assets: a sound file's bytes, shared and immutable, decoded again each time a sound
// starts. Only WAV and Ogg Vorbis are recognised, from the bytes themselves, never from a file name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "engine/base/result.hpp"

namespace engine::audio {

// File extensions an asset loader hands to AudioSource::from_bytes, in order of preference.
inline constexpr std::array<std::string_view, 4> kAudioSourceExtensions{"wav", "oga", "ogg", "spx"};

// The mixer's channel limit; sources with more channels are refused.
inline constexpr std::uint16_t kMaxSourceChannels = 8;

enum class AudioFormat : std::uint8_t { Wav, OggVorbis };

// Why some bytes cannot be played. `message` is the decoder's own text where it gave one.
struct DecodeError {
  enum class Kind : std::uint8_t {
    Empty,            // no bytes at all
    UnknownFormat,    // neither a RIFF/WAVE nor an Ogg stream
    NotVorbis,        // an Ogg stream whose codec is not Vorbis
    Malformed,        // the container or stream headers do not parse
    Unsupported,      // parses, but cannot be played (channel count, sample rate)
  };
  Kind kind = Kind::Malformed;
  std::string message;
};

using Bytes = std::vector<std::uint8_t>;

// An open decoder over a source's bytes. Move-only; not shared between threads.
class Decoder {
 public:
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;
  ~Decoder();

  // Sniffs the format (WAV first, then Ogg Vorbis) and parses the headers.
  static Result<Decoder, DecodeError> open(std::shared_ptr<const Bytes> bytes);

  AudioFormat format() const;
  std::uint32_t sample_rate() const;
  std::uint16_t channels() const;
  // Frames in the stream, when the container says.
  std::optional<std::uint64_t> frames() const;

  // Decodes up to out.size() / channels() frames of interleaved samples; returns the frames written.
  // Zero means the end of the stream (or data past which nothing decodes).
  std::size_t read(std::span<float> out);
  // Back to the first frame; false when the stream cannot seek.
  bool rewind();
  // The decoder's complaint about the data read so far, if any.
  std::optional<std::string> stream_error() const;

 private:
  struct State;
  explicit Decoder(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// The asset: the file's bytes.
struct AudioSource {
  std::shared_ptr<const Bytes> bytes;

  AudioSource() = default;
  // Takes the bytes as they are; use from_bytes when they come from outside.
  explicit AudioSource(Bytes data) : bytes(std::make_shared<const Bytes>(std::move(data))) {}

  // The loader's check: keeps the bytes only when a decoder opens on them and decodes the first
  // packets.
  static Result<AudioSource, DecodeError> from_bytes(Bytes data);

  Result<Decoder, DecodeError> decoder() const;
  std::span<const std::uint8_t> data() const {
    return bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>();
  }
};

}  // namespace engine::audio

template <>
struct fmt::formatter<engine::audio::DecodeError> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const engine::audio::DecodeError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
