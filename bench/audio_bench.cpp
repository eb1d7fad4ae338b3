// Mixer and decoder costs: one device block with many voices, and starting a sound.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/audio/mixer.hpp"
#include "engine/audio/tests/audio_test_util.hpp"

using namespace engine::audio;

namespace {

AudioSource tone(audio_test::Container c, int rate) {
  return AudioSource(audio_test::encode(c, rate, 2, audio_test::sine(440.0, rate, 1.0, 0.2f, 2)));
}

// One 512-frame device block plus the main thread's top-up, with N looping resampled voices.
void BM_MixerBlock(benchmark::State& state) {
  Mixer m({48000, 2, 256});
  const AudioSource source = tone(audio_test::Container::WavFloat, 44100);
  std::vector<AudioSink> sinks;
  for (int i = 0; i < state.range(0); ++i) sinks.push_back(*m.play(source, {.mode = PlaybackMode::Loop}));
  std::vector<float> block(512 * 2);
  for (auto _ : state) {
    m.render(block);
    m.update();
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_MixerBlock)->Arg(1)->Arg(16)->Arg(64);

// Starting a sound on the main thread: opening the decoder and the first decode.
void BM_StartSound(benchmark::State& state) {
  const auto container = state.range(0) == 0 ? audio_test::Container::Wav16 : audio_test::Container::OggVorbis;
  const AudioSource source = tone(container, 44100);
  for (auto _ : state) {
    Mixer m({48000, 2, 4});
    benchmark::DoNotOptimize(m.play(source, {}));
  }
}
BENCHMARK(BM_StartSound)->Arg(0)->Arg(1)->ArgNames({"vorbis"});

}  // namespace
BENCHMARK_MAIN();
