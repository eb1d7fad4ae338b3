#pragma once
// Connect tokens and challenge tokens in the netcode 1.02 layout.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/netcode/address.hpp"
#include "engine/netcode/bytes.hpp"
#include "engine/netcode/crypto.hpp"

namespace engine::netcode {

inline constexpr std::array<std::uint8_t, 13> kVersionInfo = {'N', 'E', 'T', 'C', 'O', 'D', 'E',
                                                              ' ', '1', '.', '0', '2', '\0'};
inline constexpr std::size_t kConnectTokenBytes = 2048;
inline constexpr std::size_t kPrivateTokenBytes = 1024;
inline constexpr std::size_t kChallengeTokenBytes = 300;
inline constexpr std::size_t kUserDataBytes = 256;
inline constexpr std::size_t kTokenNonceBytes = 24;
inline constexpr std::size_t kMaxServersPerToken = 32;

using UserData = std::array<std::uint8_t, kUserDataBytes>;
using TokenNonce = std::array<std::uint8_t, kTokenNonceBytes>;

// The part only the server can read.
struct PrivateConnectToken {
  std::uint64_t client_id = 0;
  std::int32_t timeout_seconds = 0;
  std::vector<Address> servers;
  Key client_to_server_key;
  Key server_to_client_key;
  UserData user_data{};

  // 1024 bytes: the encrypted fields and their tag.
  std::array<std::uint8_t, kPrivateTokenBytes> seal(std::uint64_t protocol_id, std::uint64_t expire_timestamp,
                                                    const TokenNonce& nonce, const Key& key) const;
  static std::optional<PrivateConnectToken> open(std::array<std::uint8_t, kPrivateTokenBytes> sealed,
                                                 std::uint64_t protocol_id, std::uint64_t expire_timestamp,
                                                 const TokenNonce& nonce, const Key& key);
};

struct ConnectToken {
  std::uint64_t protocol_id = 0;
  std::uint64_t create_timestamp = 0;
  std::uint64_t expire_timestamp = 0;
  TokenNonce nonce{};
  std::array<std::uint8_t, kPrivateTokenBytes> private_data{};
  std::int32_t timeout_seconds = 0;
  std::vector<Address> servers;
  Key client_to_server_key;
  Key server_to_client_key;

  std::array<std::uint8_t, kConnectTokenBytes> serialize() const;
  static std::optional<ConnectToken> parse(ByteSpan bytes);
  // Address count in [1, 32] and create not after expire.
  bool valid() const;
};

struct TokenParams {
  std::vector<Address> servers;
  std::uint64_t client_id = 0;
  std::uint64_t protocol_id = 0;
  std::uint64_t expire_seconds = 30;
  std::int32_t timeout_seconds = 10;
  UserData user_data{};
};

// Mints a token with fresh random packet keys. Whoever holds `key` can mint tokens for any client id.
ConnectToken generate_connect_token(const TokenParams& params, const Key& key, std::uint64_t now_unix);

struct ChallengeToken {
  std::uint64_t client_id = 0;
  UserData user_data{};

  std::array<std::uint8_t, kChallengeTokenBytes> seal(std::uint64_t sequence, const Key& key) const;
  static std::optional<ChallengeToken> open(std::array<std::uint8_t, kChallengeTokenBytes> sealed,
                                            std::uint64_t sequence, const Key& key);
};

}  // namespace engine::netcode
