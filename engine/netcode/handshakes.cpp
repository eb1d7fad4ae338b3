/*
 * Keeps a bounded table of handshakes and picks which one gives way when it is full. Three
 * containers describe the same entries: `entries_` by address, `hosts_` by host in start order,
 * and `ranks_` by eviction order. A rank is computed from the other two, so `start` and `erase`
 * take it out before changing them and put it back afterwards.
 */
#include "engine/netcode/handshakes.hpp"

#include <algorithm>

#include "engine/base/fatal.hpp"

namespace engine::netcode {

PendingHandshakes::PendingHandshakes(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

PendingHandshakes::Host PendingHandshakes::host_of(const Address& a) {
  // Zero-filled, so the bytes an IPv4 host leaves unused compare equal.
  Host h{};
  h[0] = static_cast<std::uint8_t>(a.family);
  const std::size_t n = a.family == AddressFamily::IPv6 ? 8 : 4;
  std::copy_n(a.bytes.begin(), n, h.begin() + 1);
  return h;
}

PendingHandshake* PendingHandshakes::find(const Address& from) {
  const auto it = entries_.find(from);
  return it == entries_.end() ? nullptr : &it->second.value;
}

PendingHandshakes::Rank PendingHandshakes::rank_of(const Host& h) const {
  const auto& list = hosts_.at(h);
  return Rank{list.size(), entries_.at(list.front()).age, h};
}

void PendingHandshakes::unrank(const Host& h) {
  // Finds the stored rank by computing it again, which works only while the host's entries are
  // unchanged.
  if (hosts_.contains(h)) ranks_.erase(rank_of(h));
}

void PendingHandshakes::rerank(const Host& h) {
  const auto it = hosts_.find(h);
  if (it == hosts_.end()) return;
  if (it->second.empty()) {
    hosts_.erase(it);
    return;
  }
  ranks_.insert(rank_of(h));
}

void PendingHandshakes::erase(const Address& from) {
  const auto it = entries_.find(from);
  if (it == entries_.end()) return;
  const Host host = it->second.host;
  unrank(host);
  hosts_.at(host).erase(it->second.in_host);
  entries_.erase(it);
  rerank(host);
}

PendingHandshakes::Started PendingHandshakes::start(const Address& from) {
  // Goes first, so a restart in a full table frees its own place and evicts nobody.
  erase(from);
  bool evicted = false;
  if (entries_.size() >= limit_) {
    ENGINE_CHECK(!ranks_.empty(), "net: a full handshake table ranks no host");
    const Host loser = ranks_.begin()->host;
    erase(hosts_.at(loser).front());
    evicted = true;
  }
  const Host host = host_of(from);
  // Must precede `hosts_[host]`, which may create an empty list that `rank_of` cannot read.
  unrank(host);
  auto& list = hosts_[host];
  list.push_back(from);
  Entry& e = entries_[from];
  e.value = PendingHandshake{};
  e.host = host;
  e.age = next_age_++;
  e.in_host = std::prev(list.end());
  rerank(host);
  return {e.value, evicted};
}

}  // namespace engine::netcode
