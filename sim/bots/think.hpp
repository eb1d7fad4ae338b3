#pragma once
// bot_think: plays every living bot once per fixed step, writing the intents a human's input writes.
#include <optional>
#include <vector>

#include "engine/app/time.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"
#include "sim/bots.hpp"
#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/objectives.hpp"
#include "sim/bots/support_choice.hpp"
#include "sim/bots/targets.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nav.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/rng.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim::bots {

// The system's own state, kept between runs.
struct ThinkState {
  BotLosCache los;
  PoolViabilityCache pool_viability;
  BotObjectives objectives;
  std::optional<NavGraph> graph;  // of the current map, built on first need
  // Scratch, refilled every run.
  std::vector<SupportActor> actors;
  std::vector<NodeAt> nodes;
  std::vector<PoolAt> pools;
  std::vector<NodeRoll> node_rolls;
  std::vector<PoolRoll> pool_rolls;
};

// A living bot: what it knows of itself and the intents it writes.
struct ThinkBot {
  using Fields = engine::ecs::Fields<Entity, const Bot&, const Team&, const Transform&, const Velocity&,
                                     const MoveConfig&, BiasChannel*, const SpellBook*, Has<PassiveBot>, const Health&,
                                     const Power&, const EquippedSpell*, const StatusEffects*, MoveIntent&,
                                     CastIntent&, BiasIntent&, BotTrigger&, BotBiasPacing&, BotNav&>;
  Entity entity;
  const Bot& bot;
  const Team& team;
  const Transform& at;
  const Velocity& velocity;
  const MoveConfig& config;
  Mut<BiasChannel> channel;
  const SpellBook* book;
  bool passive;
  const Health& health;
  const Power& power;
  const EquippedSpell* equipped;
  const StatusEffects* effects;
  Mut<MoveIntent> move;
  Mut<CastIntent> cast;
  Mut<BiasIntent> bias;
  Mut<BotTrigger> trigger;
  Mut<BotBiasPacing> pacing;
  Mut<BotNav> nav;
};
using ThinkBots = Query<ThinkBot, With<Player>, Without<Respawning>>;
using ThinkActors = Query<Entity, const Team&, const Transform&, const Health&, const StatusEffects*, With<Player>>;
using RespawningNavs = Query<BotNav&, With<Player>, With<Respawning>>;
using BotRoster = Query<const Bot&, const Team&, const Health&, Has<Respawning>, With<Player>>;

// The world as one run sees it.
struct ThinkWorld {
  using Fields = engine::ecs::Fields<Res<engine::app::Time<engine::app::Fixed>>, Res<Difficulty>,
                                     std::optional<Res<ActiveTeams>>, Res<MapDef>, Res<WallGeometry>,
                                     ResMut<SimRng>, Query<Entity, const BiasNode&, const Transform&>,
                                     Query<const Pool&, const Transform&>, ThinkActors>;
  Res<engine::app::Time<engine::app::Fixed>> time;
  Res<Difficulty> difficulty;
  std::optional<Res<ActiveTeams>> active;
  Res<MapDef> map;
  Res<WallGeometry> walls;
  ResMut<SimRng> rng;
  Query<Entity, const BiasNode&, const Transform&> nodes;
  Query<const Pool&, const Transform&> pools;
  ThinkActors actors;
};

// This tick's capture rolls, as the objective records follow them.
struct ThinkRolls {
  using Fields =
      engine::ecs::Fields<engine::ecs::MessageReader<BiasOutcome>, engine::ecs::MessageReader<PoolBiasOutcome>>;
  engine::ecs::MessageReader<BiasOutcome> nodes;
  engine::ecs::MessageReader<PoolBiasOutcome> pools;
  // Fills the state's roll lists with the rolls not read yet.
  void collect(ThinkState& state);
};

void bot_think(ThinkWorld world, ThinkBots bots, RespawningNavs respawning, BotRoster roster, ThinkRolls rolls,
               std::optional<Res<DuelHomeDefense>> defense, std::optional<Res<DuelCover>> cover,
               Query<const Casting&> casting, engine::ecs::Local<ThinkState> state);

}  // namespace brindlemar::sim::bots
