#include "engine/netcode/token.hpp"

#include <algorithm>

#include "engine/base/fatal.hpp"

namespace engine::netcode {
namespace {

void write_addresses(Writer& w, const std::vector<Address>& servers) {
  w.u32_le(static_cast<std::uint32_t>(servers.size()));
  for (const Address& a : servers) {
    w.u8(static_cast<std::uint8_t>(a.family));
    if (a.family == AddressFamily::IPv4) {
      w.bytes({a.bytes.data(), 4});
    } else {
      for (int i = 0; i < 8; ++i) w.u16_le(static_cast<std::uint16_t>(a.bytes[2 * i] << 8 | a.bytes[2 * i + 1]));
    }
    w.u16_le(a.port);
  }
}

std::optional<std::vector<Address>> read_addresses(Reader& r) {
  const std::uint32_t count = r.u32_le();
  if (!r.ok() || count < 1 || count > kMaxServersPerToken) return std::nullopt;
  std::vector<Address> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t type = r.u8();
    Address a;
    if (type == static_cast<std::uint8_t>(AddressFamily::IPv4)) {
      const ByteSpan b = r.bytes(4);
      if (!r.ok()) return std::nullopt;
      a = Address::ipv4(b[0], b[1], b[2], b[3], 0);
    } else if (type == static_cast<std::uint8_t>(AddressFamily::IPv6)) {
      std::array<std::uint16_t, 8> g{};
      for (auto& x : g) x = r.u16_le();
      a = Address::ipv6(g, 0);
    } else {
      return std::nullopt;
    }
    a.port = r.u16_le();
    if (!r.ok()) return std::nullopt;
    out.push_back(a);
  }
  return out;
}

Key read_key(Reader& r) {
  std::array<std::uint8_t, kKeyBytes> k{};
  const ByteSpan b = r.bytes(kKeyBytes);
  if (r.ok()) std::copy(b.begin(), b.end(), k.begin());
  return Key(k);
}

Bytes token_associated_data(std::uint64_t protocol_id, std::uint64_t expire_timestamp) {
  Bytes ad;
  Writer w(ad);
  w.bytes(kVersionInfo);
  w.u64_le(protocol_id);
  w.u64_le(expire_timestamp);
  return ad;
}

}  // namespace

std::array<std::uint8_t, kPrivateTokenBytes> PrivateConnectToken::seal(std::uint64_t protocol_id,
                                                                       std::uint64_t expire_timestamp,
                                                                       const TokenNonce& nonce,
                                                                       const Key& key) const {
  Bytes plain;
  Writer w(plain);
  w.u64_le(client_id);
  w.u32_le(static_cast<std::uint32_t>(timeout_seconds));
  write_addresses(w, servers);
  w.bytes({client_to_server_key.data(), kKeyBytes});
  w.bytes({server_to_client_key.data(), kKeyBytes});
  w.bytes(user_data);
  ENGINE_CHECK(plain.size() <= kPrivateTokenBytes - kMacBytes, "net: private connect token too large");
  std::array<std::uint8_t, kPrivateTokenBytes> out{};
  std::copy(plain.begin(), plain.end(), out.begin());
  xaead_encrypt(out, token_associated_data(protocol_id, expire_timestamp), nonce, key);
  return out;
}

std::optional<PrivateConnectToken> PrivateConnectToken::open(std::array<std::uint8_t, kPrivateTokenBytes> sealed,
                                                             std::uint64_t protocol_id,
                                                             std::uint64_t expire_timestamp,
                                                             const TokenNonce& nonce, const Key& key) {
  if (!xaead_decrypt(sealed, token_associated_data(protocol_id, expire_timestamp), nonce, key)) return std::nullopt;
  Reader r(ByteSpan(sealed).first(kPrivateTokenBytes - kMacBytes));
  PrivateConnectToken t;
  t.client_id = r.u64_le();
  t.timeout_seconds = static_cast<std::int32_t>(r.u32_le());
  auto servers = read_addresses(r);
  if (!servers) return std::nullopt;
  t.servers = std::move(*servers);
  t.client_to_server_key = read_key(r);
  t.server_to_client_key = read_key(r);
  const ByteSpan ud = r.bytes(kUserDataBytes);
  if (!r.ok()) return std::nullopt;
  std::copy(ud.begin(), ud.end(), t.user_data.begin());
  return t;
}

