#pragma once
// Remote talkers: one jitter buffer and one decoder each. Frames are reordered by their wrapping
// sequence number; playout starts at 3 packets or 60 ms after the first, consumes one 20 ms packet
// per pass, conceals gaps and stops after the fourth miss with nothing buffered.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "client/voice/codec.hpp"

namespace brindlemar::client::voice {

inline constexpr std::size_t kBufferCap = 10;
inline constexpr std::size_t kStartCount = 3;
inline constexpr double kStartWait = 0.06;
inline constexpr std::uint8_t kStopMisses = 4;
inline constexpr double kIdleTime = 10.0;
// Every talker id from the relay costs a decoder, so their number is bounded.
inline constexpr std::size_t kMaxSpeakers = 32;

// a before b in wrapping order.
inline bool seq_before(std::uint16_t a, std::uint16_t b) { return static_cast<std::int16_t>(a - b) < 0; }

struct JitterBuffer {
  std::optional<double> buffering_since;
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> frames;
  std::optional<std::uint16_t> next_seq;
  bool playing = false;
  std::uint8_t misses = 0;

  // Buffers one packet; false when it is late or a duplicate.
  bool push(std::uint16_t seq, std::span<const std::uint8_t> bytes, double now);

  // What one 20 ms block of this talker is.
  enum class Step : std::uint8_t { Idle, Play, Conceal };
  // Advances playout by one block; on Play, `packet` holds the packet to decode.
  Step next_block(double now, std::vector<std::uint8_t>& packet);
};

struct Speaker {
  JitterBuffer jitter;
  std::unique_ptr<OpusVoiceDecoder> decoder;
  double last_heard = 0.0;
};

struct Mixer {
  std::map<std::uint64_t, Speaker> speakers;
  bool cap_warned = false;  // one warning per spell of refusals

  // Takes one received frame (oversized, empty, late and duplicate ones are dropped).
  void receive(std::uint64_t talker, std::uint16_t seq, std::span<const std::uint8_t> bytes, double now);
  // Mixes one 960-sample block of every playing talker into `mix` (zeroed first, clamped to ±1),
  // then forgets idle talkers. False when no talker produced audio.
  bool mix_block(double now, std::span<float> mix);

 private:
  Speaker* speaker_for(std::uint64_t talker);
  std::vector<std::uint8_t> packet_;
  std::vector<float> decoded_ = std::vector<float>(kBlockSamples);
};

}  // namespace brindlemar::client::voice
