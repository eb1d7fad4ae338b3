#pragma once
// An IPv4 or IPv6 address with a port, as peers and connect tokens name them.
#include <fmt/format.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;
struct sockaddr_storage;

namespace engine::netcode {

enum class AddressFamily : std::uint8_t { None = 0, IPv4 = 1, IPv6 = 2 };

struct Address {
  AddressFamily family = AddressFamily::None;
  // IPv4 uses the first four bytes; IPv6 all sixteen, network order.
  std::array<std::uint8_t, 16> bytes{};
  std::uint16_t port = 0;

  static Address ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port);
  static Address ipv6(const std::array<std::uint16_t, 8>& groups, std::uint16_t port);
  static Address ipv4_loopback(std::uint16_t port) { return ipv4(127, 0, 0, 1, port); }
  static Address ipv6_loopback(std::uint16_t port);
  // The any-address of a family, port 0 unless given.
  static Address any(AddressFamily family, std::uint16_t port = 0);

  // Numeric forms only: "127.0.0.1:7000", "[::1]:7000". No name resolution.
  static std::optional<Address> parse(std::string_view text);

  // Dual-stack sockets report IPv4 peers as ::ffff:a.b.c.d; those become plain IPv4.
  static std::optional<Address> from_sockaddr(const sockaddr* sa);
  // Fills storage; returns its length, 0 for an empty address. An IPv4 address is mapped when the
  // socket is IPv6.
  unsigned to_sockaddr(sockaddr_storage& out, bool as_ipv6) const;

  bool valid() const { return family != AddressFamily::None; }
  bool is_any() const;
  std::string to_string() const;

  friend bool operator==(const Address&, const Address&) = default;
  friend auto operator<=>(const Address&, const Address&) = default;
};

}  // namespace engine::netcode

template <>
struct std::hash<engine::netcode::Address> {
  std::size_t operator()(const engine::netcode::Address& a) const noexcept {
    std::size_t h = static_cast<std::size_t>(a.family) * 1000003u ^ a.port;
    for (auto b : a.bytes) h = h * 131u + b;
    return h;
  }
};

template <>
struct fmt::formatter<engine::netcode::Address> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const engine::netcode::Address& a, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(a.to_string(), ctx);
  }
};
