/*
 * Derives a client number from the wall clock and the process id, so processes started at the same
 * nanosecond still get different numbers.
 */
#include "client/base/connect_request.hpp"

namespace brindlemar::client {

std::uint64_t client_id(std::chrono::system_clock::time_point now, std::uint64_t pid) {
  const auto since = now.time_since_epoch();
  std::uint64_t nanos = 1;
  if (since.count() >= 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    // Seconds and remainder are converted apart: 1.5 s becomes 1,000,000,000 + 500,000,000.
    const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    nanos = static_cast<std::uint64_t>(secs.count()) * 1'000'000'000ull + static_cast<std::uint64_t>(sub.count());
  }
  return nanos ^ pid;
}

}  // namespace brindlemar::client
