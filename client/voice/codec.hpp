#pragma once
// Opus voice packets: 20 ms of 48 kHz mono per packet, voice-over-IP mode, 24 kbit/s constant
// bitrate (60-byte packets). A lost packet is handed to the decoder as an empty one.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/base/result.hpp"

struct OpusEncoder;
struct OpusDecoder;

namespace brindlemar::client::voice {

inline constexpr int kVoiceRate = 48000;
inline constexpr std::size_t kBlockSamples = 960;  // 20 ms at 48 kHz
inline constexpr std::size_t kMaxPacketBytes = 400;

// One encoded packet with the sender's sequence number.
struct VoicePacket {
  std::uint16_t seq = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const VoicePacket&, const VoicePacket&) = default;
};

class OpusVoiceEncoder {
 public:
  // Stops the program when libopus refuses the fixed configuration.
  OpusVoiceEncoder();
  // Encodes one 960-sample block into `out` (resized to the packet); the error's text otherwise.
  engine::Result<void, std::string> encode(std::span<const float> block, std::vector<std::uint8_t>& out);

 private:
  struct Free {
    void operator()(OpusEncoder* e) const;
  };
  std::unique_ptr<OpusEncoder, Free> enc_;
};

class OpusVoiceDecoder {
 public:
  // None when libopus cannot make one.
  static std::unique_ptr<OpusVoiceDecoder> make();
  // Decodes one packet (empty: conceal a lost one) into `out`, room for 960 samples; the number of
  // samples written, or -1 on a decoding error.
  int decode(std::span<const std::uint8_t> packet, std::span<float> out);

 private:
  struct Free {
    void operator()(OpusDecoder* d) const;
  };
  std::unique_ptr<OpusDecoder, Free> dec_;
};

// The outgoing side: samples waiting for a full block, the encoder and the sequence number, which
// wraps and is never reset while the process runs.
struct VoiceEncoder {
  std::vector<float> pending;
  OpusVoiceEncoder opus;
  std::uint16_t seq = 0;

  // Encodes every whole block of `pending` into `out`, keeping the remainder. A failed block is
  // dropped with a warning and does not use a sequence number.
  void drain(std::vector<VoicePacket>& out);
};

}  // namespace brindlemar::client::voice
