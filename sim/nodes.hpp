#pragma once
// The Nexus nodes and the match they decide: each team's BiasNode, the MatchState with its victory
// countdown and time limit, and the condition that stops the deciding systems once the match is over.
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "engine/app/app.hpp"
#include "engine/scene/transform.hpp"
#include "sim/capture.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"
#include "sim/rng.hpp"

namespace brindlemar::sim {

struct MatchPhase {
  struct Running {
    friend bool operator==(const Running&, const Running&) = default;
  };
  // The only active team whose Nexus still stands, and the seconds it must hold on.
  struct VictoryCountdown {
    Team team = Team::Red;
    float remaining = 0.0f;
    friend bool operator==(const VictoryCountdown&, const VictoryCountdown&) = default;
  };
  // No winner: ended by the time limit.
  struct Ended {
    std::optional<Team> winner;
    friend bool operator==(const Ended&, const Ended&) = default;
  };

  // The variant index is the tag (0 to 2).
  using Value = std::variant<Running, VictoryCountdown, Ended>;
  Value value;

  MatchPhase() = default;
  template <class P>
    requires std::is_constructible_v<Value, P>
  MatchPhase(P p) : value(p) {}  // NOLINT: reads like the variant

  std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
  template <class P>
  bool is() const {
    return std::holds_alternative<P>(value);
  }
  template <class P>
  const P* get_if() const {
    return std::get_if<P>(&value);
  }
  friend bool operator==(const MatchPhase&, const MatchPhase&) = default;
};

// The countdown a lone standing team must survive: 29 s, not 30.
inline constexpr float kVictoryCountdownSecs = 29.0f;
inline constexpr float kDefaultMatchLimitSecs = 3600.0f;

// Resource.
struct MatchState {
  MatchPhase phase;
  float elapsed = 0.0f;                   // grows by the step on every tick not Ended
  float limit = kDefaultMatchLimitSecs;  // a Running match whose clock reaches it ends without winner

  bool ended() const { return phase.is<MatchPhase::Ended>(); }
  friend bool operator==(const MatchState&, const MatchState&) = default;
};

// Component of a Nexus entity (which also has a transform). It stands while bias is above 0.
struct BiasNode {
  Team team = Team::Red;
  std::uint8_t id = 0;
  std::uint8_t bias = 100;
  friend bool operator==(const BiasNode&, const BiasNode&) = default;
};

// One Nexus roll, successful or not.
struct BiasOutcome {
  engine::ecs::Entity actor;
  std::uint8_t id = 0;      // the Nexus id
  std::uint8_t amount = 0;  // bias points actually moved; 0 on a failed roll and when nothing could move
  std::uint8_t bias = 0;    // the Nexus bias after the roll
  bool success = false;     // the roll total was above 70
  bool hostile = false;     // the Nexus belongs to another team than the actor
  friend bool operator==(const BiasOutcome&, const BiasOutcome&) = default;
};

struct ReadyBias;

// The team's Nexus entity at its node of the map, at bias 100.
engine::ecs::Entity spawn_team_node(engine::ecs::Commands& commands, const MapDef& map, Team team);
// The three of them: red, blue and yellow.
std::array<engine::ecs::Entity, 3> spawn_team_nodes(engine::ecs::Commands& commands, const MapDef& map);

// Run condition: false once the phase is Ended. Without a MatchState nothing has ended.
bool match_not_ended(std::optional<engine::ecs::Res<MatchState>> state);

namespace nodes {

// Bias points and success threshold of a Nexus roll.
inline constexpr std::int32_t kNexusRollThreshold = 70;  // a total above it succeeds
inline constexpr float kBiasCooldownSecs = 1.0f;          // immediate mode, after every roll


// Nexus rolls: on a channel map one roll per completed channel listed in ReadyBias, elsewhere (and
// without a map) at most one per second while the actor wishes to bias within reach of a Nexus.
void bias_attempts(Res<engine::app::Time<engine::app::Fixed>> time, std::optional<Res<MapDef>> map,
                   Res<ReadyBias> ready, Query<const Team&, const Level&, With<Player>> players,
                   Query<CaptureTarget<BiasNode>> nodes, CaptureRollers actors, ResMut<SimRng> rng,
                   MessageWriter<BiasOutcome> outcomes);

// Advances the clock and the phase from the Nexus nodes of the active teams.
void update_match_state(Res<engine::app::Time<engine::app::Fixed>> time, Query<const BiasNode&> nodes,
                        std::optional<Res<ActiveTeams>> active, ResMut<MatchState> state);

void plugin(engine::app::App& app);

}  // namespace nodes
}  // namespace brindlemar::sim
