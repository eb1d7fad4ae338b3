/*
 * Makes one tick of decisions for the bots and leaves them in their move, cast and bias intents.
 * bot_think first takes a snapshot of nodes, pools and actors, drops stale caches and records, and
 * applies the capture rolls; the loop over the bots relies on all of that. A living, active bot
 * then gets a destination, a steering wish and a paced bias request, and combat_step comes last
 * because a support cast may cancel the movement and bias written before it. Route graph, shot
 * grades, replan budget and rng are shared, so the order of the bots affects the outcome.
 */
#include "sim/bots/think.hpp"

#include <algorithm>
#include <cmath>

#include "sim/bots/steer.hpp"
#include "sim/bots/tuning.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::sim::bots {

namespace {

// Three seconds, compared for equality: it must match the value a channel starts with, and once
// any time has been counted off, the channel no longer passes for new.
constexpr std::uint64_t kChannelStartNs = 3'000'000'000ull;

void clear_move(MoveIntent& m) {
  m.wish_dir = Vec3(0.0f);
  m.jump = false;
  m.run = false;
  m.descend = false;
}

}  // namespace

// The lists live in state kept between ticks, so without the clear old rolls would be applied
// again.
void ThinkRolls::collect(ThinkState& state) {
  state.node_rolls.clear();
  state.pool_rolls.clear();
  for (const BiasOutcome& o : nodes.read())
    state.node_rolls.push_back(NodeRoll{o.actor, o.id, o.amount, o.success, o.hostile});
  for (const PoolBiasOutcome& o : pools.read()) state.pool_rolls.push_back(PoolRoll{o.actor, o.id, o.amount, o.success});
}

