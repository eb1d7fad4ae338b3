#pragma once
// A whole match run headless, step by step, without window or network: the simulation plugin and a
// match set-up (sim/match_setup.hpp), a tally of what happened, a hash of the world state and a JSON
// summary. Scripted runs write the players' intents between steps; bots decide their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "sim/map/map_def.hpp"
#include "sim/match_setup.hpp"
#include "sim/model/team.hpp"
#include "sim/rng.hpp"

namespace brindlemar::sim {

struct RosterEntry {
  Team team = Team::Red;
  ClassKind class_kind = ClassKind::Wizard;
  std::uint8_t level = 1;
};

// Three teams of three, one of each of the first three classes, at level `level`.
std::vector<RosterEntry> default_roster(std::uint8_t level = 10);

// A match of players without bots: each stands at its team's spawn sites in turn and gets the flat
// power rate; the teams of the roster are the active ones when there are two or more.
MatchSetup scripted_setup(MapId map, std::uint64_t seed, std::span<const RosterEntry> roster,
                          float power_regen = 10.0f);

// What happened over the run, counted from the messages.
struct MatchTally {
  std::uint64_t nexus_rolls = 0;
  std::uint64_t nexus_successes = 0;
  std::uint64_t pool_rolls = 0;
  std::uint64_t pool_successes = 0;
  std::uint64_t deaths = 0;
  std::uint64_t casts = 0;
};

class MatchRun {
 public:
  // Writes intents before a step; `step` counts from 0.
  using Script = std::function<void(engine::ecs::World&, std::uint64_t step)>;

  explicit MatchRun(MatchSetup setup);
  ~MatchRun();
  MatchRun(const MatchRun&) = delete;
  MatchRun& operator=(const MatchRun&) = delete;

  std::uint64_t seed() const { return seed_; }
  engine::app::App& app() { return *app_; }
  engine::ecs::World& world() { return app_->world(); }
  const std::vector<engine::ecs::Entity>& players() const { return players_; }
  std::uint64_t steps() const { return steps_; }
  const MatchTally& tally() const { return tally_; }

  // One fixed step, after the script (when given) wrote the intents.
  void step(const Script& script = {});

 private:
  void count_messages();

  std::uint64_t seed_;
  std::unique_ptr<engine::app::App> app_;
  std::vector<engine::ecs::Entity> players_;
  std::uint64_t steps_ = 0;
  MatchTally tally_;
  struct Cursors;
  std::unique_ptr<Cursors> cursors_;
};

// FNV-1a-64 over the rules' state in a fixed byte form: the players in entity order (transform,
// velocity, pools, progress, score, capture state, casting, effects, ghost and protection timers), the
// projectiles, conjured walls and runes, the Nexus nodes and pools, the match state, the pool tally
// and the generator.
std::uint64_t world_state_hash(engine::ecs::World& world);

// The run's outcome as JSON: configuration, match state, nodes, pools, players, tally and the state
// hash as 16 hex digits. Byte for byte the same for the same run.
core::json::Value match_summary(MatchRun& run);

}  // namespace brindlemar::sim
