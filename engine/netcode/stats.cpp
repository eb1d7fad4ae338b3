#include "engine/netcode/stats.hpp"

namespace engine::netcode {

std::string_view to_string(Drop d) {
  static constexpr std::string_view kNames[] = {
      "too small",           "bad prefix",         "unexpected packet type", "bad size",
      "replayed",            "decrypt failed",     "unknown sender",         "wrong version",
      "wrong protocol id",   "token expired",      "token invalid",          "address not in token",
      "fingerprint mismatch", "already connected", "token reused",           "server full",
      "handshake evicted",
      "malformed payload",   "unknown channel",    "unknown message kind",   "wrong direction",
      "malformed message",   "outside window",     "reassembly limit",       "queue overflow",
      "unread",              "pong overflow",      "fragment count changed", "replication budget",
  };
  static_assert(std::size(kNames) == static_cast<std::size_t>(Drop::Count));
  const auto i = static_cast<std::size_t>(d);
  return i < std::size(kNames) ? kNames[i] : "unknown";
}

}  // namespace engine::netcode
