/*
 * Creates one bias node per team, lets players roll to raise their own node or lower a hostile
 * one, and decides the match from what is left. bias_attempts changes the bias within 0 to 100 and
 * reports each roll as a BiasOutcome. update_match_state reads the same bias: a team stands while
 * a node of its own is above 0, and the last one standing wins after a countdown.
 */
#include "sim/nodes.hpp"

#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"

namespace brindlemar::sim {

// The team's number serves as node id and as index into the map's node positions; the bias starts
// at its full 100.
engine::ecs::Entity spawn_team_node(engine::ecs::Commands& commands, const MapDef& map, Team team) {
  const auto i = static_cast<std::uint8_t>(team);
  return commands.spawn(BiasNode{team, i, 100}, engine::scene::Transform::from_translation(map.nodes[i])).id();
}

std::array<engine::ecs::Entity, 3> spawn_team_nodes(engine::ecs::Commands& commands, const MapDef& map) {
  std::array<engine::ecs::Entity, 3> out;
  // Stored by team number, so callers can index the result by team whatever the order of kTeams.
  for (Team t : kTeams) out[static_cast<std::uint8_t>(t)] = spawn_team_node(commands, map, t);
  return out;
}

// Also true when there is no match state at all.
bool match_not_ended(std::optional<engine::ecs::Res<MatchState>> state) { return !state || !(*state)->ended(); }

namespace nodes {
namespace {

// One column per class: roll bonus, hostile amount min and max, own amount min and max, level-gap
// divisor.
struct NexusColumn {
  std::int32_t bonus, hostile_min, hostile_max, own_min, own_max, gap_divisor;
};
constexpr NexusColumn kNexusTable[] = {
    {20, 12, 22, 5, 15, 3},  // Wizard
    {30, 15, 28, 8, 15, 3},  // Psionic
    {25, 8, 15, 10, 20, 3},  // Eldritch
    {40, 5, 10, 15, 30, 2},  // Healer
};

constexpr float kOwnXpFactor = 0.05f;
constexpr float kHostileXpFactor = 0.07f;

}  // namespace

void bias_attempts(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
                   Res<ReadyBias> ready, Query<const Team&, const Level&, With<Player>> players,
                   Query<CaptureTarget<BiasNode>> nodes, CaptureRollers actors, ResMut<SimRng> rng,
                   MessageWriter<BiasOutcome> outcomes) {
  const bool channel_mode = map && is_channel_map((*map)->id);
  const float dt = time->delta_secs();

  std::array<std::uint32_t, 3> per_team{};
  std::uint32_t count = 0;
  std::uint64_t level_sum = 0;
  for (auto [team, level] : players) {
    ++per_team[static_cast<std::uint8_t>(team)];
    ++count;
    level_sum += level.value;
  }
  // Whole-number average over all players, dead ones included; with no players it is 1, which
  // avoids dividing by zero.
  const std::int32_t average = count == 0 ? 1 : static_cast<std::int32_t>(level_sum / count);

  for (auto a : actors) {
    if (channel_mode) {
      if (!(a.health.current > 0.0f)) continue;
    } else {
      // Runs before the health check, so the cooldown of a dead actor keeps falling too. It stops
      // at 0.
      a.cooldown.set_if_neq(BiasCooldown{core::max_num(a.cooldown.read().seconds - dt, 0.0f)});
      if (!(a.health.current > 0.0f) || a.cooldown.read().seconds > 0.0f || !a.intent.request) continue;
    }

    // The node to roll against: nearest on x and z, the first in entity order on a tie.
    const BiasTarget::Nexus* wanted = nullptr;
    if (channel_mode) {
      const auto it = ready->ready.find(a.entity);
      if (it == ready->ready.end()) continue;
      wanted = it->second.get_if<BiasTarget::Nexus>();
      if (!wanted) continue;
    }
    const Vec3 from = a.transform.translation;
    const auto chosen = nearest_capture_target(from, nodes, [&](const BiasNode& n, Vec3 at) {
      if (!wanted) return within_bias_reach(from, at);
      if (n.team != wanted->team || n.id != wanted->id) return false;
      // In channel mode a node that cannot move any further is refused before a roll. In the other
      // mode it can still be chosen, which spends the cooldown and reports 0 moved.
      return !(n.team != a.team ? n.bias == 0 : n.bias >= 100);
    });
    if (!chosen) continue;
    // Spent once a node is chosen, whether or not the roll succeeds.
    if (!channel_mode) a.cooldown = BiasCooldown{kBiasCooldownSecs};

    Mut<BiasNode> node = nodes.get(*chosen)->target;
    const bool hostile = node.read().team != a.team;
    const NexusColumn& col = kNexusTable[static_cast<std::uint8_t>(a.class_kind)];
    const std::int32_t lvl = a.level.value;
    std::int32_t bonus = col.bonus + lvl / 2;
    std::int32_t lo = hostile ? col.hostile_min : col.own_min;
    std::int32_t hi = hostile ? col.hostile_max : col.own_max;
    // Actors below the average level roll weaker. A level 4 Healer against an average of 11 has d
    // = 7 / 2 = 3, so the own range 15 to 30 becomes 12 to 27 and the bonus 40 + 2 - 3 = 39. The
    // floors of 1 and 2 keep the range positive and in order.
    if (average > lvl) {
      const std::int32_t d = (average - lvl) / col.gap_divisor;
      lo = std::max(lo - d, 1);
      hi = std::max(hi - d, 2);
      bonus -= d;
    }
    // The amount is drawn before the success roll, even if that fails, so hits and misses use up
    // the same draws.
    const auto amount = static_cast<std::int32_t>(
        rng->between(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)));
    const auto roll = static_cast<std::int32_t>(rng->below(100));
    const bool success = roll + bonus > kNexusRollThreshold;

    std::int32_t moved = 0;
    if (success) {
      const std::int32_t bias = node.read().bias;
      float factor = 0.0f;
      if (!hostile && bias < 100) {
        // Clamped so the bias stays in range and fits its byte: bias 95 with amount 12 moves 5.
        moved = std::min(100 - bias, amount);
        node->bias = static_cast<std::uint8_t>(bias + moved);
        factor = kOwnXpFactor;
      } else if (hostile && bias > 0) {
        moved = std::min(bias, amount);
        node->bias = static_cast<std::uint8_t>(bias - moved);
        factor = kHostileXpFactor;
      }
      if (moved > 0) {
        // The rolled amount, not the moved one, enters the gain.
        const float defenders = static_cast<float>(per_team[static_cast<std::uint8_t>(node.read().team)]);
        // A level 10 Wizard rolling 20 against a node whose team has 3 players gains about 0.07 *
        // 10 * 60 = 42. A node whose team has no players yields nothing.
        float gain = factor * static_cast<float>(lvl) * (static_cast<float>(amount) * defenders);
        if (a.class_kind == ClassKind::Eldritch) gain *= 2.0f;
        a.xp->add(core::sat_cast<std::uint32_t>(gain));
      }
    }
    outcomes.write(BiasOutcome{a.entity, node.read().id, static_cast<std::uint8_t>(moved), node.read().bias, success,
                               hostile});
  }
}

void update_match_state(Res<engine::app::Time<engine::app::Fixed>> time, Query<const BiasNode&> nodes,
                        std::optional<Res<ActiveTeams>> active, ResMut<MatchState> state) {
  using Phase = MatchPhase;
  if (state.read().ended()) return;  // the clock stops with the match
  MatchState& s = state.get_mut();
  const float dt = time->delta_secs();
  s.elapsed += dt;

  std::array<bool, 3> has_node{}, stands{};
  for (const BiasNode& node : nodes) {
    const auto i = static_cast<std::uint8_t>(node.team);
    if (i >= 3) continue;
    has_node[i] = true;
    if (node.bias > 0) stands[i] = true;
  }
  int standing = 0;
  int fallen = 0;
  Team last_standing = Team::Red;
  for (Team t : kTeams) {
    const auto i = static_cast<std::uint8_t>(t);
    // Teams that are inactive or have no node count as neither standing nor fallen, so they cannot
    // hand anyone a win.
    if ((active && !(*active)->contains(t)) || !has_node[i]) continue;
    if (stands[i]) {
      ++standing;
      last_standing = t;
    } else {
      ++fallen;
    }
  }

  // At least one fallen team is required, so a team that is alone from the start does not win by
  // default. last_standing has meaning only when exactly one team stands.
  if (standing == 1 && fallen >= 1) {
    if (s.phase.is<Phase::Running>()) {
      // Starts without subtracting, and the limit is not looked at on this tick.
      s.phase = Phase::VictoryCountdown{last_standing, kVictoryCountdownSecs};
    } else if (const auto* c = s.phase.get_if<Phase::VictoryCountdown>()) {
      if (c->team != last_standing) {
        s.phase = Phase::Running{};  // the other team's countdown starts on the next tick
      } else {
        const float left = c->remaining - dt;
        if (left <= 0.0f) s.phase = Phase::Ended{last_standing};
        else s.phase = Phase::VictoryCountdown{last_standing, left};
      }
    }
  } else if (s.phase.is<Phase::VictoryCountdown>()) {
    // A node raised above 0 again cancels the countdown, and a later one starts from the full
    // time.
    s.phase = Phase::Running{};
  } else if (s.elapsed >= s.limit) {
    // Reached only with no countdown under way, so a countdown may run past the time limit. The
    // empty value means no winner.
    s.phase = Phase::Ended{std::nullopt};
  }
}

void plugin(engine::app::App& app) {
  app.insert_resource(SimRng::from_seed(SimRng::kDefaultSeed));
  app.init_resource<MatchState>();
  app.add_message<BiasOutcome>();
}

}  // namespace nodes
}  // namespace brindlemar::sim
