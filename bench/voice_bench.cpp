// Voice chat costs: Opus encode and decode of one 20 ms frame, a top-up pass with 8 talkers (decode,
// mix, resample to 44.1 kHz), and the microphone callback for a 10 ms stereo 44.1 kHz i16 block,
// with the allocations it makes counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

#include "client/voice/jitter.hpp"
#include "client/voice/mic.hpp"
#include "client/voice/playback.hpp"

using namespace brindlemar::client::voice;
namespace dev = engine::audio::device;

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// The replaced operators pair with each other; GCC cannot see that across inlined library code.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::vector<float> tone(std::size_t first, std::size_t n, double hz) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = 0.4f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(first + i) / 48000.0));
  return out;
}

std::vector<std::vector<std::uint8_t>> packets(int count, double hz) {
  OpusVoiceEncoder enc;
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<std::uint8_t> bytes;
  for (int b = 0; b < count; ++b) {
    if (!enc.encode(tone(static_cast<std::size_t>(b) * kBlockSamples, kBlockSamples, hz), bytes)) std::abort();
    out.push_back(bytes);
  }
  return out;
}

void BM_OpusEncode(benchmark::State& state) {
  OpusVoiceEncoder enc;
  const auto block = tone(0, kBlockSamples, 440.0);
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    if (!enc.encode(block, bytes)) std::abort();
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_OpusEncode)->Unit(benchmark::kMicrosecond);

void BM_OpusDecode(benchmark::State& state) {
  const auto ps = packets(50, 440.0);
  auto dec = OpusVoiceDecoder::make();
  std::vector<float> out(kBlockSamples);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dec->decode(ps[i++ % ps.size()], out));
  }
}
BENCHMARK(BM_OpusDecode)->Unit(benchmark::kMicrosecond);

// One 20 ms pass: every talker's packet decoded, mixed, clamped and resampled to 44.1 kHz.
void BM_TopUpPass(benchmark::State& state) {
  const auto talkers = static_cast<std::uint64_t>(state.range(0));
  std::vector<std::vector<std::vector<std::uint8_t>>> streams;
  for (std::uint64_t t = 0; t < talkers; ++t) streams.push_back(packets(50, 220.0 + 55.0 * static_cast<double>(t)));
  Mixer mixer;
  Resampler resampler = Resampler::between(48000.0, 44100.0);
  std::vector<float> mix(kBlockSamples), out;
  out.reserve(1024);
  std::uint16_t seq = 0;
  auto feed = [&] {
    for (std::uint64_t t = 0; t < talkers; ++t) mixer.receive(t, seq, streams[t][seq % 50], 0.0);
    ++seq;
  };
  for (int i = 0; i < 3; ++i) feed();
  for (auto _ : state) {
    state.PauseTiming();
    feed();
    state.ResumeTiming();
    if (!mixer.mix_block(0.0, mix)) std::abort();
    out.clear();
    resampler.push(mix, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_TopUpPass)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// The capture thread's work for one block; "allocs" counts allocations per block once warm.
void BM_MicCallback(benchmark::State& state) {
  MicBuffer buffer;
  MicCallback callback(buffer, 2, 44100);
  std::vector<std::int16_t> block(441 * 2);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  const dev::InputData data(dev::SampleFormat::I16, block.data(), block.size());
  std::vector<float> taken;
  taken.reserve(kMicBufferCap + 1024);
  for (int i = 0; i < 4; ++i) callback(data);
  buffer.take(taken);
  buffer.shared->samples.reserve(kMicBufferCap + 1024);
  std::uint64_t allocations = 0;
  std::size_t blocks = 0;
  for (auto _ : state) {
    const auto before = g_allocations.load(std::memory_order_relaxed);
    callback(data);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    if (++blocks == 90) {  // the main thread takes the list about every frame
      state.PauseTiming();
      std::lock_guard lock(buffer.shared->mutex);
      buffer.shared->samples.clear();
      blocks = 0;
      state.ResumeTiming();
    }
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MicCallback)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
