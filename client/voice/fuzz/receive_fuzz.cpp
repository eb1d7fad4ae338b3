// libFuzzer target: arbitrary voice frame sequences through receiving, the jitter buffers, decoding,
// mixing and the output queue. Whatever arrives, the talkers, their buffers and the queue stay bounded
// and the mix stays within [-1, 1].
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "client/voice/jitter.hpp"
#include "client/voice/playback.hpp"

using namespace brindlemar::client::voice;

namespace {

struct Reader {
  std::span<const std::uint8_t> in;
  std::uint8_t byte() {
    if (in.empty()) return 0;
    const auto b = in.front();
    in = in.subspan(1);
    return b;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r{{data, size}};
  Mixer mixer;
  PlaybackQueue queue;
  Resampler resampler = Resampler::between(48000.0, 44100.0);
  std::vector<float> mix(kBlockSamples), out;
  double now = 0.0;
  std::vector<std::uint8_t> packet;
  while (!r.in.empty()) {
    const std::uint8_t op = r.byte();
    if (op < 200) {
      // A frame: talker from a small range (or a wide one), sequence number, length, bytes.
      const std::uint64_t talker = op < 100 ? op % 40 : (std::uint64_t{r.u16()} << 32) | op;
      const std::uint16_t seq = r.u16();
      std::size_t len = r.byte();
      if (len == 255) len = r.u16();
      len = std::min(len, r.in.size() + 8);  // a little past the end: zero padding
      packet.assign(len, 0);
      for (std::size_t i = 0; i < len; ++i) packet[i] = r.byte();
      mixer.receive(talker, seq, packet, now);
    } else if (op < 230) {
      now += static_cast<double>(op - 199) * 0.02;
    } else {
      // A top-up pass as playback runs it (the device drains what was queued).
      for (int pass = 0; pass < 4 && mixer.mix_block(now, mix); ++pass) {
        for (const float x : mix)
          if (!(x >= -1.0f && x <= 1.0f)) std::abort();
        out.clear();
        resampler.push(mix, out);
        queue.samples.insert(queue.samples.end(), out.begin(), out.end());
      }
      if (queue.samples.size() > 8 * kBlockSamples) std::abort();
      queue.samples.clear();
    }
    if (mixer.speakers.size() > kMaxSpeakers) std::abort();
    for (const auto& [id, s] : mixer.speakers)
      if (s.jitter.frames.size() > kBufferCap) std::abort();
  }
  return 0;
}
