#include "engine/netcode/packets.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/base/fatal.hpp"

namespace engine::netcode {
namespace {

constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();

std::array<std::uint8_t, 22> packet_associated_data(std::uint64_t protocol_id, std::uint8_t prefix) {
  std::array<std::uint8_t, 22> ad{};
  std::copy(kVersionInfo.begin(), kVersionInfo.end(), ad.begin());
  for (int i = 0; i < 8; ++i) ad[13 + i] = static_cast<std::uint8_t>(protocol_id >> (8 * i));
  ad[21] = prefix;
  return ad;
}

std::size_t sequence_bytes(std::uint64_t sequence) {
  std::size_t n = 1;
  while (n < 8 && (sequence >> (8 * n)) != 0) ++n;
  return n;
}

// Expected size of the per-type data; payload sizes are a range checked separately.
std::size_t fixed_data_size(PacketType t) {
  switch (t) {
    case PacketType::ConnectionChallenge:
    case PacketType::ConnectionResponse:
      return 8 + kChallengeTokenBytes;
    case PacketType::KeepAlive:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

void ReplayProtection::reset() {
  most_recent_ = 0;
  received_.fill(kEmpty);
}

bool ReplayProtection::already_received(std::uint64_t sequence) const {
  // The last sequence number marks an empty slot; no sender counts that far.
  if (sequence == kEmpty) return true;
  // Written without `sequence + size`, which wraps for the last sequence numbers.
  if (most_recent_ >= kReplayBufferSize && sequence <= most_recent_ - kReplayBufferSize) return true;
  const std::uint64_t slot = received_[sequence % kReplayBufferSize];
  return slot != kEmpty && slot >= sequence;
}

void ReplayProtection::advance(std::uint64_t sequence) {
  if (sequence > most_recent_) most_recent_ = sequence;
  received_[sequence % kReplayBufferSize] = sequence;
}

std::size_t write_request_packet(const ConnectToken& token, std::span<std::uint8_t> out) {
  ENGINE_CHECK(out.size() >= kRequestPacketBytes, "net: request packet buffer too small");
  Bytes b;
  b.reserve(kRequestPacketBytes);
  Writer w(b);
  w.u8(0);
  w.bytes(kVersionInfo);
  w.u64_le(token.protocol_id);
  w.u64_le(token.expire_timestamp);
  w.bytes(token.nonce);
  w.bytes(token.private_data);
  std::copy(b.begin(), b.end(), out.begin());
  return b.size();
}

RequestRead read_request_packet(ByteSpan data, std::uint64_t protocol_id, std::uint64_t now_unix, const Key& key) {
  RequestRead out;
  if (data.size() != kRequestPacketBytes) {
    out.drop = Drop::BadSize;
    return out;
  }
  Reader r(data);
  r.u8();
  const ByteSpan version = r.bytes(kVersionInfo.size());
  if (!std::equal(version.begin(), version.end(), kVersionInfo.begin())) {
    out.drop = Drop::WrongVersion;
    return out;
  }
  if (r.u64_le() != protocol_id) {
    out.drop = Drop::WrongProtocolId;
    return out;
  }
  out.expire_timestamp = r.u64_le();
  if (out.expire_timestamp <= now_unix) {
    out.drop = Drop::TokenExpired;
    return out;
  }
  TokenNonce nonce{};
  const ByteSpan n = r.bytes(kTokenNonceBytes);
  std::copy(n.begin(), n.end(), nonce.begin());
  std::array<std::uint8_t, kPrivateTokenBytes> sealed{};
  const ByteSpan p = r.bytes(kPrivateTokenBytes);
  std::copy(p.begin(), p.end(), sealed.begin());
  std::copy(sealed.end() - kMacBytes, sealed.end(), out.token_mac.begin());
  out.token = PrivateConnectToken::open(sealed, protocol_id, out.expire_timestamp, nonce, key);
  if (!out.token) out.drop = Drop::TokenInvalid;
  return out;
}

std::size_t write_packet(const Packet& packet, std::uint64_t sequence, std::uint64_t protocol_id, const Key& key,
                         std::span<std::uint8_t> out) {
  ENGINE_CHECK(packet.type != PacketType::ConnectionRequest, "net: the connection request is not encrypted");
  ENGINE_CHECK(out.size() >= kMaxPacketBytes, "net: packet buffer too small");
  const std::size_t seq_bytes = sequence_bytes(sequence);
  const auto prefix = static_cast<std::uint8_t>(seq_bytes << 4 | static_cast<std::uint8_t>(packet.type));
  std::size_t n = 0;
  out[n++] = prefix;
  for (std::size_t i = 0; i < seq_bytes; ++i) out[n++] = static_cast<std::uint8_t>(sequence >> (8 * i));
  const std::size_t data_start = n;

  Bytes data;
  Writer w(data);
  switch (packet.type) {
    case PacketType::ConnectionChallenge:
    case PacketType::ConnectionResponse:
      w.u64_le(packet.challenge_sequence);
      w.bytes(packet.challenge_token);
      break;
    case PacketType::KeepAlive:
      w.u32_le(packet.client_index);
      w.u32_le(packet.max_clients);
      break;
    case PacketType::Payload:
      ENGINE_CHECK(!packet.payload.empty() && packet.payload.size() <= kMaxPayloadBytes,
                   "net: payload size out of range");
      w.bytes(packet.payload);
      break;
    default:
      break;
  }
  std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(n));
  n += data.size() + kMacBytes;
  aead_encrypt(out.subspan(data_start, data.size() + kMacBytes), packet_associated_data(protocol_id, prefix),
               sequence, key);
  return n;
}

std::optional<PacketType> peek_type(ByteSpan data) {
  if (data.empty()) return std::nullopt;
  const unsigned type = data[0] & 0x0F;
  if (type >= 7) return std::nullopt;
  return static_cast<PacketType>(type);
}

PacketRead read_packet(std::span<std::uint8_t> data, std::uint64_t protocol_id, const Key& key,
                       std::uint8_t allowed, ReplayProtection* replay) {
  PacketRead out;
  if (data.size() < 18) {
    out.drop = Drop::TooSmall;
    return out;
  }
  const std::uint8_t prefix = data[0];
  const unsigned type_value = prefix & 0x0F;
  if (type_value >= 7 || type_value == 0) {
    out.drop = Drop::BadPrefix;
    return out;
  }
  const auto type = static_cast<PacketType>(type_value);
  if ((allowed & type_bit(type)) == 0) {
    out.drop = Drop::UnexpectedType;
    return out;
  }
  const std::size_t seq_bytes = prefix >> 4;
  if (seq_bytes < 1 || seq_bytes > 8) {
    out.drop = Drop::BadPrefix;
    return out;
  }
  if (data.size() < 1 + seq_bytes + kMacBytes) {
    out.drop = Drop::TooSmall;
    return out;
  }
  std::uint64_t sequence = 0;
  for (std::size_t i = 0; i < seq_bytes; ++i) sequence |= std::uint64_t{data[1 + i]} << (8 * i);

  const std::size_t data_size = data.size() - 1 - seq_bytes - kMacBytes;
  const bool size_ok = type == PacketType::Payload ? data_size >= 1 && data_size <= kMaxPayloadBytes
                                                   : data_size == fixed_data_size(type);
  if (!size_ok) {
    out.drop = Drop::BadSize;
    return out;
  }
  const bool replayable =
      type == PacketType::KeepAlive || type == PacketType::Payload || type == PacketType::Disconnect;
  if (replay && replayable && replay->already_received(sequence)) {
    out.drop = Drop::Replayed;
    return out;
  }
  const auto encrypted = data.subspan(1 + seq_bytes);
  if (!aead_decrypt(encrypted, packet_associated_data(protocol_id, prefix), sequence, key)) {
    out.drop = Drop::DecryptFailed;
    return out;
  }
  if (replay && replayable) replay->advance(sequence);

  Packet p;
  p.type = type;
  p.sequence = sequence;
  Reader r(ByteSpan(encrypted).first(data_size));
  switch (type) {
    case PacketType::ConnectionChallenge:
    case PacketType::ConnectionResponse: {
      p.challenge_sequence = r.u64_le();
      const ByteSpan token = r.bytes(kChallengeTokenBytes);
      std::copy(token.begin(), token.end(), p.challenge_token.begin());
      break;
    }
    case PacketType::KeepAlive:
      p.client_index = r.u32_le();
      p.max_clients = r.u32_le();
      break;
    case PacketType::Payload:
      p.payload = r.rest();
      break;
    default:
      break;
  }
  out.packet = p;
  return out;
}

}  // namespace engine::netcode
