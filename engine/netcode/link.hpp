#pragma once
// One end of a connection above the netcode packets: packet sequence numbers with acks, channels,
// fragmentation, ping-based RTT, typed message queues and the entity map.
//
// A payload is: u16 sequence, u16 ack, u32 ack bits (bit i: packet ack - i arrived; all
// little-endian), then entries, each opening with a byte that holds its tag in the low three bits
// and, for messages, the channel above them (channels from 31 on: 31 there, then the channel as a
// quic varint):
//   1 ping      u16 id
//   2 pong      u16 id
//   3 message   frame                              (unreliable channels)
//   4 message   u16 message id, frame              (reliable channels)
//   5 fragment  u16 message id, u16 index, u16 count, quic length, bytes
// where a frame is quic kind, quic length, payload. The length in
// every frame lets one bad message be dropped without losing the rest of the packet.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/netcode/bytes.hpp"
#include "engine/netcode/clock.hpp"
#include "engine/netcode/entity_map.hpp"
#include "engine/netcode/protocol.hpp"
#include "engine/netcode/stats.hpp"

namespace engine::netcode {

inline constexpr std::size_t kLinkPayloadBytes = 1200;
inline constexpr std::size_t kLinkHeaderBytes = 8;
// A packet counts as lost when it is still unacknowledged this many packets later: the peer acks the
// last 32 it received in every packet, and its acks are a round trip away.
inline constexpr std::uint16_t kLossJudgeDelay = 64;
// The loss measure averages over about this many judged packets, and is given only after as many.
inline constexpr std::uint32_t kLossWindow = 256;
// Frames larger than this travel as fragments.
inline constexpr std::size_t kFragmentThreshold = 1150;
inline constexpr std::size_t kFragmentBytes = 1150;
// Reliable messages in flight per channel; the receiver accepts ids this far ahead.
inline constexpr std::uint16_t kReliableWindow = 512;
// Pings a link remembers to match their pongs against, and so the pongs it keeps owing a peer: a
// pong older than that many pings tells a pinger like us nothing. Beyond it the oldest owed pong is
// dropped (Drop::PongOverflow), so no flood of pings can make us owe more than a packet holds.
inline constexpr std::size_t kPingSlots = 64;
inline constexpr std::size_t kMaxPongsOwed = kPingSlots;

struct LinkConfig {
  // Packets one build_packets call may produce; what does not fit waits, ordered by priority.
  std::size_t max_packets_per_build = 8;
  std::size_t max_message_bytes = 256 * 1024;
  // Bytes of partly received reliable messages kept per link, besides the next one expected on each
  // channel, which always gets room so the channel keeps moving.
  std::size_t max_reassembly_bytes = 4 * 1024 * 1024;
  std::size_t max_queued_unreliable = 1024;
  // Unacknowledged reliable messages per channel; must stay below half the 16-bit id space.
  std::size_t max_queued_reliable = 16384;
  // Received messages kept per type until the game drains them, by count and by wire bytes; what
  // arrives beyond either is dropped (Drop::QueueOverflow) with a warning.
  std::size_t max_received_per_type = 65536;
  std::size_t max_received_bytes_per_type = 16 * 1024 * 1024;
  // Kinds this end has no reader for: dropped on arrival (Drop::Unread), never decoded or kept.
  std::vector<MessageKind> unread_kinds;
  Nanos ping_interval = seconds(0.1);
  // Used for resends until the first pong arrives.
  Nanos initial_rtt = seconds(0.1);
};

enum class SendResult : std::uint8_t {
  Ok,
  NotConnected,
  WrongDirection,
  UnknownMessage,
  UnknownChannel,
  TooLarge,
  QueueFull,  // a reliable channel holds max_queued_reliable unacknowledged messages
};
std::string_view to_string(SendResult r);

struct LinkStats {
  std::uint64_t bytes_sent = 0;      // datagrams handed to the transport for this link
  std::uint64_t bytes_received = 0;  // datagrams taken from the transport for this link
  std::uint64_t packets_sent = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t messages_sent = 0;
  std::uint64_t messages_received = 0;
  std::uint64_t resends = 0;  // reliable messages or fragments sent again
  DropCounters drops;
};

// Receives each built payload; the bytes are valid only during the call.
using PayloadSink = std::function<void(ByteSpan payload)>;

class Link {
 public:
  Link(const Protocol& protocol, Side side, LinkConfig config = {});
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // ---- typed messages ----
  template <typename T>
  SendResult send(ChannelId channel, const T& message, float priority = 1.0f) {
    const auto kind = protocol_->find_kind<T>();
    if (!kind) return SendResult::UnknownMessage;
    return send_erased(channel, *kind, &message, priority);
  }
  template <typename C, typename T>
  SendResult send(const T& message, float priority = 1.0f) {
    return send(protocol_->channel_of<C>(), message, priority);
  }

