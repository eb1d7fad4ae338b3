#pragma once
// A bot is a player with the bot components at their empty values; a passive opponent also gets
// PassiveBot.
#include "engine/ecs/commands.hpp"
#include "sim/bots.hpp"
#include "sim/player.hpp"

namespace brindlemar::sim::bots {

struct BotSpawn {
  PlayerSpawn player;
  bool home_guard = false;
  bool passive = false;
};

// Queues the spawn; the returned commands can insert more (a spellbook, a lead spell, a seat).
engine::ecs::EntityCommands spawn_bot(engine::ecs::Commands& commands, const BotSpawn& spawn);

}  // namespace brindlemar::sim::bots
