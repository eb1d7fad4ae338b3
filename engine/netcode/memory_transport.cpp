#include <algorithm>

#include "engine/netcode/transport.hpp"

namespace engine::netcode {

class MemoryTransport final : public Transport {
 public:
  MemoryTransport(MemoryNetwork& net, Address self) : net_(&net), self_(self) { net_->queues_[self_]; }
  ~MemoryTransport() override { net_->queues_.erase(self_); }

  bool send(const Address& to, ByteSpan datagram) override {
    const auto it = net_->queues_.find(to);
    if (it == net_->queues_.end()) return true;  // nobody there: lost, as on a real network
    it->second.push_back({self_, Bytes(datagram.begin(), datagram.end())});
    return true;
  }

  std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) override {
    auto& q = net_->queues_[self_];
    if (q.empty()) return std::nullopt;
    const auto& d = q.front();
    from = d.from;
    std::copy_n(d.bytes.begin(), std::min(out.size(), d.bytes.size()), out.begin());
    const std::size_t size = d.bytes.size();
    q.pop_front();
    return size;
  }

  Address local_address() const override { return self_; }

 private:
  MemoryNetwork* net_;
  Address self_;
};

std::unique_ptr<Transport> MemoryNetwork::open(const Address& address) {
  ENGINE_CHECK(!queues_.contains(address), "net: memory address already open: " + address.to_string());
  return std::make_unique<MemoryTransport>(*this, address);
}

LinkConditioner::LinkConditioner(Transport& inner, const Clock& clock, ConditionerSettings settings)
    : inner_(&inner), clock_(&clock), settings_(settings), rng_(settings.seed) {}

double LinkConditioner::next_unit() {
  // splitmix64: the same sequence on every platform, unlike the standard distributions.
  std::uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

void LinkConditioner::hold(const Address& to, ByteSpan datagram, Nanos delay) {
  Nanos d = delay;
  if (settings_.jitter.count() > 0)
    d += Nanos{static_cast<std::int64_t>((next_unit() * 2.0 - 1.0) * static_cast<double>(settings_.jitter.count()))};
  if (settings_.reorder > 0 && next_unit() < settings_.reorder) {
    d += settings_.reorder_delay;
    ++stats_.reordered;
  }
  if (d < Nanos{0}) d = Nanos{0};
  held_.push({clock_->now() + d, order_++, to, Bytes(datagram.begin(), datagram.end())});
}

bool LinkConditioner::send(const Address& to, ByteSpan datagram) {
  release_due();
  if (settings_.loss > 0 && next_unit() < settings_.loss) {
    ++stats_.dropped;
    return true;
  }
  hold(to, datagram, settings_.latency);
  if (settings_.duplicate > 0 && next_unit() < settings_.duplicate) {
    ++stats_.duplicated;
    hold(to, datagram, settings_.latency);
  }
  release_due();
  return true;
}

std::optional<std::size_t> LinkConditioner::receive(Address& from, std::span<std::uint8_t> out) {
  release_due();
  return inner_->receive(from, out);
}

void LinkConditioner::release_due() {
  const Nanos now = clock_->now();
  while (!held_.empty() && held_.top().due <= now) {
    inner_->send(held_.top().to, held_.top().bytes);
    held_.pop();
  }
}

}  // namespace engine::netcode
