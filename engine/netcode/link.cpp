#include "engine/netcode/link.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>

#include "engine/base/log.hpp"

namespace engine::netcode {
namespace {

constexpr Nanos kNever = Nanos::min();
constexpr std::size_t kSentRing = 1024;

enum Tag : std::uint8_t { kPing = 1, kPong = 2, kUnreliable = 3, kReliable = 4, kFragment = 5 };

// An entry's first byte holds its tag in the low three bits and, for messages, the channel above
// them; channel 31 and up write 31 there and the channel after it.
constexpr std::uint8_t kTagBits = 3;
constexpr std::uint64_t kChannelEscape = 31;

std::size_t entry_head_size(ChannelId channel) {
  return channel < kChannelEscape ? 1 : 1 + quic_varint_size(channel);
}

void write_entry_head(Writer& w, Tag tag, ChannelId channel) {
  w.u8(static_cast<std::uint8_t>(tag | std::min<std::uint64_t>(channel, kChannelEscape) << kTagBits));
  if (channel >= kChannelEscape) w.quic_varint(channel);
}

bool sequence_greater(std::uint16_t a, std::uint16_t b) {
  return ((a > b) && (a - b <= 32768)) || ((a < b) && (b - a > 32768));
}

}  // namespace

std::string_view to_string(SendResult r) {
  switch (r) {
    case SendResult::Ok:
      return "ok";
    case SendResult::NotConnected:
      return "not connected";
    case SendResult::WrongDirection:
      return "wrong direction";
    case SendResult::UnknownMessage:
      return "unknown message";
    case SendResult::UnknownChannel:
      return "unknown channel";
    case SendResult::TooLarge:
      return "too large";
    case SendResult::QueueFull:
      return "queue full";
  }
  return "unknown";
}

struct OutMessage {
  std::uint16_t id = 0;
  Bytes frame;
  float priority = 1.0f;
  double accumulated = 0.0;
  std::uint16_t fragment_count = 1;
  std::uint16_t acked_count = 0;
  std::vector<Nanos> last_sent;
  std::vector<std::uint8_t> acked;
  bool sent_unreliable = false;

  bool done() const { return acked_count == fragment_count; }
  ByteSpan fragment(std::size_t i) const {
    const std::size_t start = i * kFragmentBytes;
    return ByteSpan(frame).subspan(start, std::min(kFragmentBytes, frame.size() - start));
  }
};

struct InSlot {
  bool used = false;
  // Its fragments disagreed on their count: nothing of it is delivered, and the channel moves past it.
  bool dropped = false;
  std::uint16_t id = 0;
  std::uint16_t fragment_count = 0;  // 0: a whole frame
  std::uint16_t fragments_received = 0;
  std::size_t last_size = 0;
  Bytes frame;
  std::vector<std::uint8_t> have;

  bool complete() const {
    return used && (dropped || fragment_count == 0 || fragments_received == fragment_count);
  }
};

struct Link::Channel {
  ChannelSettings settings;
  bool can_send = false;
  bool can_receive = false;
  bool reliable() const { return settings.mode == ChannelMode::OrderedReliable; }

