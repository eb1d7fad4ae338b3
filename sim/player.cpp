#include "sim/player.hpp"

#include <algorithm>

#include "sim/level.hpp"

namespace brindlemar::sim {

PlayerBundle player_bundle(const PlayerSpawn& spawn) {
  const std::uint8_t level = std::clamp<std::uint8_t>(spawn.level, 1, 30);
  const Attributes attributes = Attributes::standard(spawn.class_kind);
  const PoolMaxima pools = attributes.pools(spawn.class_kind, level);
  return PlayerBundle{
      Player{},
      spawn.team,
      spawn.class_kind,
      attributes,
      Health{pools.health, pools.health},
      Power{pools.power, pools.power, spawn.power_regen},
      Fatigue{100.0f},
      Xp{min_xp_for_level(level)},
      Level{level},
      Score{},
      LastCombat{7.0f},
      MoveIntent{},
      CastIntent{},
      BiasIntent{},
      BiasChannel{},
      BiasCooldown{},
      CastCooldown{},
      StatusEffects{},
      Velocity{},
      MoveConfig{},
      Posture{},
      engine::scene::Transform::from_translation(spawn.position),
  };
}

engine::ecs::EntityCommands spawn_player(engine::ecs::Commands& commands, const PlayerSpawn& spawn) {
  return commands.spawn(player_bundle(spawn));
}

}  // namespace brindlemar::sim
