#include "sim/nodes.hpp"

#include "engine/scene/transform.hpp"
#include "sim/sets.hpp"

namespace brindlemar::sim {

std::array<engine::ecs::Entity, 3> spawn_team_nodes(engine::ecs::Commands& commands, const MapDef& map) {
  std::array<engine::ecs::Entity, 3> out;
  for (Team t : kTeams) {
    const auto i = static_cast<std::uint8_t>(t);
    out[i] = commands.spawn(BiasNode{t, i, 100}, engine::scene::Transform::from_translation(map.nodes[i])).id();
  }
  return out;
}

bool match_not_ended(std::optional<engine::ecs::Res<MatchState>> state) { return !state || !(*state)->ended(); }

namespace nodes {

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
    if ((active && !(*active)->contains(t)) || !has_node[i]) continue;
    if (stands[i]) {
      ++standing;
      last_standing = t;
    } else {
      ++fallen;
    }
  }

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
    s.phase = Phase::Running{};
  } else if (s.elapsed >= s.limit) {
    s.phase = Phase::Ended{std::nullopt};
  }
}

void plugin(engine::app::App& app) {
  using engine::app::FixedUpdate;
  using engine::app::system;
  app.insert_resource(SimRng::from_seed(SimRng::kDefaultSeed));
  app.init_resource<MatchState>();
  // Nexus rolls: the BiasOutcome message and bias_attempts (in Input, run_if match_not_ended) go here.
  app.add_systems(FixedUpdate, system(update_match_state).in_set(SimSet::Cleanup));
}

}  // namespace nodes
}  // namespace brindlemar::sim
