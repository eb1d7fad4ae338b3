#pragma once
// netcode 1.02 packets: the plain connection request and the six encrypted types.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/netcode/bytes.hpp"
#include "engine/netcode/crypto.hpp"
#include "engine/netcode/stats.hpp"
#include "engine/netcode/token.hpp"

namespace engine::netcode {

enum class PacketType : std::uint8_t {
  ConnectionRequest = 0,
  ConnectionDenied = 1,
  ConnectionChallenge = 2,
  ConnectionResponse = 3,
  KeepAlive = 4,
  Payload = 5,
  Disconnect = 6,
};

inline constexpr std::size_t kMaxPayloadBytes = 1200;
inline constexpr std::size_t kMaxPacketBytes = 1472;
inline constexpr std::size_t kRequestPacketBytes = 1 + 13 + 8 + 8 + kTokenNonceBytes + kPrivateTokenBytes;
inline constexpr std::size_t kReplayBufferSize = 256;

constexpr std::uint8_t type_bit(PacketType t) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(t)); }
// What each side accepts.
inline constexpr std::uint8_t kServerAccepts = type_bit(PacketType::ConnectionResponse) |
                                               type_bit(PacketType::KeepAlive) | type_bit(PacketType::Payload) |
                                               type_bit(PacketType::Disconnect);
inline constexpr std::uint8_t kClientAccepts = type_bit(PacketType::ConnectionDenied) |
                                               type_bit(PacketType::ConnectionChallenge) |
                                               type_bit(PacketType::KeepAlive) | type_bit(PacketType::Payload) |
                                               type_bit(PacketType::Disconnect);

struct Packet {
  PacketType type = PacketType::KeepAlive;
  std::uint64_t sequence = 0;
  // challenge and response
  std::uint64_t challenge_sequence = 0;
  std::array<std::uint8_t, kChallengeTokenBytes> challenge_token{};
  // keep-alive
  std::uint32_t client_index = 0;
  std::uint32_t max_clients = 0;
  // payload: points into the buffer the packet was read from
  ByteSpan payload;
};

// Sliding window of received sequence numbers; stops recorded packets from being played again.
class ReplayProtection {
 public:
  ReplayProtection() { reset(); }
  void reset();
  bool already_received(std::uint64_t sequence) const;
  void advance(std::uint64_t sequence);

 private:
  std::uint64_t most_recent_ = 0;
  std::array<std::uint64_t, kReplayBufferSize> received_{};
};

// Writes the connection request for `token` into out (at least kRequestPacketBytes); returns its size.
std::size_t write_request_packet(const ConnectToken& token, std::span<std::uint8_t> out);

struct RequestRead {
  std::optional<PrivateConnectToken> token;
  std::uint64_t expire_timestamp = 0;
  std::array<std::uint8_t, kMacBytes> token_mac{};
  Drop drop = Drop::TooSmall;
};
// The server's checks, in order, before anything is allocated for the sender.
RequestRead read_request_packet(ByteSpan data, std::uint64_t protocol_id, std::uint64_t now_unix, const Key& key);

// Encrypts `packet` into out (at least kMaxPacketBytes); returns the packet size.
std::size_t write_packet(const Packet& packet, std::uint64_t sequence, std::uint64_t protocol_id, const Key& key,
                         std::span<std::uint8_t> out);

struct PacketRead {
  std::optional<Packet> packet;
  Drop drop = Drop::TooSmall;
};
// Decrypts in place. `allowed` is a mask of type_bit values; replay may be null during the handshake.
PacketRead read_packet(std::span<std::uint8_t> data, std::uint64_t protocol_id, const Key& key,
                       std::uint8_t allowed, ReplayProtection* replay);

// The packet type of an encrypted packet's prefix, or nullopt when the prefix is not one.
std::optional<PacketType> peek_type(ByteSpan data);

}  // namespace engine::netcode
