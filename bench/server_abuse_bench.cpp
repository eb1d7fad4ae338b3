// Hostile peers against the local game server, measured from outside as a tester finds them: a child
// `brindlemar-testserver --game` on the loopback address, and what its resident memory does while one
// client sends what the server never reads or refusals it never acknowledges, or how many fresh
// clients get in through a flood of valid connection requests. Run by hand from the checkout:
//   server_abuse_bench <testserver> voice [frames=20000]
//   server_abuse_bench <testserver> chat [lines=60] [bytes=200000]
//   server_abuse_bench <testserver> hello [hellos=40] [bytes=200000]
//   server_abuse_bench <testserver> flood [per_second=60000] [addresses=1000] [clients=4] [host=127.0.0.1]
// The flood's requests come from `addresses` sockets of `host` (another loopback address than the
// clients' 127.0.0.1 makes it another host), each with a valid token of its own, spread evenly over
// each 1/60 s.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log.hpp"
#include "engine/netcode/key_file.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/token.hpp"
#include "engine/netcode/transport.hpp"
#include "net/client_net_plugins.hpp"
#include "net/hello.hpp"
#include "net/lobby_messages.hpp"
#include "net/lobby_registry.hpp"
#include "net/registry.hpp"

extern char** environ;

using namespace brindlemar;
using namespace engine::netcode;
using Steady = std::chrono::steady_clock;

namespace {

constexpr auto kFrame = std::chrono::nanoseconds(16'666'667);

// Passes datagrams both ways, but loses the incoming ones above `max_incoming` bytes once `muted`:
// the server's refusals then never arrive, and are never acknowledged, while its acks still do.
class Filter final : public Transport {
 public:
  explicit Filter(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {}
  bool send(const Address& to, ByteSpan d) override { return inner_->send(to, d); }
  std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) override {
    while (const auto n = inner_->receive(from, out))
      if (!muted || *n <= max_incoming) return n;
    return std::nullopt;
  }
  Address local_address() const override { return inner_->local_address(); }
  bool muted = false;
  std::size_t max_incoming = 100;  // keep-alives and bare acks pass

 private:
  std::unique_ptr<Transport> inner_;
};

struct Server {
  pid_t pid = 0;
  Address address;
  Key key;
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

std::unique_ptr<Server> start_server(const std::string& program, const std::filesystem::path& dir) {
  auto s = std::make_unique<Server>();
  const auto key_path = dir / "net.key";
  auto key = create_key_file(key_path);
  if (!key) {
    ENGINE_ERROR("{}", key.error());
    return nullptr;
  }
  s->key = key.value();
  const auto port = static_cast<std::uint16_t>(20000 + ::getpid() % 20000);
  s->address = Address::ipv4_loopback(port);
  const std::string bind = s->address.to_string(), key_file = key_path.string();
  std::vector<std::string> args = {program, "--game", "--bind", bind, "--key-file", key_file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&s->pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    ENGINE_ERROR("cannot start {}", program);
    return nullptr;
  }
  return s;
}

double rss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

// A client app of the game's protocol without its session.
struct RawClient {
  std::unique_ptr<engine::app::App> app = std::make_unique<engine::app::App>();
  engine::ecs::Entity link;
  Filter* filter = nullptr;

