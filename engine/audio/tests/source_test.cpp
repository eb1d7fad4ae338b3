#include <gtest/gtest.h>

#include <string>

#include "engine/audio/source.hpp"
#include "engine/audio/tests/audio_test_util.hpp"

using namespace engine::audio;
using namespace audio_test;

namespace {

std::vector<float> decode_all(Decoder& d) {
  std::vector<float> out;
  std::vector<float> block(512 * d.channels());
  while (std::size_t n = d.read(block)) out.insert(out.end(), block.begin(), block.begin() + n * d.channels());
  return out;
}

// The literal's bytes, embedded zeros included.
template <std::size_t N>
Bytes text(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}

}  // namespace

TEST(AudioSource, DecodesWavAndVorbisFromTheirBytes) {
  struct Case {
    const char* name;
    Container container;
    int rate;
    int channels;
    AudioFormat format;
    float tolerance;  // per sample; negative: lossy, compare pitch and level instead
  };
  const Case cases[] = {
      {"16-bit WAV, mono, 22050 Hz", Container::Wav16, 22050, 1, AudioFormat::Wav, 1.0f / 32768},
      {"float WAV, stereo, 48000 Hz", Container::WavFloat, 48000, 2, AudioFormat::Wav, 0.0f},
      {"Ogg Vorbis, stereo, 44100 Hz", Container::OggVorbis, 44100, 2, AudioFormat::OggVorbis, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> written = sine(440.0, c.rate, 0.25, 0.5f, c.channels);
    auto source = AudioSource::from_bytes(encode(c.container, c.rate, c.channels, written));
    ASSERT_TRUE(source) << source.error().message;
    auto d = source->decoder();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->format(), c.format);
    EXPECT_EQ(d->sample_rate(), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(d->channels(), c.channels);
    const std::vector<float> read = decode_all(*d);
    ASSERT_EQ(read.size(), written.size());
    if (c.tolerance >= 0) {
      for (std::size_t i = 0; i < read.size(); ++i) ASSERT_NEAR(read[i], written[i], c.tolerance) << "sample " << i;
    } else {
      EXPECT_NEAR(estimate_frequency(channel(read, c.channels, 0), c.rate), 440.0, 1.0);
      EXPECT_NEAR(rms(read), 0.5 / std::sqrt(2.0), 0.02);
    }
    // Starting over gives the first frames again.
    ASSERT_TRUE(d->rewind());
    std::vector<float> again(64 * c.channels);
    ASSERT_EQ(d->read(again), 64u);
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i], read[i]);
  }
}

TEST(AudioSource, RefusesBytesThatAreNotWavOrVorbis) {
  using Kind = DecodeError::Kind;
  const std::vector<float> tone = sine(440.0, 16000, 0.1, 0.5f);
  Bytes wav = encode(Container::Wav16, 16000, 1, tone);
  Bytes no_fmt = text("RIFF\x1c\0\0\0WAVEdata\x10\0\0\0");
  no_fmt.resize(36, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    Kind kind;
  };
  const Case cases[] = {
      {"zero-length file", {}, Kind::Empty},
      {"text", text("this is not a sound file at all"), Kind::UnknownFormat},
      {"AIFF", encode(Container::Aiff, 16000, 1, tone), Kind::UnknownFormat},
      {"FLAC", encode(Container::Flac, 16000, 1, tone), Kind::UnknownFormat},
      {"WAV without a format chunk", no_fmt, Kind::Malformed},
      {"WAV cut inside its header", Bytes(wav.begin(), wav.begin() + 20), Kind::Malformed},
      {"Ogg page of garbage", text("OggS\0\x02garbage garbage garbage garbage garbage garbage"), Kind::Malformed},
      {"Ogg Opus", encode(Container::OggOpus, 48000, 1, sine(440.0, 48000, 0.1, 0.5f)), Kind::NotVorbis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = AudioSource::from_bytes(c.bytes);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().kind, c.kind) << source.error().message;
    EXPECT_FALSE(source.error().message.empty());
    EXPECT_EQ(fmt::format("({})", source.error()), "(" + source.error().message + ")");
  }
}
