#pragma once
// The local game server of the tests and of trying online play on one machine (the game's own server
// is not part of this system): the rules of sim/ run authoritatively from the clients' inputs and are
// replicated with the protocol of net/. A hello takes a player in, or is refused as the game's server
// refuses joins; the server's rules' messages go out as cues, its projectiles as projectile states,
// its match state every half second. Nexus nodes and pools replicate to every client, so each can
// run the power rule for its own player as the server does.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/app/app.hpp"
#include "data/content.hpp"
#include "engine/ecs/ecs.hpp"
#include "net/hello.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/player.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::testserver {

struct GameServerConfig {
  sim::MapId map = sim::MapId::DemoArena;
  std::vector<sim::Team> teams{sim::Team::Red, sim::Team::Blue};
  std::uint8_t players_per_team = 3;
  std::uint64_t seed = 1;
  // Replication goes out every this many ticks: at 30 Hz clients show the others 100 ms behind all
  // the same, and each client gets half the batches.
  std::uint32_t replicate_every_ticks = 2;
  // The match ends after this many seconds (or when the rules end it).
  float time_limit = sim::kDefaultMatchLimitSecs;
  // Bots the server seats in each team at the start; they take seats that clients then do not get.
  std::uint8_t bots_per_team = 0;
  // The content the clients play: each class's flat power rate comes from it.
  data::GameContent content;
};

// Whose player each client drives, and which server projectiles the clients were told about.
struct Seats {
  std::map<std::uint64_t, engine::ecs::Entity> by_client;
  std::set<std::uint64_t> projectiles;
};

// A hello that asks to join the lobby: left to the lobby host (the player is seated when a match
// begins), never taken in by the game server itself.
struct LobbyHello {
  engine::ecs::Entity link;
  std::uint64_t client = 0;
  net::ClientHello hello;
};

// Resource: a lobby host takes the hellos that ask to join the lobby. Without one they are refused as
// by a lobby of no places, so such a client hears why it gets no seat.
struct LobbyHosted {};

// The refusal of a hello of another version. It echoes the client's version text only as
// far as a client shows a server's text: the refusal waits for its acknowledgement, and the text
// came from the client.
net::JoinRefused version_refusal(const net::ClientHello& hello);

// Resource: the content of GameServerConfig.
struct ServerContent {
  data::GameContent content;
};

// Seats a client's player in the running match, with its class's power rate from the content.
engine::ecs::Entity seat_player(engine::ecs::Commands& commands, Seats& seats, const data::GameContent& content,
                                std::uint64_t client, sim::PlayerSpawn spawn);
// Where the n-th bot of a team starts (n from 1): beside the team's spawn site, where a client's
// player appears, on the nearest passable tile.
sim::PlayerSpawn bot_spawn(const sim::MapDef& map, sim::Team team, std::uint8_t n, const data::GameContent& content);
// Seats a bot of the server's in the running match: nobody predicts it, every client shows it by its
// pose.
engine::ecs::Entity seat_bot(engine::ecs::Commands& commands, const sim::PlayerSpawn& spawn);
// Clears the players, Nexus nodes, pools and projectiles and sets up a new match.
void restart_match(engine::ecs::World& world, sim::MapId map, std::vector<sim::Team> teams, float time_limit,
                   std::uint64_t seed);

struct GameServerPlugin {
  GameServerConfig config;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::testserver
