#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cstring>

#include "engine/base/log.hpp"
#include "engine/netcode/transport.hpp"

namespace engine::netcode {

Result<std::unique_ptr<UdpTransport>> UdpTransport::open(const Address& bind, UdpOptions options) {
  const bool ipv6 = bind.family == AddressFamily::IPv6;
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{fmt::format("net: cannot open a UDP socket: {}", std::strerror(errno))};
  if (ipv6) {
    // Dual-stack only for the any-address; a specific IPv6 address takes IPv6 peers only.
    const int only = options.dual_stack && bind.is_any() ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
  }
  // Best effort: a refused size leaves the kernel's default, which still works.
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer_bytes, sizeof options.receive_buffer_bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &options.send_buffer_bytes, sizeof options.send_buffer_bytes);
  sockaddr_storage ss{};
  const unsigned len = bind.to_sockaddr(ss, ipv6);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    const int e = errno;
    ::close(fd);
    return Error{fmt::format("net: cannot bind {}: {}", bind, std::strerror(e))};
  }
  sockaddr_storage got{};
  socklen_t got_len = sizeof got;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &got_len);
  Address local = bind;
  if (const auto a = Address::from_sockaddr(reinterpret_cast<sockaddr*>(&got))) local.port = a->port;
  return std::unique_ptr<UdpTransport>(new UdpTransport(fd, ipv6, local));
}

Result<std::unique_ptr<UdpTransport>> UdpTransport::open_for_peer(const Address& peer) {
  return open(Address::any(peer.family == AddressFamily::IPv6 ? AddressFamily::IPv6 : AddressFamily::IPv4));
}

UdpTransport::~UdpTransport() { ::close(fd_); }

namespace {

int socket_int(int fd, int option) {
  int value = 0;
  socklen_t len = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &len) == 0 ? value : 0;
}

}  // namespace

int UdpTransport::receive_buffer_bytes() const { return socket_int(fd_, SO_RCVBUF); }
int UdpTransport::send_buffer_bytes() const { return socket_int(fd_, SO_SNDBUF); }

void report_receive_buffer(const UdpTransport& transport, const UdpOptions& asked) {
  int granted = transport.receive_buffer_bytes();
#ifdef __linux__
  granted /= 2;  // Linux reports twice what it grants, counting its own bookkeeping
#endif
  if (granted < asked.receive_buffer_bytes)
    ENGINE_WARN("net: the socket's receive buffer holds {} bytes, not the {} asked; the host caps it "
                "(net.core.rmem_max), and a burst beyond it is lost",
                granted, asked.receive_buffer_bytes);
  else
    spdlog::info("net: the socket's receive buffer holds {} bytes", granted);
}

bool UdpTransport::send(const Address& to, ByteSpan datagram) {
  if (to.family == AddressFamily::IPv6 && !ipv6_) return false;
  sockaddr_storage ss{};
  const unsigned len = to.to_sockaddr(ss, ipv6_);
  const ssize_t n =
      ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&ss), len);
  return n == static_cast<ssize_t>(datagram.size());
}

std::optional<std::size_t> UdpTransport::receive(Address& from, std::span<std::uint8_t> out) {
  while (true) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const ssize_t n =
        ::recvfrom(fd_, out.data(), out.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&ss), &len);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN: nothing waits. ICMP errors (ECONNREFUSED) are not datagrams either.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
      continue;
    }
    const auto a = Address::from_sockaddr(reinterpret_cast<sockaddr*>(&ss));
    if (!a) continue;
    from = *a;
    return static_cast<std::size_t>(n);
  }
}

}  // namespace engine::netcode
