#include "engine/netcode/address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace engine::netcode {

Address Address::ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  Address out;
  out.family = AddressFamily::IPv4;
  out.bytes[0] = a;
  out.bytes[1] = b;
  out.bytes[2] = c;
  out.bytes[3] = d;
  out.port = port;
  return out;
}

Address Address::ipv6(const std::array<std::uint16_t, 8>& groups, std::uint16_t port) {
  Address out;
  out.family = AddressFamily::IPv6;
  for (std::size_t i = 0; i < 8; ++i) {
    out.bytes[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    out.bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
  }
  out.port = port;
  return out;
}

Address Address::ipv6_loopback(std::uint16_t port) { return ipv6({0, 0, 0, 0, 0, 0, 0, 1}, port); }

Address Address::any(AddressFamily family, std::uint16_t port) {
  Address out;
  out.family = family;
  out.port = port;
  return out;
}

bool Address::is_any() const {
  const std::size_t n = family == AddressFamily::IPv4 ? 4 : 16;
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return valid();
}

std::optional<Address> Address::parse(std::string_view text) {
  std::string host;
  std::string_view port_text;
  bool v6 = false;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    v6 = true;
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535 || port_text.empty())
    return std::nullopt;

  Address out;
  out.port = static_cast<std::uint16_t>(port);
  if (v6) {
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return std::nullopt;
    out.family = AddressFamily::IPv6;
    std::memcpy(out.bytes.data(), &a6, 16);
  } else {
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return std::nullopt;
    out.family = AddressFamily::IPv4;
    std::memcpy(out.bytes.data(), &a4, 4);
  }
  return out;
}

std::optional<Address> Address::from_sockaddr(const sockaddr* sa) {
  Address out;
  if (sa->sa_family == AF_INET) {
    const auto* s4 = reinterpret_cast<const sockaddr_in*>(sa);
    out.family = AddressFamily::IPv4;
    std::memcpy(out.bytes.data(), &s4->sin_addr, 4);
    out.port = ntohs(s4->sin_port);
    return out;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
    out.port = ntohs(s6->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&s6->sin6_addr)) {
      out.family = AddressFamily::IPv4;
      std::memcpy(out.bytes.data(), reinterpret_cast<const std::uint8_t*>(&s6->sin6_addr) + 12, 4);
    } else {
      out.family = AddressFamily::IPv6;
      std::memcpy(out.bytes.data(), &s6->sin6_addr, 16);
    }
    return out;
  }
  return std::nullopt;
}

unsigned Address::to_sockaddr(sockaddr_storage& out, bool as_ipv6) const {
  std::memset(&out, 0, sizeof out);
  if (family == AddressFamily::None) return 0;
  if (family == AddressFamily::IPv4 && !as_ipv6) {
    auto* s4 = reinterpret_cast<sockaddr_in*>(&out);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(port);
    std::memcpy(&s4->sin_addr, bytes.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto* s6 = reinterpret_cast<sockaddr_in6*>(&out);
  s6->sin6_family = AF_INET6;
  s6->sin6_port = htons(port);
  auto* dst = reinterpret_cast<std::uint8_t*>(&s6->sin6_addr);
  if (family == AddressFamily::IPv4) {
    // ::ffff:a.b.c.d, except the any-address, which stays :: so a dual-stack bind takes both.
    if (!is_any()) {
      dst[10] = 0xFF;
      dst[11] = 0xFF;
      std::memcpy(dst + 12, bytes.data(), 4);
    }
  } else {
    std::memcpy(dst, bytes.data(), 16);
  }
  return sizeof(sockaddr_in6);
}

std::string Address::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  switch (family) {
    case AddressFamily::IPv4:
      inet_ntop(AF_INET, bytes.data(), buf, sizeof buf);
      return fmt::format("{}:{}", buf, port);
    case AddressFamily::IPv6:
      inet_ntop(AF_INET6, bytes.data(), buf, sizeof buf);
      return fmt::format("[{}]:{}", buf, port);
    case AddressFamily::None:
      break;
  }
  return "none";
}

}  // namespace engine::netcode