  RawClient(const Server& s, std::uint64_t id) {
    app->add_plugins(net::ClientNetPlugins{});
    auto udp = UdpTransport::open_for_peer(s.address);
    auto filtered = std::make_unique<Filter>(std::move(udp.value()));
    filter = filtered.get();
    ClientConfig config;
    config.link.max_packets_per_build = 256;  // a flood, not a game
    link = spawn_client_link(app->world(), std::move(filtered), config);
    app->world().insert(link, Connect::manual(s.address, id, s.key));
  }
  bool connected() { return app->world().has<Connected>(link); }
  void frame() { app->update(); }
};

template <typename F>
void run_frames(std::vector<RawClient*> clients, int frames, F&& each) {
  auto next = Steady::now();
  for (int i = 0; i < frames; ++i) {
    each(i);
    for (auto* c : clients) c->frame();
    next += kFrame;
    std::this_thread::sleep_until(next);
  }
}

bool connect(RawClient& c) {
  for (int i = 0; i < 600 && !c.connected(); ++i) {
    c.frame();
    std::this_thread::sleep_for(kFrame);
  }
  return c.connected();
}

int memory(const Server& s, const std::string& mode, std::size_t count, std::size_t bytes) {
  RawClient c(s, 1);
  if (!connect(c)) {
    ENGINE_ERROR("the client did not connect");
    return 1;
  }
  run_frames({&c}, 120, [](int) {});
  const double before = rss_mb(s.pid);
  std::size_t sent = 0;
  auto& w = c.app->world();
  if (mode == "hello") c.filter->muted = true;
  // Voice as fast as packets go; reliable messages one a frame, which keeps their window moving.
  const std::size_t per_frame = mode == "voice" ? 256 : 1;
  run_frames({&c}, 900, [&](int) {
    for (std::size_t k = 0; k < per_frame && sent < count; ++k, ++sent) {
      if (mode == "voice") {
        MessageSender<net::VoiceFrame>(w).send<net::VoiceChannel>(
            c.link, net::VoiceFrame{0, static_cast<std::uint16_t>(sent), std::vector<std::uint8_t>(1000, 7)});
      } else if (mode == "chat") {
        MessageSender<net::LobbyCommand>(w).send<net::LobbyChannel>(c.link,
                                                                   net::LobbyCommand::Chat{net::ChatChannel::Lobby, std::string(bytes, 'c')});
      } else {
        net::ClientHello hello;
        hello.protocol_version = 1;
        hello.client_version = std::string(bytes, 'v');
        MessageSender<net::ClientHello>(w).send<net::InputChannel>(c.link, hello);
      }
    }
  });
  const double after = rss_mb(s.pid);
  std::printf("%s: %zu sent; server resident memory %.1f MB -> %.1f MB (%+.1f MB)\n", mode.c_str(), sent, before,
              after, after - before);
  return 0;
}

int flood(const Server& s, std::size_t per_second, std::size_t addresses, std::size_t clients, const std::string& host) {
  // The game's fingerprint, from a client app whose protocol is finished.
  RawClient probe(s, 999);
  const UserData user_data = fingerprint_user_data(probe.app->world().resource<Protocol>());
  const auto from = Address::parse(host + ":0");
  if (!from) return 1;
  struct Flooder {
    std::unique_ptr<UdpTransport> socket;
    Bytes request;
  };
  std::vector<Flooder> flooders;
  for (std::size_t i = 0; i < addresses; ++i) {
    auto t = UdpTransport::open(*from, UdpOptions{true, 1 << 16, 1 << 16});
    if (!t) {
      ENGINE_ERROR("{}", t.error());
      return 1;
    }
    TokenParams p;
    p.servers = {s.address};
    p.client_id = 100'000 + i;
    p.protocol_id = kProtocolId;
    p.user_data = user_data;
    Bytes request(kRequestPacketBytes);
    write_request_packet(generate_connect_token(p, s.key, SystemClock{}.unix_seconds()), request);
    flooders.push_back({std::move(t.value()), std::move(request)});
  }
  std::vector<std::unique_ptr<RawClient>> fresh;
  std::vector<RawClient*> stepped;
  std::size_t next = 0;
  const std::size_t per_frame = per_second / 60;
  std::vector<double> connect_seconds;
  Address ignored;
  std::array<std::uint8_t, 1500> sink{};
  run_frames({}, 60 * 8, [&](int frame) {
    for (std::size_t k = 0; k < per_frame; ++k, next = (next + 1) % flooders.size())
      flooders[next].socket->send(s.address, flooders[next].request);
    for (auto& f : flooders)
      while (f.socket->receive(ignored, sink)) {
      }
    if (frame == 60)
      for (std::size_t i = 0; i < clients; ++i) {
        fresh.push_back(std::make_unique<RawClient>(s, 1 + i));
        stepped.push_back(fresh.back().get());
      }
    for (auto* c : stepped) c->frame();
  });
  std::size_t in = 0;
  for (auto& c : fresh) in += c->connected() ? 1 : 0;
  std::printf("flood of %zu a second from %zu addresses of %s: %zu of %zu fresh clients connected within 7 s\n",
              per_second, addresses, host.c_str(), in, clients);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <testserver> voice|chat|hello|flood [numbers...]\n", argv[0]);
    return 2;
  }
  spdlog::set_level(spdlog::level::warn);
  const std::string program = argv[1], mode = argv[2];
  const auto arg = [&](int i, std::size_t fallback) { return argc > i ? std::stoul(argv[i]) : fallback; };
  char dir_template[] = "/tmp/server-abuse-XXXXXX";
  if (!::mkdtemp(dir_template)) return 1;
  const std::filesystem::path dir = dir_template;
  int rc = 1;
  {
    auto server = start_server(program, dir);
    if (server) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (mode == "voice") rc = memory(*server, mode, arg(3, 20000), 0);
      else if (mode == "chat") rc = memory(*server, mode, arg(3, 60), arg(4, 200000));
      else if (mode == "hello") rc = memory(*server, mode, arg(3, 40), arg(4, 200000));
      else if (mode == "flood") rc = flood(*server, arg(3, 60000), arg(4, 1000), arg(5, 4), argc > 6 ? argv[6] : "127.0.0.1");
    }
  }
  std::filesystem::remove_all(dir);
  return rc;
}
