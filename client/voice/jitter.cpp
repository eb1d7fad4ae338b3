/*
 * Buffers packets per talker and sums the talkers into one block of sound. receive finds or
 * creates the talker's Speaker and files the packet in its JitterBuffer; mix_block asks each
 * buffer for one step, then decodes and adds the result. A buffer is either gathering packets or
 * playing, and next_block makes both changes between the two. `now` must be in seconds from one
 * clock across the calls, because waits and idle times are differences of it.
 */
#include "client/voice/jitter.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "engine/base/log.hpp"

namespace brindlemar::client::voice {

bool JitterBuffer::push(std::uint16_t seq, std::span<const std::uint8_t> bytes, double now) {
  if (next_seq && seq_before(seq, *next_seq)) return false;
  for (const auto& f : frames)
    if (f.first == seq) return false;
  frames.emplace_back(seq, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  // The start wait counts from the first packet of a spell; later ones leave it alone, and
  // next_block resets it when playout stops.
  if (!buffering_since) buffering_since = now;
  // Over the cap, the earliest packet in wrapping order goes. During playout the position jumps to
  // the earliest one left, so the dropped packet is not waited for and concealed.
  if (frames.size() > kBufferCap) {
    std::stable_sort(frames.begin(), frames.end(),
                     [](const auto& a, const auto& b) { return seq_before(a.first, b.first); });
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(frames.size() - kBufferCap));
    if (playing) next_seq = frames.front().first;
  }
  return true;
}

JitterBuffer::Step JitterBuffer::next_block(double now, std::vector<std::uint8_t>& packet) {
  auto take = [&](std::size_t i) {
    packet = std::move(frames[i].second);
    // Packets are looked up by number, so their order in the vector is free and the last one can
    // fill the hole without shifting the rest.
    frames[i] = std::move(frames.back());
    frames.pop_back();
  };
  if (playing) {
    if (!next_seq) return Step::Idle;
    const std::uint16_t f = *next_seq;
    // Moves on before the search, so a missing packet uses up its 20 ms too; after 65535 comes 0.
    next_seq = static_cast<std::uint16_t>(f + 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].first != f) continue;
      misses = 0;
      take(i);
      return Step::Play;
    }
    ++misses;
    // Packets still waiting mean a gap in the stream, which is concealed whatever the count. With
    // nothing waiting, a count below 4 is concealed and the fourth miss ends playout.
    if (!frames.empty() || misses < kStopMisses) return Step::Conceal;
    playing = false;
    buffering_since.reset();
    return Step::Idle;
  }
  const bool start = buffering_since
                         ? !frames.empty() && (frames.size() > 2 || now - *buffering_since >= kStartWait)
                         : frames.size() >= kStartCount;
  if (!start) return Step::Idle;
  // Wrapping order matters here: of 65535, 0 and 1 the earliest is 65535, and playout goes on with
  // 0.
  std::size_t earliest = 0;
  for (std::size_t i = 1; i < frames.size(); ++i)
    if (seq_before(frames[i].first, frames[earliest].first)) earliest = i;
  playing = true;
  misses = 0;
  next_seq = static_cast<std::uint16_t>(frames[earliest].first + 1);
  take(earliest);
  return Step::Play;
}

Speaker* Mixer::speaker_for(std::uint64_t talker) {
  if (const auto it = speakers.find(talker); it != speakers.end()) return &it->second;
  if (speakers.size() >= kMaxSpeakers) {
    auto oldest = speakers.end();
    // Only talkers who are not playing can make room, so nobody is cut off while heard; among them
    // the one heard from longest ago goes.
    for (auto it = speakers.begin(); it != speakers.end(); ++it)
      if (!it->second.jitter.playing && (oldest == speakers.end() || it->second.last_heard < oldest->second.last_heard))
        oldest = it;
    if (oldest == speakers.end()) {
      if (!cap_warned) ENGINE_WARN("voice: {} talkers already playing; talker {} ignored", kMaxSpeakers, talker);
      cap_warned = true;
      return nullptr;
    }
    speakers.erase(oldest);
  }
  // Made before the map entry, so a failure leaves no Speaker with a null decoder for mix_block to
  // call.
  auto decoder = OpusVoiceDecoder::make();
  if (!decoder) return nullptr;
  cap_warned = false;
  auto& s = speakers[talker];
  s.decoder = std::move(decoder);
  return &s;
}

void Mixer::receive(std::uint64_t talker, std::uint16_t seq, std::span<const std::uint8_t> bytes, double now) {
  // Checked before a Speaker is looked up, so such a frame cannot claim a slot. An empty one would
  // also be taken by the decoder for a loss.
  if (bytes.empty() || bytes.size() > kMaxPacketBytes) return;
  Speaker* s = speaker_for(talker);
  if (!s) return;
  s->last_heard = now;
  s->jitter.push(seq, bytes, now);
}

bool Mixer::mix_block(double now, std::span<float> mix) {
  std::fill(mix.begin(), mix.end(), 0.0f);
  bool any = false;
  for (auto& [talker, s] : speakers) {
    const auto step = s.jitter.next_block(now, packet_);
    if (step == JitterBuffer::Step::Idle) continue;
    // On Conceal, `packet_` may still hold an earlier packet's bytes, so an empty span is passed
    // instead.
    const std::span<const std::uint8_t> packet =
        step == JitterBuffer::Step::Play ? std::span<const std::uint8_t>(packet_) : std::span<const std::uint8_t>();
    const int n = s.decoder->decode(packet, decoded_);
    if (n < 0) continue;
    const auto count = std::min({static_cast<std::size_t>(n), kBlockSamples, mix.size()});
    for (std::size_t i = 0; i < count; ++i) mix[i] += decoded_[i];
    any = true;
  }
  // Runs after the loop, as erasing inside it would invalidate the iterator in use.
  std::erase_if(speakers, [&](const auto& entry) {
    return !entry.second.jitter.playing && now - entry.second.last_heard >= kIdleTime;
  });
  if (!any) return false;
  // Clamped only once the sum is complete: 0.8 + 0.7 - 0.6 gives 0.9, while clamping after each
  // talker would give 0.4.
  for (float& x : mix) x = std::clamp(x, -1.0f, 1.0f);
  return true;
}

}  // namespace brindlemar::client::voice
