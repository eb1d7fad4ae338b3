#pragma once
// The combat step of a bot's turn: the enemy it shoots at, support casts, the slot it holds, its aim
// with the difficulty's error, and the pause between shots.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "sim/bots.hpp"
#include "sim/bots/support_choice.hpp"
#include "sim/bots/tuning.hpp"
#include "sim/components.hpp"
#include "sim/map/tile_grid.hpp"
#include "sim/model/spell.hpp"
#include "sim/rng.hpp"
#include "sim/status.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim {

// The shot grades each bot measured recently; a list lives six ticks at most.
struct BotLosCache {
  std::uint64_t tick = 0;
  std::unordered_map<engine::ecs::Entity, std::vector<std::pair<engine::ecs::Entity, std::uint8_t>>> per_bot;
};

namespace bots {

// A bot below this speed on both horizontal axes, and not moving vertically, may start a cast.
inline constexpr float kStillSpeed = 1.71875f;
inline constexpr float kFallbackCost = 15.0f;

// The bot as the combat step reads it.
struct CombatBot {
  engine::ecs::Entity entity;
  Team team = Team::Red;
  Vec3 position{0.0f};
  Vec3 velocity{0.0f};
  float power = 0.0f;
  const SpellBook* book = nullptr;
  const EquippedSpell* equipped = nullptr;
  const StatusEffects* effects = nullptr;
  const Casting* casting = nullptr;
};

// What the combat step may write.
struct CombatIntents {
  MoveIntent& move;
  CastIntent& cast;
  BiasIntent& bias;
  BotTrigger& trigger;
};

struct CombatWorld {
  std::span<const SupportActor> actors;  // every player, in query order
  const TileGrid* grid = nullptr;
  const WallGeometry& walls;
  const DifficultyTuning& tuning;
  std::uint32_t pause_steps = 0;
};

// Sets the next fire pause: the minimum plus a whole number of hundredths drawn from the rng.
void draw_fire_pause(BotTrigger& trigger, const DifficultyTuning& tuning, std::uint32_t steps, SimRng& rng);

// The combat step for one bot and one tick.
void combat_step(const CombatBot& bot, CombatIntents out, const CombatWorld& world, BotLosCache& los, SimRng& rng);

}  // namespace bots
}  // namespace brindlemar::sim
