// Hostile peers against the local game server, measured from outside as a tester finds them: a child
// `brindlemar-testserver --game` on the loopback address, and what its resident memory does while one
// client sends what the server never reads or refusals it never acknowledges, or how many fresh
// clients get in through a flood of valid connection requests. Run by hand from the checkout:
//   server_abuse_bench <testserver> voice [frames=20000]
//   server_abuse_bench <testserver> chat [lines=60] [bytes=200000]
//   server_abuse_bench <testserver> hello [hellos=40] [bytes=200000]
//   server_abuse_bench <testserver> flood [per_second=60000] [addresses=1000] [clients=4] [host=127.0.0.1]
//   server_abuse_bench <testserver> lobby-voice [per_second=2000] [bytes=1000] [members=6]
// The flood's requests come from `addresses` sockets of `host` (another loopback address than the
// clients' 127.0.0.1 makes it another host), each with a valid token of its own, spread evenly over
// each 1/60 s. In lobby-voice a `--lobby` server holds `members` players, one of whom sends voice frames
// of `bytes` bytes at `per_second`: what the others' chat lines take to arrive in the lobby and how
// far their replication runs behind in the match, each beside the same run's quiet seconds, and how
// many of the talker's frames each other player is sent a second.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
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
#include "engine/netcode/replication.hpp"
#include "net/client_lobby.hpp"
#include "net/client_net_plugins.hpp"
#include "net/dial.hpp"
#include "net/hello.hpp"
#include "net/lobby_messages.hpp"
#include "net/lobby_registry.hpp"
#include "net/registry.hpp"
#include "net/session.hpp"

// POSIX leaves this declaration to the program; posix_spawn takes it to give the child this
// process's environment.
extern char** environ;

using namespace brindlemar;
using namespace engine::netcode;
using Steady = std::chrono::steady_clock;

namespace {

// 60 frames a second, which is why durations below are written as 60 times a number of seconds.
constexpr auto kFrame = std::chrono::nanoseconds(16'666'667);

// Passes datagrams both ways, but loses the incoming ones above `max_incoming` bytes once `muted`:
// the server's refusals then never arrive, and are never acknowledged, while its acks still do.
class Filter final : public Transport {
 public:
  explicit Filter(std::unique_ptr<Transport> inner) : inner_(std::move(inner)) {}
  bool send(const Address& to, ByteSpan d) override { return inner_->send(to, d); }
  // Loops past the datagrams it drops rather than returning for each, because an empty result
  // means to the caller that nothing is waiting. Muted, with 1200 bytes and then 60 bytes queued,
  // one call discards the first and returns 60.
  std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) override {
    while (const auto n = inner_->receive(from, out))
      if (!muted || *n <= max_incoming) return n;
    return std::nullopt;
  }
  Address local_address() const override { return inner_->local_address(); }
  // Set only once the link is up, so that connecting is not disturbed by the size limit.
  bool muted = false;
  std::size_t max_incoming = 100;  // keep-alives and bare acks pass

 private:
  std::unique_ptr<Transport> inner_;
};

// Owns the child process: the destructor stops it and waits for it, so no zombie is left. A pid of
// 0 means there is no child, and the check matters because kill with pid 0 would signal this
// program's own process group.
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

