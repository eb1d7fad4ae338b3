#include "telemetry/rate_limiter.hpp"

#include <algorithm>

namespace brindlemar::telemetry {
namespace {

RateLimiter::Instant::duration since(RateLimiter::Instant then, RateLimiter::Instant now) {
  return now > then ? now - then : RateLimiter::Instant::duration::zero();
}

}  // namespace

RateLimiter::Verdict RateLimiter::allow(std::string_view key, Instant now) {
  if (auto it = entries_.find(key); it != entries_.end()) {
    Entry& e = it->second;
    if (since(e.last, now) >= kInterval) {
      const std::uint64_t suppressed = e.suppressed;
      e.last = now;
      e.suppressed = 0;
      return {true, suppressed};
    }
    ++e.suppressed;
    ++suppressed_total_;
    return {false, 0};
  }
  if (entries_.size() >= kSweepAt) {
    std::erase_if(entries_,
                  [&](const auto& kv) { return since(kv.second.last, now) >= kInterval; });
  }
  if (entries_.size() >= kMaxKeys) {
    const auto oldest = std::min_element(
        entries_.begin(), entries_.end(),
        [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
  }
  entries_.emplace(std::string(key), Entry{now, 0});
  return {true, 0};
}

}  // namespace brindlemar::telemetry
