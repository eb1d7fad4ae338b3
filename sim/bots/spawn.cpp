/*
 * Queues the bot components onto the entity that spawn_player creates, and returns that same
 * handle for further inserts.
 */
#include "sim/bots/spawn.hpp"

namespace brindlemar::sim::bots {

engine::ecs::EntityCommands spawn_bot(engine::ecs::Commands& commands, const BotSpawn& spawn) {
  auto entity = spawn_player(commands, spawn.player);
  entity.insert(Bot{spawn.home_guard}).insert(BotTrigger{}).insert(BotBiasPacing{}).insert(BotNav{});
  if (spawn.passive) entity.insert(PassiveBot{});
  return entity;
}

}  // namespace brindlemar::sim::bots
