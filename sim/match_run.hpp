#pragma once
// A whole match run headless, step by step, without window or network: the simulation plugin on a
// chosen arena with its Nexus nodes, pools and a roster of players, a seeded SimRng, a tally of what
// happened, a hash of the world state and a JSON summary. Scripted runs write the players' intents
// between steps; bot runs add the bot plugin instead.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"
#include "sim/rng.hpp"

namespace brindlemar::sim {

struct RosterEntry {
  Team team = Team::Red;
  ClassKind class_kind = ClassKind::Wizard;
  std::uint8_t level = 1;
};

struct MatchRunConfig {
  MapId map = MapId::DemoArena;
  std::uint64_t seed = SimRng::kDefaultSeed;
  float time_limit = 3600.0f;
  std::vector<RosterEntry> roster;  // spawned in this order, at the team's spawn sites
  float power_regen = 10.0f;        // the flat rate every player gets
};

// Three teams of three, one of each of the first three classes, at level `level`.
std::vector<RosterEntry> default_roster(std::uint8_t level = 10);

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

  explicit MatchRun(const MatchRunConfig& config);
  ~MatchRun();
  MatchRun(const MatchRun&) = delete;
  MatchRun& operator=(const MatchRun&) = delete;

  const MatchRunConfig& config() const { return config_; }
  engine::app::App& app() { return *app_; }
  engine::ecs::World& world() { return app_->world(); }
  const std::vector<engine::ecs::Entity>& players() const { return players_; }
  std::uint64_t steps() const { return steps_; }
  const MatchTally& tally() const { return tally_; }

  // One fixed step, after the script (when given) wrote the intents.
  void step(const Script& script = {});

 private:
  void count_messages();

  MatchRunConfig config_;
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
