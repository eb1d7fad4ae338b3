/*
 * Turns address text into a socket address and builds a client's id. The text is tried as given
 * and then with the default port, each time as a numeric address before the system resolver is
 * asked.
 */
#include "client/connect_request.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <string>

namespace brindlemar::client {

namespace {

// "host:port" or "[v6]:port" through the system resolver; none when there is no port or no answer.
std::optional<engine::netcode::Address> resolve(std::string_view text) {
  if (auto numeric = engine::netcode::Address::parse(text)) return numeric;
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is no digit, so "80x" is caught by the end check,
  // and 70000 by the range error.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size()) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // An embedded null would cut the name short in c_str(), and a different host would be looked up.
  if (host.empty() || host.find('\0') != std::string_view::npos) return std::nullopt;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing an address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<engine::netcode::Address> first;
  for (const addrinfo* a = found; a && !first; a = a->ai_next) first = engine::netcode::Address::from_sockaddr(a->ai_addr);
  freeaddrinfo(found);
  // No service was passed to the resolver, so the port has to be filled in here.
  if (first) first->port = port;
  return first;
}

}  // namespace

// "localhost" has no port and fails the first try, then resolves as "localhost:10601". The error
// names both forms.
engine::Result<engine::netcode::Address, std::string> parse_server_addr(std::string_view text) {
  if (auto address = resolve(text)) return *address;
  const std::string with_port = fmt::format("{}:{}", text, kDefaultGamePort);
  if (auto address = resolve(with_port)) return *address;
  return engine::fail(fmt::format("cannot resolve server address '{}' (tried '{}')", text, with_port));
}

std::uint64_t client_id(std::chrono::system_clock::time_point now, std::uint64_t pid) {
  const auto since = now.time_since_epoch();
  std::uint64_t nanos = 1;
  // A clock set before the epoch keeps nanos at 1, avoiding the cast of a negative count.
  if (since.count() >= 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto sub = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    nanos = static_cast<std::uint64_t>(secs.count()) * 1'000'000'000ull + static_cast<std::uint64_t>(sub.count());
  }
  return nanos ^ pid;
}

}  // namespace brindlemar::client
