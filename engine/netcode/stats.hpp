#pragma once
// Why a packet or message was dropped. Every drop is counted, none stops the program.
#include <array>
#include <cstdint>
#include <string_view>

namespace engine::netcode {

enum class Drop : std::uint8_t {
  // netcode packets
  TooSmall,
  BadPrefix,
  UnexpectedType,
  BadSize,
  Replayed,
  DecryptFailed,
  UnknownSender,
  // connection requests
  WrongVersion,
  WrongProtocolId,
  TokenExpired,
  TokenInvalid,
  AddressNotInToken,
  FingerprintMismatch,
  AlreadyConnected,
  TokenReused,
  ServerFull,
  HandshakeEvicted,  // the oldest pending handshake, to make room for a new one
  // payloads and messages
  MalformedPayload,
  UnknownChannel,
  UnknownKind,
  WrongDirection,
  MalformedMessage,
  OutsideWindow,
  ReassemblyLimit,
  QueueOverflow,
  Unread,  // a kind this end has no reader for
  PongOverflow,          // a peer's pings beyond the pongs we keep owing it
  FragmentCountChanged,  // a message whose fragments disagree on their count
  ReplicationBudget,     // a replication batch past what a client keeps (replication_budget.hpp); the link drops
  Count
};

std::string_view to_string(Drop d);

struct DropCounters {
  std::array<std::uint64_t, static_cast<std::size_t>(Drop::Count)> counts{};

  void add(Drop d) { ++counts[static_cast<std::size_t>(d)]; }
  std::uint64_t operator[](Drop d) const { return counts[static_cast<std::size_t>(d)]; }
  std::uint64_t total() const {
    std::uint64_t t = 0;
    for (auto c : counts) t += c;
    return t;
  }
};

}  // namespace engine::netcode