  // Oldest received message of type T, in arrival order (send order on an ordered channel).
  template <typename T>
  std::optional<T> receive() {
    auto* q = queue_of<T>();
    if (!q || q->empty()) return std::nullopt;
    return q->pop().first;
  }
  template <typename T, typename F>
  std::size_t drain(F&& f) {
    return drain_sized<T>([&](T& m, std::size_t) { f(m); });
  }
  // As drain, handing f each message with the bytes it arrived in.
  template <typename T, typename F>
  std::size_t drain_sized(F&& f) {
    auto* q = queue_of<T>();
    if (!q) return 0;
    std::size_t n = 0;
    while (!q->empty()) {
      auto [m, bytes] = q->pop();
      f(m, bytes);
      ++n;
    }
    return n;
  }
  template <typename T>
  std::size_t pending() const {
    const auto kind = protocol_->find_kind<T>();
    return kind ? queues_[*kind]->size() : 0;
  }
  void clear_received();

  // ---- driven by the endpoint ----
  // Opens or closes the link for sending; closing keeps the counters, reset() clears the rest.
  void set_open(bool open) { open_ = open; }
  bool is_open() const { return open_; }
  void reset();
  // Queues a ping when one is due.
  void send_pings(Nanos now);
  // Builds the packets due now and hands each payload to sink.
  void build_packets(Nanos now, const PayloadSink& sink);
  // Processes one received payload; malformed input is dropped and counted.
  void receive_packet(ByteSpan payload, Nanos now);
  void note_datagram_sent(std::size_t bytes) { stats_.bytes_sent += bytes; }
  void note_datagram_received(std::size_t bytes) { stats_.bytes_received += bytes; }
  void note_drop(Drop d) { stats_.drops.add(d); }

  // ---- state ----
  const Protocol& protocol() const { return *protocol_; }
  Side side() const { return side_; }
  // Smoothed round-trip time and its mean deviation from pings; the initial RTT until a pong arrives.
  Nanos rtt() const { return rtt_; }
  Nanos jitter() const { return jitter_; }
  bool has_rtt_sample() const { return has_rtt_sample_; }
  // Pongs that gave an RTT sample since the link was last reset.
  std::uint64_t rtt_samples() const { return rtt_samples_; }
  EntityMap& entity_map() { return entity_map_; }
  const LinkStats& stats() const { return stats_; }
  // Reliable messages sent but not yet acknowledged, over all channels.
  std::size_t unacked_messages() const;
  // The share of our packets the peer never acknowledged, over about the last kLossWindow judged;
  // none until that many were judged since the link was last reset.
  std::optional<double> packet_loss() const;

 private:
  struct Channel;
  struct SentPacket;
  struct Candidate;

  SendResult send_erased(ChannelId channel, MessageKind kind, const void* message, float priority);
  template <typename T>
  MessageQueue<T>* queue_of() {
    const auto kind = protocol_->find_kind<T>();
    if (!kind) return nullptr;
    return static_cast<MessageQueue<T>*>(queues_[*kind].get());
  }
  void deliver_frame(ByteSpan frame);
  void owe_pong(std::uint16_t id);
  void process_acks(std::uint16_t ack, std::uint32_t ack_bits);
  bool record_received(std::uint16_t sequence);
  void rtt_sample(Nanos sample);

  const Protocol* protocol_;
  Side side_;
  LinkConfig config_;
  bool open_ = false;

  std::vector<std::unique_ptr<Channel>> channels_;
  std::vector<std::unique_ptr<MessageQueueBase>> queues_;
  std::vector<bool> unread_;       // per kind
  std::vector<bool> overflowing_;  // per kind: dropping since the last accepted message (warned)
  EntityMap entity_map_;
  LinkStats stats_;

  // Packets we sent, for acks.
  std::vector<SentPacket> sent_;
  std::uint16_t next_sequence_ = 0;
  std::uint64_t sent_since_reset_ = 0;
  double loss_ = 0.0;
  std::uint64_t loss_samples_ = 0;
  // Packets we received, for the ack field; a withheld one is not acknowledged because it held a
  // fragment we had no room for.
  std::array<std::int32_t, 1024> received_{};
  std::array<bool, 1024> withheld_{};
  std::uint16_t remote_sequence_ = 0;
  bool received_any_ = false;
  bool ack_pending_ = false;

  // Pings: id -> send time.
  std::array<std::pair<std::uint16_t, Nanos>, kPingSlots> pings_{};
  std::uint16_t next_ping_id_ = 0;
  std::optional<Nanos> last_ping_;
  std::vector<std::uint16_t> pongs_due_;  // at most kMaxPongsOwed
  std::vector<std::uint16_t> pings_due_;
  bool warned_pongs_ = false;
  Nanos rtt_;
  Nanos jitter_{0};
  bool has_rtt_sample_ = false;
  std::uint64_t rtt_samples_ = 0;

  std::size_t reassembly_bytes_ = 0;
  Bytes scratch_;
};

}  // namespace engine::netcode