// Returns null if the key file or the process cannot be made. The Server lives behind a unique_ptr
// so that it is never copied, as a second destructor would signal the same pid again.
std::unique_ptr<Server> start_server(const std::string& program, const std::filesystem::path& dir, const std::string& mode) {
  auto s = std::make_unique<Server>();
  const auto key_path = dir / "net.key";
  auto key = create_key_file(key_path);
  if (!key) {
    ENGINE_ERROR("{}", key.error());
    return nullptr;
  }
  // The child reads this key from the file, and the clients here use it for their tokens; both
  // must hold the same one.
  s->key = key.value();
  // Ports 20000 to 39999, picked by process id so that runs side by side rarely meet: pid 123456
  // gives 20000 + 3456 = 23456.
  const auto port = static_cast<std::uint16_t>(20000 + ::getpid() % 20000);
  s->address = Address::ipv4_loopback(port);
  const std::string bind = s->address.to_string(), key_file = key_path.string();
  // The argv pointers below point into these strings, so the vector must not change or go away
  // before posix_spawn has returned.
  std::vector<std::string> args = {program, mode, "--bind", bind, "--key-file", key_file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program is taken as a path, with no search through PATH. Failure comes back as a nonzero
  // return value.
  if (posix_spawn(&s->pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    ENGINE_ERROR("cannot start {}", program);
    return nullptr;
  }
  return s;
}

// The kernel gives VmRSS in kB, and stod skips the blanks before the number and stops at the unit:
// 204800 kB gives 200.0. The result is -1 if the process is gone or has no such line.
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
  // Borrowed: the transport itself is moved into the link, so this pointer is good only while the
  // link keeps it.
  Filter* filter = nullptr;

  RawClient(const Server& s, std::uint64_t id) {
    app->add_plugins(net::ClientNetPlugins{});
    auto udp = UdpTransport::open_for_peer(s.address);
    auto filtered = std::make_unique<Filter>(std::move(udp.value()));
    filter = filtered.get();
    ClientConfig config;
    config.link.max_packets_per_build = 256;  // a flood, not a game
    link = spawn_client_link(app->world(), std::move(filtered), config);
    // This only asks for the connection; it makes progress as frame() is called, which is what
    // connect() does.
    app->world().insert(link, Connect::manual(s.address, id, s.key));
  }
  bool connected() { return app->world().has<Connected>(link); }
  void frame() { app->update(); }
};

// Sleeps to deadlines counted from the start, not for a fixed time after each frame, so a slow
// frame is made up by shorter sleeps and the rate stays at 60. `each` runs before the clients'
// updates, so what it queues is there for the same frame. With no clients given, `each` has to
// step them itself.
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

// Gives up after 600 frames, at least ten seconds, since the sleep comes on top of each frame's
// own time.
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
  // Two seconds for the server to settle, so the cost of the connection itself is in the baseline
  // and not in the growth.
  run_frames({&c}, 120, [](int) {});
  const double before = rss_mb(s.pid);
  std::size_t sent = 0;
  auto& w = c.app->world();
  if (mode == "hello") c.filter->muted = true;
  // Voice as fast as packets go; reliable messages one a frame, which keeps their window moving.
  const std::size_t per_frame = mode == "voice" ? 256 : 1;
  // Always 15 s, however soon `count` is reached, so the last reading comes well after the
  // sending: 20000 voice frames at 256 a frame are out after 79 frames. Reliable messages go one a
  // frame, so at most 900 are sent, and the printed figure is what was really sent.
  run_frames({&c}, 900, [&](int) {
    for (std::size_t k = 0; k < per_frame && sent < count; ++k, ++sent) {
      if (mode == "voice") {
        // The second field is cut to 16 bits and starts again at 0 after 65535. The payload is
        // fixed at 1000 bytes here; `bytes` plays no part in voice mode.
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
  // Taken from the probe, which is never stepped and so never dials. Each token below carries it
  // as user data.
  const UserData user_data = fingerprint_user_data(probe.app->world().resource<Protocol>());
  // Port 0 lets the system pick a free port for each socket, so the `addresses` are different
  // ports of one host.
  const auto from = Address::parse(host + ":0");
  if (!from) return 1;
  struct Flooder {
    std::unique_ptr<UdpTransport> socket;
    Bytes request;
  };
  std::vector<Flooder> flooders;
  for (std::size_t i = 0; i < addresses; ++i) {
    // The sockets stay open together, so `addresses` is bounded by the process's limit on open
    // files.
    auto t = UdpTransport::open(*from, UdpOptions{true, 1 << 16, 1 << 16});
    if (!t) {
      ENGINE_ERROR("{}", t.error());
      return 1;
    }
    TokenParams p;
    p.servers = {s.address};
    // Ids from 100000 up stay clear of the fresh clients' ids, which count from 1, and of the
    // probe's 999.
    p.client_id = 100'000 + i;
    p.protocol_id = kProtocolId;
    p.user_data = user_data;
    // Built once and sent again unchanged, so making tokens costs the flood nothing while it runs.
    Bytes request(kRequestPacketBytes);
    write_request_packet(generate_connect_token(p, s.key, SystemClock{}.unix_seconds()), request);
    flooders.push_back({std::move(t.value()), std::move(request)});
  }
  std::vector<std::unique_ptr<RawClient>> fresh;
  std::vector<RawClient*> stepped;
  std::size_t next = 0;
  // Rounded down to whole requests a frame: 60000 gives 1000, while 100 gives 1, which is 60 a
  // second.
  const std::size_t per_frame = per_second / 60;
  std::vector<double> connect_seconds;
  Address ignored;
  std::array<std::uint8_t, 1500> sink{};
  run_frames({}, 60 * 8, [&](int frame) {
    // `next` carries over from frame to frame, so the sockets take turns: with 1000 of them and
    // 1000 requests a frame, each sends once a frame.
    for (std::size_t k = 0; k < per_frame; ++k, next = (next + 1) % flooders.size())
      flooders[next].socket->send(s.address, flooders[next].request);
    // Whatever comes back is read and thrown away, so the sockets' receive buffers do not fill up.
    for (auto& f : flooders)
      while (f.socket->receive(ignored, sink)) {
      }
    // The clients start one second into the flood, which leaves them 420 of the 480 frames: the 7
    // s of the printed line.
    if (frame == 60)
      for (std::size_t i = 0; i < clients; ++i) {
        fresh.push_back(std::make_unique<RawClient>(s, 1 + i));
        stepped.push_back(fresh.back().get());
      }
    for (auto* c : stepped) c->frame();
  });
  // Counts those connected when the run ends, not those that were connected at some point.
  std::size_t in = 0;
  for (auto& c : fresh) in += c->connected() ? 1 : 0;
  std::printf("flood of %zu a second from %zu addresses of %s: %zu of %zu fresh clients connected within 7 s\n",
              per_second, addresses, host.c_str(), in, clients);
  return 0;
}

// A player of the lobby as the game's client is: the session, its hello by name and its lobby state.
struct Member {
  std::unique_ptr<engine::app::App> app = std::make_unique<engine::app::App>();
  std::uint64_t voice_seen = 0;  // VoiceIn messages read so far
  std::uint64_t frames_heard = 0;

  Member(const Server& s, std::uint64_t id, std::string name) {
    app->add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{});
    app->insert_resource(net::DialSetup{s.key, {}});
    app->insert_resource(net::LobbyJoin{std::move(name)});
    app->insert_resource(net::ConnectRequest{s.address, id});
  }
  net::LobbyClient& lobby() { return app->world().resource<net::LobbyClient>(); }
  void say(net::LobbyCommand command) { app->world().write_message(net::LobbyOutbox{std::move(command)}); }
  // Empty until the world has a receiver; callers skip the sample then.
  std::optional<std::uint32_t> replicated_tick() {
    for (const auto& r : engine::ecs::query<const ReplicationReceiver&>(app->world())) return r.last_tick;
    return std::nullopt;
  }
  void frame() {
    app->update();
    // Reading on from the last position counts each message once, even if it stays in the buffer
    // for more than one frame.
    const auto& in = app->world().resource<engine::ecs::Messages<net::VoiceIn>>();
    for ([[maybe_unused]] const auto& v : in.since(voice_seen)) ++frames_heard;
    voice_seen = in.next_seq();
  }
};

// Samples of one phase: chat delays in milliseconds and replication lag in ticks. With no samples
// both mean and max give 0.0, so a printed 0.0 can also mean that nothing was measured.
struct Figures {
  std::vector<double> line_ms;
  std::vector<double> behind;
  double mean(const std::vector<double>& v) const {
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  }
  double max(const std::vector<double>& v) const { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }
};

int lobby_voice(const Server& s, std::size_t per_second, std::size_t bytes, std::size_t members) {
  // The talker is the last of `members`, so six members make five others, Ann to Enn. At least
  // three members are needed: others[0] says the chat lines and others[1] has its received voice
  // counted.
  std::vector<std::unique_ptr<Member>> others;
  for (std::size_t i = 1; i < members; ++i)
    others.push_back(std::make_unique<Member>(s, 100 + i, std::string(1, static_cast<char>('A' + i - 1)) + "nn"));
  // A raw client, so that voice goes straight onto its link; having no session, it must also send
  // its own hello and commands.
  RawClient talker(s, 99);
  if (!connect(talker)) {
    ENGINE_ERROR("the talker did not connect");
    return 1;
  }
  auto& tw = talker.app->world();
  net::ClientHello hello;
  hello.name = "Talker";
  hello.join_lobby = true;
  MessageSender<net::ClientHello>(tw).send<net::InputChannel>(talker.link, hello);
  const auto command = [&](net::LobbyCommand c) {
    MessageSender<net::LobbyCommand>(tw).send<net::LobbyChannel>(talker.link, std::move(c));
  };

  const auto start = Steady::now();
  // Time since `start` in ticks of 1/60 s: 2.5 s is 150. Its zero is arbitrary, and `offset` later
  // ties it to the server's ticks.
  const auto wall_ticks = [&] {
    return std::chrono::duration<double>(Steady::now() - start).count() * 60.0;
  };
  bool flooding = false;
  std::size_t sent = 0;
  // Carries the fraction of a frame's share over to the next: 2000 a second is 33.3 a frame, sent
  // as 33 or 34, where dropping the fraction would give 1980.
  double owed = 0.0;
  std::uint64_t next_ping = 0;
  std::map<std::uint64_t, Steady::time_point> pings;
  // Line numbers already seen by each player. The whole chat list is read again each frame, so
  // without this a line would be timed again and again.
  std::vector<std::set<std::uint64_t>> heard(others.size());
  // Where samples go at the moment; null while the lobby fills and between phases, when they are
  // dropped.
  Figures* figures = nullptr;
  bool in_match = false;
  std::vector<double> offsets;  // replicated tick less the wall clock's, per sample while quiet
  double offset = 0.0;
  std::uint64_t frames_run = 0;
  // One frame of the whole scene, shared by the timed phases and the waits, so chat lines and
  // player updates go on during both.
  const auto step = [&](int) {
    const std::uint64_t frame = frames_run++;
    if (flooding) {
      owed += static_cast<double>(per_second) / 60.0;
      for (; owed >= 1.0; owed -= 1.0, ++sent)
        MessageSender<net::VoiceFrame>(tw).send<net::VoiceChannel>(
            talker.link, net::VoiceFrame{0, static_cast<std::uint16_t>(sent), std::vector<std::uint8_t>(bytes, 7)});
    }
    // The first other player says a numbered line every 40 frames, within the lobby's ration.
    if (frame % 40 == 0 && others[0]->lobby().snapshot) {
      // Stored before the line is queued, under the number the line will carry; the increment
      // comes only in the next statement.
      pings[next_ping] = Steady::now();
      others[0]->say(net::LobbyCommand::Chat{net::ChatChannel::Lobby, fmt::format("ping {}", next_ping++)});
    }
    talker.frame();
    for (std::size_t i = 0; i < others.size(); ++i) {
      Member& m = *others[i];
      m.frame();
      for (const auto& line : m.lobby().chat) {
        if (!line.text.starts_with("ping ")) continue;
        const std::uint64_t n = std::stoull(line.text.substr(5));
        // The insert has to come first: a line seen while nothing is recorded is still marked, and
        // cannot turn up later as a very slow one. Player 0 is left out because it said the line
        // itself.
        if (!heard[i].insert(n).second || i == 0 || !figures) continue;
        // Arrival is noticed after the player's update, so the figure includes the wait for that
        // frame, up to about 17 ms.
        figures->line_ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - pings[n]).count());
      }
      if (!figures || !in_match) continue;
      // While quiet this gathers tick minus clock; under voice it measures against the best of
      // those. With offset -598, clock 1300 and tick 690, the player is 1300 - 598 - 690 = 12
      // ticks behind.
      if (const auto tick = m.replicated_tick()) {
        if (!flooding) offsets.push_back(static_cast<double>(*tick) - wall_ticks());
        else figures->behind.push_back(wall_ticks() + offset - static_cast<double>(*tick));
      }
    }
  };
  const auto all = [&](auto f) {
    return std::all_of(others.begin(), others.end(), [&](const auto& m) { return f(*m); });
  };
  // The condition is asked once more after the loop, so success on the very last frame still
  // counts.
  const auto run_until = [&](auto done, int frames) {
    auto next = Steady::now();
    for (int i = 0; i < frames && !done(); ++i) {
      step(i);
      next += kFrame;
      std::this_thread::sleep_until(next);
    }
    return done();
  };
  // The snapshot's player count includes the talker, which is why it is compared with `members`
  // and not with the number of others.
  if (!run_until([&] { return all([&](Member& m) { return m.lobby().snapshot && m.lobby().snapshot->players.size() == members; }); },
                 60 * 20)) {
    ENGINE_ERROR("the lobby did not fill");
    return 1;
  }
  Figures quiet_lobby, flood_lobby, quiet_match, flood_match;
  figures = &quiet_lobby;
  run_frames({}, 60 * 4, step);
  // Only the growth from here counts, and it is divided by the time really taken, as frames may
  // overrun the nominal six seconds.
  const std::uint64_t heard_before = others[1]->frames_heard;
  flooding = true;
  figures = &flood_lobby;
  const auto flood_started = Steady::now();
  run_frames({}, 60 * 6, step);
  const double lobby_relayed = static_cast<double>(others[1]->frames_heard - heard_before) /
                               std::chrono::duration<double>(Steady::now() - flood_started).count();
  flooding = false;
  // Two seconds unrecorded, so that what the flood left queued does not weigh on the quiet match
  // figures.
  figures = nullptr;
  run_frames({}, 60 * 2, step);

  // Red and blue, everybody ready, the map reported: the match.
  for (std::size_t i = 0; i < others.size(); ++i) others[i]->say(net::LobbyCommand::SetTeam{static_cast<std::uint8_t>(i % 2)});
  command(net::LobbyCommand::SetTeam{std::uint8_t{1}});
  // A second for the team choices to arrive before anybody reports ready.
  run_frames({}, 60, step);
  for (auto& m : others) m->say(net::LobbyCommand::SetReady{true});
  command(net::LobbyCommand::SetReady{true});
  if (!run_until([&] { return all([](Member& m) { return m.lobby().match_start.has_value(); }); }, 60 * 10)) {
    ENGINE_ERROR("the match was not announced");
    return 1;
  }
  for (auto& m : others) m->say(net::LobbyCommand::MapLoaded{});
  command(net::LobbyCommand::MapLoaded{});
  const auto playing = [](Member& m) {
    return m.lobby().snapshot && std::holds_alternative<net::lobby_phase::InMatch>(m.lobby().snapshot->phase);
  };
  if (!run_until([&] { return all(playing); }, 60 * 10)) {
    ENGINE_ERROR("the match did not begin");
    return 1;
  }
  // Replication is sampled only from here, so ticks from loading do not enter the offsets.
  in_match = true;
  figures = &quiet_match;
  run_frames({}, 60 * 4, step);
  // Ticks behind count from the freshest replication seen while quiet.
  offset = offsets.empty() ? 0.0 : *std::max_element(offsets.begin(), offsets.end());
  // The quiet samples become lags only now that the best offset is known; the freshest one becomes
  // 0. This must come before the flood, whose samples use `offset` as they are taken.
  for (const double o : offsets) quiet_match.behind.push_back(offset - o);
  const std::uint64_t heard_match = others[1]->frames_heard;
  flooding = true;
  figures = &flood_match;
  const auto match_flood = Steady::now();
  run_frames({}, 60 * 8, step);
  const double match_relayed = static_cast<double>(others[1]->frames_heard - heard_match) /
                               std::chrono::duration<double>(Steady::now() - match_flood).count();

  // The rate is the one asked for; `sent` is the total of both floods, about 14 s of sending, or
  // some 28000 frames at 2000 a second.
  std::printf("lobby-voice: %zu frames of %zu bytes sent a second by one of %zu players (%zu in all)\n", per_second, bytes,
              members, sent);
  std::printf("  lobby, quiet: lines %.1f ms on average, at most %.1f ms (%zu)\n", quiet_lobby.mean(quiet_lobby.line_ms),
              quiet_lobby.max(quiet_lobby.line_ms), quiet_lobby.line_ms.size());
  std::printf("  lobby, voice: lines %.1f ms on average, at most %.1f ms (%zu); another player was sent %.0f frames a second\n",
              flood_lobby.mean(flood_lobby.line_ms), flood_lobby.max(flood_lobby.line_ms), flood_lobby.line_ms.size(),
              lobby_relayed);
  std::printf("  match, quiet: replication %.1f ticks behind on average, at most %.1f; lines %.1f ms\n",
              quiet_match.mean(quiet_match.behind), quiet_match.max(quiet_match.behind), quiet_match.mean(quiet_match.line_ms));
  std::printf("  match, voice: replication %.1f ticks behind on average, at most %.1f; lines %.1f ms on average, at most %.1f ms; "
              "another player was sent %.0f frames a second\n",
              flood_match.mean(flood_match.behind), flood_match.max(flood_match.behind), flood_match.mean(flood_match.line_ms),
              flood_match.max(flood_match.line_ms), match_relayed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <testserver> voice|chat|hello|flood|lobby-voice [numbers...]\n", argv[0]);
    return 2;
  }
  spdlog::set_level(spdlog::level::warn);
  const std::string program = argv[1], mode = argv[2];
  const auto arg = [&](int i, std::size_t fallback) { return argc > i ? std::stoul(argv[i]) : fallback; };
  // A writable array, because mkdtemp puts the chosen name in place of the X's.
  char dir_template[] = "/tmp/server-abuse-XXXXXX";
  if (!::mkdtemp(dir_template)) return 1;
  const std::filesystem::path dir = dir_template;
  // Stays 1 if the server cannot be started or the mode is unknown.
  int rc = 1;
  {
    // The inner block ends the Server, and with it the child, before the directory holding its key
    // file is removed.
    auto server = start_server(program, dir, mode == "lobby-voice" ? "--lobby" : "--game");
    if (server) {
      // Time for the child to bind its port before the first client dials.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (mode == "voice") rc = memory(*server, mode, arg(3, 20000), 0);
      else if (mode == "chat") rc = memory(*server, mode, arg(3, 60), arg(4, 200000));
      else if (mode == "hello") rc = memory(*server, mode, arg(3, 40), arg(4, 200000));
      else if (mode == "lobby-voice") rc = lobby_voice(*server, arg(3, 2000), arg(4, 1000), arg(5, 6));
      else if (mode == "flood") rc = flood(*server, arg(3, 60000), arg(4, 1000), arg(5, 4), argc > 6 ? argv[6] : "127.0.0.1");
    }
  }
  std::filesystem::remove_all(dir);
  return rc;
}
