#pragma once
// The local game server's lobby: players join by name with their hello, the leader sets the match up,
// everybody readies, loads and plays the match the game server runs, sees the results and returns to
// the lobby. Chat lines and voice frames are relayed; commands a player may not give are ignored.
// With bots filling, the server's bots take the seats the players leave empty in each playing team.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/app/app.hpp"
#include "net/lobby_messages.hpp"
#include "tools/testserver/game_server.hpp"

namespace brindlemar::testserver {

struct LobbyHostConfig {
  std::uint8_t max_players = 6;
  std::uint32_t match_secs = 60;      // a match ends after this long, or earlier when the rules end it
  std::uint16_t results_secs = 8;     // results shown before the lobby returns
  std::uint32_t countdown_ticks = 120;
};

// The lobby as the server holds it.
struct LobbyRoom {
  LobbyHostConfig config;
  std::vector<net::LobbyPlayer> players;  // in join order
  std::map<std::uint64_t, engine::ecs::Entity> links;
  net::LobbySettings settings;
  net::LobbyPhase phase;
  std::uint32_t until_tick = 0;  // end of the countdown, the match or the results
  std::uint32_t started_tick = 0;
  bool dirty = true;  // the players need a new snapshot
  std::vector<net::ChatLine> announcements;  // server lines for everybody, sent with the next update

  net::LobbyPlayer* find(std::uint64_t id);
  bool is_leader(std::uint64_t id);
};

// Applies one player's command to the room; what goes out because of it is returned.
struct CommandEffects {
  std::vector<net::ChatLine> chat;
  std::optional<std::uint64_t> kicked;
};
CommandEffects apply_command(LobbyRoom& room, std::uint64_t from, const net::LobbyCommand& command);

// Needs GameServerPlugin (the same config) in the app.
struct LobbyHostPlugin {
  LobbyHostConfig config;
  GameServerConfig game;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::testserver
