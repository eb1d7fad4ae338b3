/*
 * Puts libopus behind small owning classes and turns a growing run of samples into numbered
 * packets. Captured samples collect in `pending`; drain cuts them into blocks, encodes each in
 * order and tags the result with `seq`. On the receiving side a decoder takes one packet per call.
 * Opus carries state from one packet to the next, so one encoder or decoder must serve a single
 * stream, in order.
 */
#include "client/voice/codec.hpp"

#include <opus/opus.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

#include "engine/base/log.hpp"

namespace brindlemar::client::voice {

// libopus allocates this state itself, so it has to go back through its own destroy call, not
// `delete`.
void OpusVoiceEncoder::Free::operator()(OpusEncoder* e) const { opus_encoder_destroy(e); }
void OpusVoiceDecoder::Free::operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }

OpusVoiceEncoder::OpusVoiceEncoder() {
  int error = OPUS_OK;
  enc_.reset(opus_encoder_create(kVoiceRate, 1, OPUS_APPLICATION_VOIP, &error));
  // Each setting is tried only if the steps before it succeeded, so a failed create does not pass
  // a null handle on and the first error reaches the check below.
  if (error == OPUS_OK) error = opus_encoder_ctl(enc_.get(), OPUS_SET_BITRATE(24000));
  if (error == OPUS_OK) error = opus_encoder_ctl(enc_.get(), OPUS_SET_VBR(0));
  // Encoding runs in the frame: the default effort costs about 0.9 ms a packet on a loaded software
  // machine, 5 less than half of that, and 24 kbit/s speech loses little by it.
  if (error == OPUS_OK) error = opus_encoder_ctl(enc_.get(), OPUS_SET_COMPLEXITY(5));
  if (error != OPUS_OK || !enc_) {
    std::fprintf(stderr, "48 kHz mono is a valid Opus config\n");
    std::abort();
  }
}

engine::Result<void, std::string> OpusVoiceEncoder::encode(std::span<const float> block,
                                                           std::vector<std::uint8_t>& out) {
  out.resize(kMaxPacketBytes);
  const auto n = opus_encode_float(enc_.get(), block.data(), static_cast<int>(block.size()), out.data(),
                                   static_cast<opus_int32>(out.size()));
  // A negative count is a libopus error code; the scratch bytes are cleared so they cannot be
  // mistaken for a packet.
  if (n < 0) {
    out.clear();
    return engine::fail(std::string(opus_strerror(n)));
  }
  out.resize(static_cast<std::size_t>(n));
  return {};
}

std::unique_ptr<OpusVoiceDecoder> OpusVoiceDecoder::make() {
  int error = OPUS_OK;
  OpusDecoder* d = opus_decoder_create(kVoiceRate, 1, &error);
  if (error != OPUS_OK || !d) return nullptr;
  auto decoder = std::make_unique<OpusVoiceDecoder>();
  decoder->dec_.reset(d);
  return decoder;
}

int OpusVoiceDecoder::decode(std::span<const std::uint8_t> packet, std::span<float> out) {
  // For a lost packet this is also the length of sound libopus makes up, so it must be one block
  // even when `out` has more room.
  const int frames = static_cast<int>(std::min(out.size(), kBlockSamples));
  if (packet.empty()) return opus_decode_float(dec_.get(), nullptr, 0, out.data(), frames, 0);
  return opus_decode_float(dec_.get(), packet.data(), static_cast<opus_int32>(packet.size()), out.data(), frames,
                           0);
}

void VoiceEncoder::drain(std::vector<VoicePacket>& out) {
  std::size_t used = 0;
  std::vector<std::uint8_t> bytes;
  // With 2000 samples pending, two blocks go out, `used` ends at 1920 and 80 samples wait for the
  // next call.
  while (pending.size() - used >= kBlockSamples) {
    const std::span<const float> block(pending.data() + used, kBlockSamples);
    // Advances before encoding, so a block that fails is still consumed and `continue` cannot
    // retry it forever.
    used += kBlockSamples;
    if (auto encoded = opus.encode(block, bytes); !encoded) {
      ENGINE_WARN("voice: opus encode failed: {}", encoded.error());
      continue;
    }
    out.push_back(VoicePacket{seq, bytes});
    ++seq;
  }
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
}

}  // namespace brindlemar::client::voice