std::array<std::uint8_t, kConnectTokenBytes> ConnectToken::serialize() const {
  Bytes b;
  Writer w(b);
  w.bytes(kVersionInfo);
  w.u64_le(protocol_id);
  w.u64_le(create_timestamp);
  w.u64_le(expire_timestamp);
  w.bytes(nonce);
  w.bytes(private_data);
  w.u32_le(static_cast<std::uint32_t>(timeout_seconds));
  write_addresses(w, servers);
  w.bytes({client_to_server_key.data(), kKeyBytes});
  w.bytes({server_to_client_key.data(), kKeyBytes});
  std::array<std::uint8_t, kConnectTokenBytes> out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

std::optional<ConnectToken> ConnectToken::parse(ByteSpan bytes) {
  if (bytes.size() != kConnectTokenBytes) return std::nullopt;
  Reader r(bytes);
  const ByteSpan version = r.bytes(kVersionInfo.size());
  if (!std::equal(version.begin(), version.end(), kVersionInfo.begin())) return std::nullopt;
  ConnectToken t;
  t.protocol_id = r.u64_le();
  t.create_timestamp = r.u64_le();
  t.expire_timestamp = r.u64_le();
  const ByteSpan nonce = r.bytes(kTokenNonceBytes);
  if (r.ok()) std::copy(nonce.begin(), nonce.end(), t.nonce.begin());
  const ByteSpan priv = r.bytes(kPrivateTokenBytes);
  if (r.ok()) std::copy(priv.begin(), priv.end(), t.private_data.begin());
  t.timeout_seconds = static_cast<std::int32_t>(r.u32_le());
  auto servers = read_addresses(r);
  if (!servers) return std::nullopt;
  t.servers = std::move(*servers);
  t.client_to_server_key = read_key(r);
  t.server_to_client_key = read_key(r);
  if (!r.ok() || !t.valid()) return std::nullopt;
  return t;
}

bool ConnectToken::valid() const {
  return !servers.empty() && servers.size() <= kMaxServersPerToken && create_timestamp <= expire_timestamp;
}

ConnectToken generate_connect_token(const TokenParams& params, const Key& key, std::uint64_t now_unix) {
  ConnectToken t;
  t.protocol_id = params.protocol_id;
  t.create_timestamp = now_unix;
  t.expire_timestamp = now_unix + params.expire_seconds;
  random_bytes(t.nonce);
  t.timeout_seconds = params.timeout_seconds;
  t.servers = params.servers;
  t.client_to_server_key = Key::random();
  t.server_to_client_key = Key::random();

  PrivateConnectToken p;
  p.client_id = params.client_id;
  p.timeout_seconds = params.timeout_seconds;
  p.servers = params.servers;
  p.client_to_server_key = t.client_to_server_key;
  p.server_to_client_key = t.server_to_client_key;
  p.user_data = params.user_data;
  t.private_data = p.seal(t.protocol_id, t.expire_timestamp, t.nonce, key);
  return t;
}

std::array<std::uint8_t, kChallengeTokenBytes> ChallengeToken::seal(std::uint64_t sequence, const Key& key) const {
  std::array<std::uint8_t, kChallengeTokenBytes> out{};
  Bytes plain;
  Writer w(plain);
  w.u64_le(client_id);
  w.bytes(user_data);
  std::copy(plain.begin(), plain.end(), out.begin());
  aead_encrypt(out, {}, sequence, key);
  return out;
}

std::optional<ChallengeToken> ChallengeToken::open(std::array<std::uint8_t, kChallengeTokenBytes> sealed,
                                                   std::uint64_t sequence, const Key& key) {
  if (!aead_decrypt(sealed, {}, sequence, key)) return std::nullopt;
  Reader r(ByteSpan(sealed).first(kChallengeTokenBytes - kMacBytes));
  ChallengeToken t;
  t.client_id = r.u64_le();
  const ByteSpan ud = r.bytes(kUserDataBytes);
  if (!r.ok()) return std::nullopt;
  std::copy(ud.begin(), ud.end(), t.user_data.begin());
  return t;
}

}  // namespace engine::netcode
