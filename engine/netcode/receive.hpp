#pragma once
// Draining a transport into pooled buffers, shared by both ends of a connection.
#include <cstddef>

#include "engine/netcode/buffer_pool.hpp"
#include "engine/netcode/stats.hpp"
#include "engine/netcode/transport.hpp"

namespace engine::netcode {

// Hands waiting datagrams to take(bytes, from), at most `budget` of them; the rest wait in the
// socket for the next call. One that did not fit a buffer is counted and skipped. Reads even when
// the caller is idle, so a stale socket does not fill up.
template <class Take>
void receive_waiting(Transport& transport, BufferPool& pool, DropCounters& drops, std::size_t budget, Take&& take) {
  PooledBuffer b = pool.acquire();
  Address from;
  for (std::size_t i = 0; i < budget; ++i) {
    const auto n = transport.receive(from, b->data);
    if (!n) return;
    if (*n > b->data.size()) {
      drops.add(Drop::BadSize);
      continue;
    }
    b->size = *n;
    take(b->bytes(), from);
  }
}

}  // namespace engine::netcode
