#pragma once
// The server's handshakes under way: the keys of each address that sent a valid connection request
// and has no slot yet, at most `limit` of them. A handshake must outlive its challenge's round trip,
// or the client's response arrives for keys that are gone. So when the table is full a new handshake
// evicts the oldest one of the host holding the most, not simply the oldest: a flood of valid
// requests from some hosts then only pushes out its own handshakes, and among hosts holding alike the
// oldest goes first. A host is an IPv4 address or an IPv6 /64, whatever the port.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/netcode/address.hpp"
#include "engine/netcode/clock.hpp"
#include "engine/netcode/crypto.hpp"

namespace engine::netcode {

struct PendingHandshake {
  std::array<std::uint8_t, kMacBytes> token_mac{};
  Key send_key;
  Key receive_key;
  std::uint64_t sequence = 0;
  Nanos created{0};
  Nanos last_seen{0};
  Nanos timeout{0};
  Nanos client_timeout{0};
  bool denied = false;
};

class PendingHandshakes {
 public:
  explicit PendingHandshakes(std::size_t limit);

  PendingHandshake* find(const Address& from);
  struct Started {
    PendingHandshake& entry;
    bool evicted;  // another handshake made room for it
  };
  // A fresh entry for `from` (a previous one of it is replaced), the youngest of its host.
  Started start(const Address& from);
  void erase(const Address& from);
  // Erases every entry for which drop(entry) holds.
  template <class F>
  void erase_if(F&& drop) {
    std::vector<Address> gone;
    for (const auto& [address, e] : entries_)
      if (drop(e.value)) gone.push_back(address);
    for (const Address& a : gone) erase(a);
  }

  std::size_t size() const { return entries_.size(); }
  std::size_t limit() const { return limit_; }

 private:
  using Host = std::array<std::uint8_t, 9>;  // family, then the address bytes that name the host
  static Host host_of(const Address& a);

  struct Entry {
    PendingHandshake value;
    Host host{};
    std::uint64_t age = 0;  // start order
    std::list<Address>::iterator in_host;
  };
  // Ranks hosts for eviction: the most entries first, then the oldest entry.
  struct Rank {
    std::size_t count;
    std::uint64_t oldest;
    Host host;
    bool operator<(const Rank& o) const {
      if (count != o.count) return count > o.count;
      if (oldest != o.oldest) return oldest < o.oldest;
      return host < o.host;
    }
  };
  Rank rank_of(const Host& h) const;
  // Removes and re-inserts a host's rank around a change to its entries.
  void unrank(const Host& h);
  void rerank(const Host& h);

  std::size_t limit_;
  std::uint64_t next_age_ = 0;
  std::unordered_map<Address, Entry> entries_;
  std::map<Host, std::list<Address>> hosts_;  // each host's addresses, oldest first
  std::set<Rank> ranks_;
};

}  // namespace engine::netcode
