#include "engine/audio/source.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace engine::audio {
namespace {

// libsndfile reports a failed open through process-wide state; loader threads open concurrently.
std::mutex& open_mutex() {
  static std::mutex m;
  return m;
}

struct MemoryReader {
  std::shared_ptr<const Bytes> bytes;
  sf_count_t pos = 0;

  sf_count_t size() const { return static_cast<sf_count_t>(bytes->size()); }
};

sf_count_t vio_length(void* user) { return static_cast<MemoryReader*>(user)->size(); }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = r->pos;
  else if (whence == SEEK_END) base = r->size();
  const sf_count_t next = base + offset;
  if (next < 0) return -1;
  r->pos = std::min(next, r->size());
  return r->pos;
}

sf_count_t vio_read(void* out, sf_count_t count, void* user) {
  auto* r = static_cast<MemoryReader*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(r->size() - r->pos, 0, std::max<sf_count_t>(count, 0));
  if (n > 0) std::memcpy(out, r->bytes->data() + r->pos, static_cast<std::size_t>(n));
  r->pos += n;
  return n;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t vio_tell(void* user) { return static_cast<MemoryReader*>(user)->pos; }

bool starts_with(const Bytes& b, std::size_t at, std::string_view tag) {
  return b.size() >= at + tag.size() && std::memcmp(b.data() + at, tag.data(), tag.size()) == 0;
}

std::string_view codec_name(int subtype) {
  switch (subtype) {
    case SF_FORMAT_OPUS: return "Opus";
    case SF_FORMAT_FLAC: return "FLAC";
    default: return "an unknown codec";
  }
}

}  // namespace

struct Decoder::State {
  MemoryReader reader;
  SF_VIRTUAL_IO vio{vio_length, vio_seek, vio_read, vio_write, vio_tell};
  SNDFILE* file = nullptr;
  SF_INFO info{};
  AudioFormat format = AudioFormat::Wav;

  ~State() {
    if (file) sf_close(file);
  }
};

Decoder::Decoder(std::unique_ptr<State> s) : s_(std::move(s)) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

Result<Decoder, DecodeError> Decoder::open(std::shared_ptr<const Bytes> bytes) {
  using Kind = DecodeError::Kind;
  if (!bytes || bytes->empty()) return fail(DecodeError{Kind::Empty, "the file is empty"});

  auto s = std::make_unique<State>();
  if ((starts_with(*bytes, 0, "RIFF") || starts_with(*bytes, 0, "RIFX")) && starts_with(*bytes, 8, "WAVE")) {
    s->format = AudioFormat::Wav;
  } else if (starts_with(*bytes, 0, "OggS")) {
    s->format = AudioFormat::OggVorbis;
  } else {
    return fail(DecodeError{Kind::UnknownFormat, "neither a WAV nor an Ogg Vorbis stream"});
  }
  s->reader.bytes = std::move(bytes);

  {
    std::lock_guard lock(open_mutex());
    s->file = sf_open_virtual(&s->vio, SFM_READ, &s->info, &s->reader);
    if (!s->file) return fail(DecodeError{Kind::Malformed, sf_strerror(nullptr)});
  }

  const int major = s->info.format & SF_FORMAT_TYPEMASK;
  const int minor = s->info.format & SF_FORMAT_SUBMASK;
  if (s->format == AudioFormat::Wav && major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
    return fail(DecodeError{Kind::Malformed, "RIFF/WAVE header but not a WAV stream"});
  }
  if (s->format == AudioFormat::OggVorbis && (major != SF_FORMAT_OGG || minor != SF_FORMAT_VORBIS)) {
    return fail(DecodeError{Kind::NotVorbis, fmt::format("the Ogg stream holds {}, not Vorbis", codec_name(minor))});
  }
  if (s->info.channels < 1 || s->info.channels > kMaxSourceChannels) {
    return fail(DecodeError{Kind::Unsupported, fmt::format("{} channels (at most {} are played)", s->info.channels,
                                                           kMaxSourceChannels)});
  }
  if (s->info.samplerate < 1) {
    return fail(DecodeError{Kind::Unsupported, fmt::format("sample rate {}", s->info.samplerate)});
  }
  return Decoder(std::move(s));
}

AudioFormat Decoder::format() const { return s_->format; }
std::uint32_t Decoder::sample_rate() const { return static_cast<std::uint32_t>(s_->info.samplerate); }
std::uint16_t Decoder::channels() const { return static_cast<std::uint16_t>(s_->info.channels); }

std::optional<std::uint64_t> Decoder::frames() const {
  // libsndfile uses the largest count for "unknown".
  if (s_->info.frames < 0 || s_->info.frames == SF_COUNT_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(s_->info.frames);
}

std::size_t Decoder::read(std::span<float> out) {
  const auto want = static_cast<sf_count_t>(out.size() / channels());
  if (want == 0) return 0;
  const sf_count_t got = sf_readf_float(s_->file, out.data(), want);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool Decoder::rewind() { return sf_seek(s_->file, 0, SEEK_SET) == 0; }

std::optional<std::string> Decoder::stream_error() const {
  if (sf_error(s_->file) == SF_ERR_NO_ERROR) return std::nullopt;
  return std::string(sf_strerror(s_->file));
}

Result<AudioSource, DecodeError> AudioSource::from_bytes(Bytes data) {
  AudioSource source(std::move(data));
  auto decoder = source.decoder();
  if (!decoder) return fail(decoder.error());
  // Decoding the first packets catches Vorbis streams whose headers parse but whose audio does not.
  std::array<float, 256 * kMaxSourceChannels> probe{};
  decoder->read(std::span<float>(probe.data(), std::size_t{256} * decoder->channels()));
  if (auto e = decoder->stream_error()) return fail(DecodeError{DecodeError::Kind::Malformed, std::move(*e)});
  return source;
}

Result<Decoder, DecodeError> AudioSource::decoder() const { return Decoder::open(bytes); }

}  // namespace engine::audio
