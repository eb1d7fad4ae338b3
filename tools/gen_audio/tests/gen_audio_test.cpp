// The generated clips decode, loops meet themselves, and the shipped tree covers the whole table.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "client/audio/clips.hpp"
#include "client/base/content.hpp"
#include "engine/audio/source.hpp"
#include "tools/gen_audio/synth.hpp"
#include "tools/gen_audio/wav_writer.hpp"

namespace brindlemar::gen_audio {
namespace {

TEST(WavWriter, TheDecoderReadsBackWhatWasWritten) {
  const std::vector<float> samples{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f};
  auto source = engine::audio::AudioSource::from_bytes(wav_pcm16(samples, kRate));
  ASSERT_TRUE(source) << source.error().message;
  auto decoder = source->decoder();
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->sample_rate(), kRate);
  EXPECT_EQ(decoder->channels(), 1);
  std::vector<float> back(16);
  ASSERT_EQ(decoder->read(back), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    EXPECT_NEAR(back[i], std::clamp(samples[i], -1.0f, 1.0f), 1e-4f) << i;
}

TEST(Synth, SameBytesEveryRunAndLoopsWithoutAClick) {
  EXPECT_EQ(wav_pcm16(synthesize("rune_bleed"), kRate), wav_pcm16(synthesize("rune_bleed"), kRate));
  EXPECT_NE(synthesize("fire_hit"), synthesize("ice_hit"));
  for (const char* loop : {"ambient_loop", "lobby_music"}) {
    const auto s = synthesize(loop);
    ASSERT_GT(s.size(), 2u);
    // The step across the seam is no larger than an ordinary step inside.
    EXPECT_LT(std::fabs(s.front() - s.back()), 0.05f) << loop;
  }
}

TEST(ShippedClips, EveryNameOfTheTableHasItsOwnFile) {
  const auto content = client::load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron");
  ASSERT_FALSE(content.content.classes.empty());
  const std::filesystem::path dir = BRINDLEMAR_SOURCE_DIR "/dev-assets/audio";
  for (const auto& entry : client::audio::clip_table(content.content)) {
    const auto file = dir / (entry.name + ".wav");
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    engine::audio::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, wav_pcm16(synthesize(entry.name), kRate)) << entry.name << " is stale: run gen-audio";
  }
}

}  // namespace
}  // namespace brindlemar::gen_audio
