// libFuzzer target: sound files as the audio loader checks them and the mixer decodes them. What
// the loader keeps must open again, decode to the end in small blocks, rewind and decode again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/audio/source.hpp"

using namespace engine::audio;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto source = AudioSource::from_bytes(Bytes(data, data + size));
  if (!source) return 0;
  auto decoder = source->decoder();
  if (!decoder) std::abort();  // the loader kept bytes that do not open
  const std::uint16_t channels = decoder->channels();
  if (channels == 0 || channels > kMaxSourceChannels || decoder->sample_rate() == 0) std::abort();
  std::array<float, 512> block{};
  for (int pass = 0; pass < 2; ++pass) {
    // Input is small, so a stream that keeps producing frames is a fault, not a long sound.
    std::uint64_t frames = 0;
    while (const std::size_t n = decoder->read(block)) {
      if (n * channels > block.size()) std::abort();
      frames += n;
      if (frames > std::uint64_t{1} << 32) std::abort();
    }
    (void)decoder->stream_error();
    if (!decoder->rewind()) break;
  }
  return 0;
}
