#pragma once
// Time source of the endpoints. Tests drive a VirtualClock so time-outs run without sleeping.
#include <chrono>
#include <cstdint>
#include <limits>

namespace engine::netcode {

using Nanos = std::chrono::nanoseconds;

// Saturates: a far-off expiry (a token that never expires) must not overflow the conversion.
constexpr Nanos seconds(double s) {
  constexpr double kLimit = 9.2e18;  // just inside the int64 range
  const double ns = s * 1e9;
  if (ns != ns) return Nanos{0};
  if (ns >= kLimit) return Nanos::max();
  if (ns <= -kLimit) return Nanos::min();
  return Nanos{static_cast<std::int64_t>(ns)};
}
constexpr double to_seconds(Nanos d) { return static_cast<double>(d.count()) * 1e-9; }

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time since an arbitrary start.
  virtual Nanos now() const = 0;
  // Wall time for connect-token timestamps.
  virtual std::uint64_t unix_seconds() const = 0;
};

class SystemClock final : public Clock {
 public:
  Nanos now() const override {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
  }
  std::uint64_t unix_seconds() const override {
    const auto t = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(t).count());
  }
};

class VirtualClock final : public Clock {
 public:
  // A fixed, plausible epoch so token timestamps look like real ones.
  explicit VirtualClock(std::uint64_t unix_start = 1'800'000'000) : unix_start_(unix_start) {}

  Nanos now() const override { return now_; }
  std::uint64_t unix_seconds() const override {
    return unix_start_ + static_cast<std::uint64_t>(now_.count() / 1'000'000'000);
  }
  void advance(Nanos d) { now_ += d; }
  void advance_seconds(double s) { now_ += seconds(s); }

 private:
  std::uint64_t unix_start_;
  Nanos now_{0};
};

}  // namespace engine::netcode