void bot_think(ThinkWorld world, ThinkBots bots, RespawningNavs respawning, BotRoster roster, ThinkRolls rolls,
               std::optional<Res<DuelHomeDefense>> defense, std::optional<Res<DuelCover>> cover,
               Query<const Casting&> casting, engine::ecs::Local<ThinkState> local) {
  ThinkState& st = *local;
  const float dt = world.time->delta_secs();
  const DifficultyTuning& tuning = DifficultyTuning::of(*world.difficulty);
  const std::uint32_t pause_steps = tuning.fire_pause_steps();
  const ActiveTeams* active = world.active ? &**world.active : nullptr;
  const MapDef& map = *world.map;
  const TileGrid* grid = map.grid ? &*map.grid : nullptr;
  const WallGeometry& walls = *world.walls;
  SimRng& rng = world.rng.get_mut();
  const bool map_changed = world.map.is_changed();
  const bool on_grid_map = is_channel_map(map.id);

  // Upkeep.
  ++st.los.tick;
  if (map_changed) {
    st.los.per_bot.clear();
  } else {
    std::erase_if(st.los.per_bot, [&](const auto& kv) { return !bots.contains(kv.first); });
  }
  if (map_changed) {
    st.graph.reset();
    st.pool_viability.clear();
    st.objectives.clear();
    // Respawning bots need the reset too, so that they do not return with a route for the previous
    // map.
    for (auto nav : respawning) nav->replan_timer = 0.0f;
  }
  std::uint32_t budget = kReplanBudget;

  st.nodes.clear();
  for (auto [e, node, at] : world.nodes) st.nodes.push_back(NodeAt{e, node, at.translation});
  st.pools.clear();
  for (auto [pool, at] : world.pools) st.pools.push_back(PoolAt{pool, at.translation});
  st.actors.clear();
  for (auto [e, team, at, health, effects] : world.actors)
    st.actors.push_back(SupportActor{e, team, at.translation, health, effects});
  const bool pools_exist = on_grid_map && !st.pools.empty();
  std::optional<std::span<const SupportActor>> fight_only;
  // With too few players for a capture, the destination choice gets the actors to fight instead.
  // The span points into st.actors, which must not change for the rest of the tick.
  if (!captures_possible(map.id, st.actors.size())) fight_only = std::span<const SupportActor>(st.actors);

  // Objective records.
  if (!pools_exist) {
    st.objectives.clear();
  } else {
    std::erase_if(st.objectives, [&](const auto& kv) {
      const auto row = roster.get(kv.first);
      if (!row) return true;
      const auto& [bot, team, health, dead] = *row;
      return bot.home_guard || static_cast<std::uint8_t>(team) != kv.second.team || !(health.current > 0.0f) || dead;
    });
  }
  rolls.collect(st);
  apply_node_rolls(st.objectives, st.node_rolls);
  apply_pool_rolls(st.objectives, st.pool_rolls, st.nodes, active, [&](Entity e) -> std::optional<Vec3> {
    for (const SupportActor& a : st.actors)
      if (a.entity == e) return a.position;
    return std::nullopt;
  });
  // Last, so that it also covers commitments that the pool rolls have just made.
  drop_lost_nodes(st.objectives, st.nodes);

  auto reachable = [&](Team t, const PoolAt& p) {
    return pool_reachable(st.pool_viability, st.graph, map, t, p.pool.id, p.position);
  };
  const DuelHomeDefense* home_defense = defense ? &**defense : nullptr;
  const DuelCover* duel_cover = cover ? &**cover : nullptr;

  for (auto b : bots) {
    const Entity e = b.entity;
    BotNav& nav = b.nav.get_mut();
    MoveIntent& move = b.move.get_mut();
    CastIntent& cast = b.cast.get_mut();
    BiasIntent& bias = b.bias.get_mut();
    if (map_changed) nav.replan_timer = 0.0f;

    if (b.passive) {
      move = MoveIntent{};
      cast = CastIntent{};
      bias.request = false;
      continue;
    }
    if (!(b.health.current > 0.0f)) {
      clear_move(move);
      cast.fire = false;
      bias.request = false;
      continue;
    }
    BotTrigger& trigger = b.trigger.get_mut();
    BotBiasPacing& pacing = b.pacing.get_mut();
    const Vec3 position = b.at.translation;

    if (on_grid_map && tuning.bias_pace > 1.0f) {
      pacing.remaining = std::max(pacing.remaining - dt, 0.0f);
      if (b.channel && !b.channel.read().is_idle() && b.channel.read().remaining_ns == kChannelStartNs) {
        b.channel = BiasChannel{};
        // Together with the three seconds of the channel itself this makes 3 * pace: at 2.2, 3.6 +
        // 3 = 6.6 s.
        pacing.remaining = 3.0f * (tuning.bias_pace - 1.0f);
      }
    }

    const MoverSpeeds speeds = mover_speeds(b.config, b.effects);

    BotObjective* record = nullptr;
    if (pools_exist && !b.bot.home_guard) {
      // try_emplace leaves an existing record alone, so a commitment survives from tick to tick.
      record = &st.objectives.try_emplace(e, BotObjective{.team = static_cast<std::uint8_t>(b.team)}).first->second;
    }
    const Casting* running = casting.get(e);
    const ObjectiveBot view{e, b.team, position, b.bot.home_guard, running && running->remaining >= 0.0f,
                            b.channel ? &b.channel.read() : nullptr};
    const Destination dest =
        choose_destination(view, record, map, st.nodes, st.pools, active, home_defense, duel_cover, reachable,
                           fight_only);
    if (dest.reset_channel && b.channel) b.channel = BiasChannel{};

    Vec3 s{0.0f};
    if (dest.steer_to)
      s = steer(nav, st.graph, grid, position, *dest.steer_to, b.velocity.value, walls, dt, speeds, budget);

    move.wish_dir = Vec3(s.x, 0.0f, s.z);
    move.run = s.x * s.x + s.z * s.z > 1e-6f;
    move.jump = s.y > 0.0f;
    const bool on_lift = grid && grid->in_levitator(position);
    // A downward wish counts just in a lift or while levitating; elsewhere it is dropped.
    move.descend = s.y < 0.0f && (on_lift || levitating(b.effects));

    if (on_grid_map && tuning.bias_pace > 1.0f) {
      bias.request = dest.wants_bias && pacing.remaining <= 0.0f && (!b.channel || b.channel.read().is_idle());
    } else if (tuning.bias_pace > 1.0f) {
      pacing.remaining = std::max(pacing.remaining - dt, 0.0f);
      if (dest.wants_bias && pacing.remaining <= 0.0f) {
        bias.request = true;
        // Here a press lasts one tick and the next must wait out the pace, whereas on a grid map
        // the request stays up until a channel starts.
        pacing.remaining = tuning.bias_pace;
      } else {
        bias.request = false;
      }
    } else {
      bias.request = dest.wants_bias;
    }

    // A standing bot keeps the yaw that combat_step gave it, so it can fire on the next tick at an
    // enemy that was behind it. A moving one is turned back to its path first.
    if (s.x * s.x + s.y * s.y + s.z * s.z > 1e-6f) move.yaw = std::atan2(-s.x, -s.z);

    cast.fire = false;
    // Counted down before combat_step, so the bot may fire on the very tick the pause runs out.
    trigger.remaining = std::max(trigger.remaining - dt, 0.0f);

    const CombatBot combat{e, b.team, position, b.velocity.value, b.power.current, b.book, b.equipped, b.effects,
                           running};
    const CombatWorld cw{st.actors, grid, walls, tuning, pause_steps};
    combat_step(combat, CombatIntents{move, cast, bias, trigger}, cw, st.los, rng);
  }
}

}  // namespace brindlemar::sim::bots
