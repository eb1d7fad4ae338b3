// brindlemar-testserver: the in-repo test servers as a program. By default it accepts clients of the
// echo protocol and sends every Text, Numbered and Blob back to its sender on the reliable channel;
// with --game it is the local game server that plays the rules with the game's protocol, and with
// --lobby that server with its lobby.
#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "core/file.hpp"
#include "data/content.hpp"
#include "engine/base/log.hpp"
#include "engine/netcode/key_file.hpp"
#include "engine/netcode/testing/echo_protocol.hpp"
#include "engine/netcode/testing/test_server.hpp"
#include "engine/netcode/plugin.hpp"
#include "net/dial.hpp"
#include "sim/map/map_names.hpp"
#include "tools/testserver/game_server.hpp"
#include "tools/testserver/lobby_host.hpp"
#include "tools/common/command_line.hpp"

using namespace engine::netcode;
using namespace engine::netcode::testing;

namespace {

// Set by the signal handler and read by whichever serving loop runs, the game's or the echo
// server's. Both test it once per tick, so a signal lets the tick under way finish, sleep
// included, before the links are shut down.
std::atomic<bool> stop{false};

// Only stores the flag, because logging or closing links is not allowed inside a signal handler;
// the code after the loops does that on the main thread.
void on_signal(int) { stop = true; }

// The content the clients play; without it every class regenerates power at the default rate.
brindlemar::data::GameContent read_content(const std::string& path) {
  std::string error;
  // The size limit bounds what is read into memory, and on failure `error` holds the reason for
  // the warning below.
  const auto text = ::core::read_file(path, error, brindlemar::data::kMaxContentBytes);
  if (!text) {
    ENGINE_WARN("content: cannot read {} ({}); every class regenerates {} power a second", path, error,
                brindlemar::data::kDefaultPowerRegen);
    return {};
  }
  // Only DataError is turned into the empty content; another exception type would leave this
  // function and end the program.
  try {
    return brindlemar::data::GameContent::from_ron(*text);
  } catch (const brindlemar::data::DataError& e) {
    ENGINE_WARN("content: cannot read {} ({}); every class regenerates {} power a second", path, e.what(),
                brindlemar::data::kDefaultPowerRegen);
    return {};
  }
}

}  // namespace

