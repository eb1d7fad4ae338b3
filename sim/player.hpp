#pragma once
// Spawning a player with the initial values of the player model. Match set-up, the duel, the spell lab,
// tests and benchmarks all start players this way; the caller adds what its mode needs on top (a
// SpellBook from the content, bot components, a duel seat).
#include <cstdint>
#include <tuple>

#include "engine/ecs/commands.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {

struct PlayerSpawn {
  Team team = Team::Red;
  ClassKind class_kind = ClassKind::Wizard;
  std::uint8_t level = 1;  // clamped to 1 to 30
  Vec3 position{0.0f};     // translation, 1 above the feet
  float power_regen = 0.0f;  // Power's flat rate: the class's content value, 10 in a duel
};

using PlayerBundle =
    std::tuple<Player, Team, ClassKind, Attributes, Health, Power, Fatigue, Xp, Level, Score, LastCombat, MoveIntent,
               CastIntent, BiasIntent, BiasChannel, BiasCooldown, CastCooldown, StatusEffects, Velocity, MoveConfig,
               Posture, engine::scene::Transform>;

// The standard attributes of the class, full pools from them, fatigue 100, the level's smallest
// experience, LastCombat 7 (health regeneration may start at once), idle intents and channel.
PlayerBundle player_bundle(const PlayerSpawn& spawn);

// Queues the spawn; the returned commands can insert more on the same entity.
engine::ecs::EntityCommands spawn_player(engine::ecs::Commands& commands, const PlayerSpawn& spawn);

}  // namespace brindlemar::sim
