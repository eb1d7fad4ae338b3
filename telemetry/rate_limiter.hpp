#pragma once
// One forwarded warning per key and interval; repeats in between are only counted.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brindlemar::telemetry {

class RateLimiter {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr auto kInterval = std::chrono::seconds(10);
  // A new key at this size first sweeps out the keys older than the interval.
  static constexpr std::size_t kSweepAt = 1024;
  // Log texts can carry outside data, so the map never grows past this: the oldest key goes.
  static constexpr std::size_t kMaxKeys = 4096;

  struct Verdict {
    bool forward = false;
    std::uint64_t suppressed = 0;  // since the previous forwarded event with this key
  };
  Verdict allow(std::string_view key, Instant now);

  std::uint64_t suppressed_total() const { return suppressed_total_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Instant last;
    std::uint64_t suppressed = 0;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::uint64_t suppressed_total_ = 0;
};

}  // namespace brindlemar::telemetry