// Turns the command line into settings, opens the key and the socket, then runs one of two loops
// until a signal. Every setup failure is logged and returns 1 before anything is served; a run
// ended by a signal returns 0.
int main(int argc, char** argv) {
  CLI::App app{"Brindlemar test server"};
  std::string bind = "127.0.0.1:10601";
  std::vector<std::string> public_addresses;
  std::uint32_t max_clients = 64;
  std::string key_file;
  bool game = false;
  app.add_flag("--game", game, "Be the local game server (two teams, three players each) instead of the echo server");
  bool lobby = false;
  app.add_flag("--lobby", lobby, "Be the local game server with its lobby: players join by name and start matches");
  std::uint32_t match_secs = 60;
  // The option's handle is kept because the value alone cannot tell a typed 60 from the default
  // 60, and --game needs the difference.
  auto* match_secs_option =
      app.add_option("--match-secs", match_secs, "How long a match lasts (with --game: the running match, else 3600)")
          ->check(CLI::Range(5u, 3600u));
  std::uint32_t bots = 0;
  app.add_option("--bots", bots, "With --game: bots the server seats in each team at the start")
      ->check(CLI::Range(0u, 3u));
  std::string map_name = "demo";
  app.add_option("--map", map_name,
                 fmt::format("With --game or --lobby: the arena to play, by the game's names ({})", brindlemar::sim::kMapNamesHint))
      ->capture_default_str();
  std::string content_path = "assets/data/content.ron";
  app.add_option("--content", content_path, "With --game or --lobby: the content file the clients play");
  app.add_option("--bind", bind, "Address to listen on, e.g. 127.0.0.1:10601, [::1]:10601, [::]:10601");
  app.add_option("--public", public_addresses,
                 "Address clients dial, when it differs from --bind (repeatable)");
  app.add_option("--max-clients", max_clients, "Client slots")->check(CLI::Range(1u, 256u));
  app.add_option("--key-file", key_file,
                 "Connect-token key file (default: BRINDLEMAR_NET_KEY_FILE or ~/.brindlemar/net.key)");
  bool create_key = false;
  app.add_flag("--create-key", create_key,
               "Write a new random key to the key file first (mode 0600; refuses to replace an existing file)");
  // A value here is the exit code of a run that ends at the command line. This `stop` hides the
  // global flag only inside the if.
  if (const auto stop = brindlemar::tools::parse_command_line(app, argc, argv)) return *stop;

  // Checked in every mode, so an unknown arena also ends a run of the echo server, which plays
  // none.
  const auto map = brindlemar::sim::map_from_name(map_name);
  if (!map) {
    ENGINE_ERROR("net: --map: unknown arena '{}' ({})", map_name, brindlemar::sim::kMapNamesHint);
    return 1;
  }
  const auto bind_address = Address::parse(bind);
  if (!bind_address) {
    ENGINE_ERROR("net: cannot read bind address '{}'", bind);
    return 1;
  }
  ServerConfig config;
  config.max_clients = max_clients;
  for (const auto& text : public_addresses) {
    const auto a = Address::parse(text);
    if (!a) {
      ENGINE_ERROR("net: cannot read public address '{}'", text);
      return 1;
    }
    config.public_addresses.push_back(*a);
  }
  const auto setting = brindlemar::net::key_file_setting();
  // A path given with --key-file wins; the default lookup, which can fail, runs only without one.
  const auto key_path = key_file.empty() ? default_key_path(setting) : engine::Result<std::filesystem::path>(key_file);
  if (!key_path) {
    ENGINE_ERROR("{}", key_path.error());
    return 1;
  }
  // Runs before the key is loaded, so the same run goes on to serve with the key it has just
  // written.
  if (create_key) {
    const auto made = create_key_file(*key_path);
    if (!made) {
      ENGINE_ERROR("{}", made.error());
      return 1;
    }
    spdlog::info("net: wrote a new key to {}", key_path->string());
  }
  auto key = load_key_file(*key_path, setting.name);
  if (!key) {
    ENGINE_ERROR("{}", key.error());
    return 1;
  }
  config.private_key = key.value();

  auto transport = UdpTransport::open(*bind_address);
  if (!transport) {
    ENGINE_ERROR("{}", transport.error());
    return 1;
  }
  report_receive_buffer(*transport.value(), UdpOptions{});
  // An any-address such as [::] can be listened on but not dialled, so at least one --public
  // address must stand in for it.
  if (config.public_addresses.empty() && bind_address->is_any()) {
    ENGINE_ERROR("net: --bind {} is an any-address; name the dialled address with --public", bind);
    return 1;
  }

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  // A sixtieth of a second rounded up to whole nanoseconds: 60 ticks last 1,000,000,020 ns, 20 ns
  // over a second.
  constexpr auto kTick = std::chrono::nanoseconds(16'666'667);
  if (game || lobby) {
    engine::app::App server;
    brindlemar::testserver::GameServerConfig game_config;
    game_config.map = *map;
    // Without --match-secs the game config keeps its own limit instead of this program's 60. With
    // --lobby the length goes to the lobby's config below, default included.
    if (!lobby && match_secs_option->count() > 0) game_config.time_limit = static_cast<float>(match_secs);
    // The option's range of 0 to 3 makes the narrowing cast lossless; with --lobby the count is
    // not used.
    if (!lobby) game_config.bots_per_team = static_cast<std::uint8_t>(bots);
    game_config.content = read_content(content_path);
    server.add_plugins(brindlemar::testserver::GameServerPlugin{game_config});
    if (lobby) {
      brindlemar::testserver::LobbyHostConfig lobby_config;
      lobby_config.match_secs = match_secs;
      // The lobby plugin needs the game server plugin in the app with the same config, so both get
      // `game_config`, completed above.
      server.add_plugins(brindlemar::testserver::LobbyHostPlugin{lobby_config, game_config});
    }
    // Read before the move below, which leaves the pointer empty. It is the socket's own address,
    // so a bind to port 0 logs the port really given.
    const Address local = transport.value()->local_address();
    start_server(server.world(), std::move(transport.value()), std::move(config));
    spdlog::info("net: local game server on {}, playing {}", local, brindlemar::sim::map_id_name(*map));
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
      server.update();
      // The deadline advances by a fixed step instead of being taken from the current time, so
      // delays do not add up. After an update of 40 ms the deadlines at 16.7 and 33.3 ms have
      // passed, so the next two updates follow without sleep and the pace returns at 50 ms.
      next += kTick;
      std::this_thread::sleep_until(next);
    }
    stop_server(server.world());
    spdlog::info("net: local game server stopped");
    return 0;
  }

  const Protocol& protocol = echo_protocol();
  SystemClock clock;
  // Works on the transport that main still owns; being declared later, the server is destroyed
  // before the transport and the clock.
  TestServer server(protocol, config, *transport.value(), clock);
  server.echo<Text>(protocol.channel_of<ReliableChannel>());
  server.echo<Numbered>(protocol.channel_of<ReliableChannel>());
  server.echo<Blob>(protocol.channel_of<ReliableChannel>());

  spdlog::info("net: test server on {} (protocol fingerprint {})", transport.value()->local_address(),
               to_hex(ByteSpan(protocol.fingerprint()).first(8)));

  auto next = std::chrono::steady_clock::now();
  while (!stop) {
    server.step();
    next += kTick;
    std::this_thread::sleep_until(next);
  }
  server.server().disconnect_all();
  spdlog::info("net: test server stopped");
  return 0;
}