  std::deque<OutMessage> out;  // reliable: contiguous ids from the oldest unacknowledged; unreliable: queue
  std::uint16_t next_send_id = 0;
  std::vector<InSlot> in;
  std::uint16_t next_receive_id = 0;
};

struct Link::SentPacket {
  struct Entry {
    ChannelId channel;
    std::uint16_t id;
    std::uint16_t fragment;
  };
  std::int32_t sequence = -1;
  std::vector<Entry> entries;
};

struct Link::Candidate {
  ChannelId channel;
  OutMessage* message;
  std::uint16_t fragment;
};

Link::Link(const Protocol& protocol, Side side, LinkConfig config)
    : protocol_(&protocol), side_(side), config_(config), rtt_(config.initial_rtt) {
  ENGINE_CHECK(protocol.finished(), "net: a link needs a finished protocol");
  for (std::size_t i = 0; i < protocol.channel_count(); ++i) {
    auto c = std::make_unique<Channel>();
    c->settings = protocol.channel(static_cast<ChannelId>(i)).settings;
    c->can_send = may_send(c->settings.direction, side);
    c->can_receive = may_receive(c->settings.direction, side);
    if (c->reliable()) c->in.resize(kReliableWindow);
    channels_.push_back(std::move(c));
  }
  for (std::size_t k = 0; k < protocol.message_count(); ++k)
    queues_.push_back(protocol.message(static_cast<MessageKind>(k)).make_queue());
  unread_.assign(protocol.message_count(), false);
  overflowing_.assign(protocol.message_count(), false);
  for (const MessageKind k : config_.unread_kinds)
    if (k < unread_.size()) unread_[k] = true;
  sent_.resize(kSentRing);
  reset();
}

Link::~Link() = default;

void Link::clear_received() {
  for (auto& q : queues_) q->clear();
}

void Link::reset() {
  open_ = false;
  for (auto& c : channels_) {
    c->out.clear();
    c->next_send_id = 0;
    c->next_receive_id = 0;
    for (auto& s : c->in) s = InSlot{};
  }
  clear_received();
  entity_map_.clear();
  for (auto& p : sent_) p = SentPacket{};
  next_sequence_ = 0;
  received_.fill(-1);
  withheld_.fill(false);
  remote_sequence_ = 0;
  received_any_ = false;
  ack_pending_ = false;
  pings_.fill({0, kNever});
  next_ping_id_ = 0;
  last_ping_.reset();
  pongs_due_.clear();
  pings_due_.clear();
  warned_pongs_ = false;
  rtt_ = config_.initial_rtt;
  jitter_ = Nanos{0};
  has_rtt_sample_ = false;
  rtt_samples_ = 0;
  sent_since_reset_ = 0;
  loss_ = 0.0;
  loss_samples_ = 0;
  reassembly_bytes_ = 0;
}

std::optional<double> Link::packet_loss() const {
  if (loss_samples_ < kLossWindow) return std::nullopt;
  return loss_;
}

std::size_t Link::unacked_messages() const {
  std::size_t n = 0;
  for (const auto& c : channels_)
    if (c->reliable())
      for (const auto& m : c->out) n += m.done() ? 0 : 1;
  return n;
}

SendResult Link::send_erased(ChannelId channel, MessageKind kind, const void* message, float priority) {
  if (!open_) return SendResult::NotConnected;
  if (channel >= channels_.size()) return SendResult::UnknownChannel;
  Channel& c = *channels_[channel];
  const MessageEntry& entry = protocol_->message(kind);
  if (!c.can_send || !may_send(entry.direction, side_)) return SendResult::WrongDirection;
  if (c.reliable() && c.out.size() >= std::min<std::size_t>(config_.max_queued_reliable, 32768))
    return SendResult::QueueFull;

  scratch_.clear();
  Writer payload(scratch_);
  entry.encode(message, payload);
  OutMessage m;
  m.frame.reserve(quic_varint_size(kind) + quic_varint_size(scratch_.size()) + scratch_.size());
  Writer frame(m.frame);
  frame.quic_varint(kind);
  frame.quic_varint(scratch_.size());
  frame.bytes(scratch_);
  if (scratch_.size() > config_.max_message_bytes) return SendResult::TooLarge;
  m.priority = c.settings.priority * priority;

  if (c.reliable()) {
    m.id = c.next_send_id++;
    m.fragment_count = static_cast<std::uint16_t>(
        m.frame.size() > kFragmentThreshold ? (m.frame.size() + kFragmentBytes - 1) / kFragmentBytes : 1);
    m.last_sent.assign(m.fragment_count, kNever);
    m.acked.assign(m.fragment_count, 0);
  } else {
    if (entry_head_size(channel) + m.frame.size() > kLinkPayloadBytes - kLinkHeaderBytes)
      return SendResult::TooLarge;
    if (c.out.size() >= config_.max_queued_unreliable) {
      c.out.pop_front();
      stats_.drops.add(Drop::QueueOverflow);
    }
  }
  c.out.push_back(std::move(m));
  ++stats_.messages_sent;
  return SendResult::Ok;
}

void Link::send_pings(Nanos now) {
  if (last_ping_ && now - *last_ping_ < config_.ping_interval) return;
  const std::uint16_t id = next_ping_id_++;
  pings_[id % pings_.size()] = {id, now};
  pings_due_.push_back(id);
  last_ping_ = now;
}

void Link::build_packets(Nanos now, const PayloadSink& sink) {
  // Gather what is due: new or unacknowledged-and-late reliable pieces, and queued unreliable messages.
  std::vector<Candidate> candidates;
  for (std::size_t ci = 0; ci < channels_.size(); ++ci) {
    Channel& c = *channels_[ci];
    if (!c.can_send) continue;
    const auto resend_after =
        Nanos{static_cast<std::int64_t>(static_cast<double>(rtt_.count()) * c.settings.resend_rtt_factor)};
    const std::size_t limit = c.reliable() ? std::min<std::size_t>(c.out.size(), kReliableWindow) : c.out.size();
    for (std::size_t i = 0; i < limit; ++i) {
      OutMessage& m = c.out[i];
      bool any = false;
      for (std::uint16_t f = 0; f < m.fragment_count; ++f) {
        if (c.reliable() && (m.acked[f] || (m.last_sent[f] != kNever && now - m.last_sent[f] < resend_after)))
          continue;
        candidates.push_back({static_cast<ChannelId>(ci), &m, f});
        any = true;
      }
      if (any) m.accumulated += m.priority;
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.message->accumulated > b.message->accumulated;
  });

  Bytes body;
  SentPacket record;
  std::size_t built = 0;
  auto emit = [&] {
    Bytes packet;
    packet.reserve(kLinkHeaderBytes + body.size());
    Writer w(packet);
    const std::uint16_t seq = next_sequence_++;
    if (sent_since_reset_++ >= kLossJudgeDelay) {
      // An acknowledged packet's record was cleared; one still there was never acknowledged.
      const auto judged = static_cast<std::uint16_t>(seq - kLossJudgeDelay);
      const double lost = sent_[judged % kSentRing].sequence == judged ? 1.0 : 0.0;
      ++loss_samples_;
      loss_ += (lost - loss_) / static_cast<double>(std::min<std::uint64_t>(loss_samples_, kLossWindow));
    }
    w.u16_le(seq);
    w.u16_le(remote_sequence_);
    std::uint32_t bits = 0;
    for (std::uint16_t i = 0; i < 32; ++i) {
      const auto s = static_cast<std::uint16_t>(remote_sequence_ - i);
      const std::size_t slot = s % received_.size();
      if (received_any_ && received_[slot] == s && !withheld_[slot]) bits |= 1u << i;
    }
    w.u32_le(bits);
    w.bytes(body);
    record.sequence = seq;
    sent_[seq % kSentRing] = std::move(record);
    record = SentPacket{};
    body.clear();
    ++built;
    ++stats_.packets_sent;
    ack_pending_ = false;
    sink(packet);
  };
  constexpr std::size_t kCapacity = kLinkPayloadBytes - kLinkHeaderBytes;
  constexpr std::size_t kControlEntryBytes = 3;

  // Every entry goes in only where it fits, so no payload outgrows kLinkPayloadBytes whatever the
  // peer made us owe. Pongs and our pings first; what does not fit waits for the next build.
  Writer w(body);
  auto write_control = [&](std::vector<std::uint16_t>& due, Tag tag) {
    std::size_t written = 0;
    for (; written < due.size(); ++written) {
      if (body.size() + kControlEntryBytes > kCapacity) {
        if (built + 1 >= config_.max_packets_per_build) break;
        emit();
      }
      w.u8(tag);
      w.u16_le(due[written]);
    }
    due.erase(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(written));
  };
  write_control(pongs_due_, kPong);
  write_control(pings_due_, kPing);

  for (const Candidate& cand : candidates) {
    const Channel& c = *channels_[cand.channel];
    OutMessage& m = *cand.message;
    const std::size_t head = entry_head_size(cand.channel);
    std::size_t size;
    if (!c.reliable()) {
      size = head + m.frame.size();
    } else if (m.fragment_count == 1) {
      size = head + 2 + m.frame.size();
    } else {
      const std::size_t len = m.fragment(cand.fragment).size();
      size = head + 6 + quic_varint_size(len) + len;
    }
    if (body.size() + size > kCapacity) {
      if (built + 1 >= config_.max_packets_per_build) break;
      emit();
    }
    write_entry_head(w, !c.reliable() ? kUnreliable : m.fragment_count == 1 ? kReliable : kFragment, cand.channel);
    if (!c.reliable()) {
      w.bytes(m.frame);
      m.sent_unreliable = true;
    } else {
      w.u16_le(m.id);
      if (m.fragment_count > 1) {
        const ByteSpan piece = m.fragment(cand.fragment);
        w.u16_le(cand.fragment);
        w.u16_le(m.fragment_count);
        w.quic_varint(piece.size());
        w.bytes(piece);
      } else {
        w.bytes(m.frame);
      }
      if (m.last_sent[cand.fragment] != kNever) ++stats_.resends;
      m.last_sent[cand.fragment] = now;
      record.entries.push_back({cand.channel, m.id, cand.fragment});
    }
    m.accumulated = 0.0;
  }
  if (!body.empty() || ack_pending_) emit();

  for (auto& c : channels_)
    if (!c->reliable()) std::erase_if(c->out, [](const OutMessage& m) { return m.sent_unreliable; });
}

bool Link::record_received(std::uint16_t seq) {
  if (received_any_) {
    if (received_[seq % received_.size()] == seq) return false;
    if (sequence_greater(remote_sequence_, seq) &&
        static_cast<std::uint16_t>(remote_sequence_ - seq) >= received_.size()) {
      stats_.drops.add(Drop::OutsideWindow);
      return false;
    }
  }
  received_[seq % received_.size()] = seq;
  withheld_[seq % received_.size()] = false;
  if (!received_any_ || sequence_greater(seq, remote_sequence_)) remote_sequence_ = seq;
  received_any_ = true;
  return true;
}

void Link::process_acks(std::uint16_t ack, std::uint32_t ack_bits) {
  for (std::uint16_t i = 0; i < 32; ++i) {
    if ((ack_bits & (1u << i)) == 0) continue;
    const auto seq = static_cast<std::uint16_t>(ack - i);
    SentPacket& p = sent_[seq % kSentRing];
    if (p.sequence != seq) continue;
    for (const auto& e : p.entries) {
      Channel& c = *channels_[e.channel];
      if (c.out.empty()) continue;
      const auto offset = static_cast<std::uint16_t>(e.id - c.out.front().id);
      if (offset >= c.out.size()) continue;
      OutMessage& m = c.out[offset];
      if (m.id != e.id || e.fragment >= m.fragment_count || m.acked[e.fragment]) continue;
      m.acked[e.fragment] = 1;
      ++m.acked_count;
    }
    p = SentPacket{};
    for (auto& c : channels_)
      if (c->reliable())
        while (!c->out.empty() && c->out.front().done()) c->out.pop_front();
  }
}

void Link::rtt_sample(Nanos sample) {
  ++rtt_samples_;
  if (!has_rtt_sample_) {
    rtt_ = sample;
    jitter_ = sample / 2;
    has_rtt_sample_ = true;
    return;
  }
  const Nanos deviation = sample > rtt_ ? sample - rtt_ : rtt_ - sample;
  jitter_ = (jitter_ * 3 + deviation) / 4;
  rtt_ = (rtt_ * 7 + sample) / 8;
}

void Link::owe_pong(std::uint16_t id) {
  if (pongs_due_.size() >= kMaxPongsOwed) {
    pongs_due_.erase(pongs_due_.begin());
    stats_.drops.add(Drop::PongOverflow);
    if (!warned_pongs_)
      ENGINE_WARN("net: the peer pings faster than we answer; its oldest pings go unanswered (more than {} owed)",
                  kMaxPongsOwed);
    warned_pongs_ = true;
  }
  pongs_due_.push_back(id);
}

void Link::deliver_frame(ByteSpan frame) {
  Reader r(frame);
  const std::uint64_t kind = r.quic_varint();
  const std::uint64_t len = r.quic_varint();
  if (!r.ok() || len != r.remaining()) {
    stats_.drops.add(Drop::MalformedMessage);
    return;
  }
  if (kind >= protocol_->message_count()) {
    stats_.drops.add(Drop::UnknownKind);
    return;
  }
  const MessageEntry& entry = protocol_->message(static_cast<MessageKind>(kind));
  if (!may_receive(entry.direction, side_)) {
    stats_.drops.add(Drop::WrongDirection);
    return;
  }
  if (unread_[kind]) {
    stats_.drops.add(Drop::Unread);
    return;
  }
  MessageQueueBase& queue = *queues_[kind];
  if (queue.size() >= config_.max_received_per_type || queue.bytes() + len > config_.max_received_bytes_per_type) {
    stats_.drops.add(Drop::QueueOverflow);
    if (!overflowing_[kind])
      ENGINE_WARN("net: received {} fill their queue ({} messages, {} bytes); dropping until it is read", entry.name,
                  queue.size(), queue.bytes());
    overflowing_[kind] = true;
    return;
  }
  Reader payload(r.rest());
  if (!entry.decode_into(payload, entity_map_, queue, static_cast<std::size_t>(len))) {
    stats_.drops.add(Drop::MalformedMessage);
    return;
  }
  overflowing_[kind] = false;
  ++stats_.messages_received;
}

void Link::receive_packet(ByteSpan payload, Nanos now) {
  const std::size_t max_fragments = config_.max_message_bytes / kFragmentBytes + 2;
  Reader r(payload);
  const std::uint16_t seq = r.u16_le();
  const std::uint16_t ack = r.u16_le();
  const std::uint32_t ack_bits = r.u32_le();
  if (!r.ok()) {
    stats_.drops.add(Drop::MalformedPayload);
    return;
  }
  const ByteSpan body = r.rest();

  // Two passes over the entries: check the whole structure first, so a malformed packet changes
  // nothing, then apply.
  bool refused_fragment = false;
  auto walk = [&](bool apply) -> std::optional<Drop> {
    Reader e(body);
    while (!e.at_end()) {
      const std::uint8_t head = e.u8();
      const std::uint8_t tag = head & ((1u << kTagBits) - 1);
      std::uint64_t channel_id = head >> kTagBits;
      if (tag == kPing || tag == kPong) {
        if (channel_id != 0) return Drop::MalformedPayload;
        const std::uint16_t id = e.u16_le();
        if (!e.ok()) return Drop::MalformedPayload;
        if (!apply) continue;
        if (tag == kPing) {
          owe_pong(id);
        } else {
          auto& slot = pings_[id % pings_.size()];
          if (slot.first == id && slot.second != kNever) {
            rtt_sample(now - slot.second);
            slot.second = kNever;
          }
        }
        continue;
      }
      if (tag < kUnreliable || tag > kFragment) return Drop::MalformedPayload;
      if (channel_id == kChannelEscape) {
        channel_id = e.quic_varint();
        // One form per channel: a small one is never escaped.
        if (!e.ok() || channel_id < kChannelEscape) return Drop::MalformedPayload;
      }
      if (channel_id >= channels_.size()) return Drop::UnknownChannel;
      Channel& c = *channels_[channel_id];
      if (c.reliable() != (tag != kUnreliable)) return Drop::MalformedPayload;
      if (!c.can_receive) return Drop::WrongDirection;

      std::uint16_t id = 0, index = 0, count = 0;
      if (tag != kUnreliable) id = e.u16_le();
      if (tag == kFragment) {
        index = e.u16_le();
        count = e.u16_le();
      }
      ByteSpan bytes;
      if (tag == kFragment) {
        const std::uint64_t len = e.quic_varint();
        if (!e.ok() || len > e.remaining()) return Drop::MalformedPayload;
        bytes = e.bytes(static_cast<std::size_t>(len));
        const bool last = index + 1 == count;
        if (count < 2 || count > max_fragments || index >= count || bytes.empty() ||
            (last ? bytes.size() > kFragmentBytes : bytes.size() != kFragmentBytes))
          return Drop::MalformedPayload;
      } else {
        // A frame: its kind and length tell where it ends.
        const std::size_t start = e.position();
        e.quic_varint();
        const std::uint64_t len = e.quic_varint();
        if (!e.ok() || len > e.remaining()) return Drop::MalformedPayload;
        e.skip(static_cast<std::size_t>(len));
        bytes = body.subspan(start, e.position() - start);
      }
      if (!e.ok()) return Drop::MalformedPayload;
      if (!apply) continue;

      if (tag == kUnreliable) {
        deliver_frame(bytes);
        continue;
      }
      // Behind: a late copy of something delivered. Too far ahead: the peer overran the window.
      if (sequence_greater(c.next_receive_id, id)) continue;
      if (static_cast<std::uint16_t>(id - c.next_receive_id) >= kReliableWindow) {
        stats_.drops.add(Drop::OutsideWindow);
        continue;
      }
      InSlot& slot = c.in[id % kReliableWindow];
      if (tag == kReliable) {
        if (slot.used) continue;
        slot.used = true;
        slot.id = id;
        slot.fragment_count = 0;
        slot.frame.assign(bytes.begin(), bytes.end());
      } else {
        if (!slot.used) {
          const std::size_t need = std::size_t{count} * kFragmentBytes;
          // The next expected message always gets room: the messages after it that fill the budget
          // cannot be delivered before it.
          if (id != c.next_receive_id && reassembly_bytes_ + need > config_.max_reassembly_bytes) {
            stats_.drops.add(Drop::ReassemblyLimit);
            refused_fragment = true;
            continue;
          }
          reassembly_bytes_ += need;
          slot.used = true;
          slot.id = id;
          slot.fragment_count = count;
          slot.fragments_received = 0;
          slot.frame.assign(need, 0);
          slot.have.assign(count, 0);
        }
        if (slot.dropped) continue;
        if (slot.fragment_count != count) {
          if (slot.fragment_count == 0 || slot.complete()) {
            stats_.drops.add(Drop::MalformedPayload);
            continue;
          }
          // Two counts for one message: neither can be trusted, and waiting for the message would
          // hold up the channel for good. It goes, and the channel moves on past it.
          reassembly_bytes_ -= std::size_t{slot.fragment_count} * kFragmentBytes;
          stats_.drops.add(Drop::FragmentCountChanged);
          slot.dropped = true;
          slot.frame = Bytes{};
          slot.have = {};
        } else {
          if (slot.have[index]) continue;
          slot.have[index] = 1;
          ++slot.fragments_received;
          std::copy(bytes.begin(), bytes.end(),
                    slot.frame.begin() + static_cast<std::ptrdiff_t>(index * kFragmentBytes));
          if (index + 1 == count) slot.last_size = bytes.size();
          if (slot.complete()) {
            reassembly_bytes_ -= std::size_t{count} * kFragmentBytes;
            slot.frame.resize((count - 1) * kFragmentBytes + slot.last_size);
          }
        }
      }
      // Deliver everything now in order.
      while (true) {
        InSlot& next = c.in[c.next_receive_id % kReliableWindow];
        if (!next.complete() || next.id != c.next_receive_id) break;
        if (!next.dropped) deliver_frame(next.frame);
        next = InSlot{};
        ++c.next_receive_id;
      }
    }
    return std::nullopt;
  };

  if (const auto bad = walk(false)) {
    stats_.drops.add(*bad);
    return;
  }
  if (!record_received(seq)) return;
  ++stats_.packets_received;
  process_acks(ack, ack_bits);
  if (!body.empty()) ack_pending_ = true;
  walk(true);
  // Unacknowledged, the refused fragment is sent again once there is room for it.
  if (refused_fragment) withheld_[seq % received_.size()] = true;
}

}  // namespace engine::netcode
