#pragma once
// The results of the two review runs that rely on the timed exit for their verdict: the pool
// capture review and the ghost lifecycle review. Each review fills its own record; the verdict each
// hands the game's timed exit only reads whether it completed and why it failed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

inline constexpr std::uint32_t kPoolAttemptBudget = 20;

struct PoolReviewResult {
  bool required_full = false;  // the run must see the pool captured to full
  bool complete = false;       // the capture to full bias was seen
  std::optional<std::string> failure;
  std::optional<double> started_at;  // fixed-clock seconds at the observer's first run
  std::optional<engine::ecs::Entity> player;
  std::uint32_t attempts = 0;  // saturating
  std::uint32_t successes = 0;
  std::optional<std::uint8_t> last_bias;
  bool source_channel = false;  // a source map: the longer deadline
  bool initial_full = false;
  bool exit_sent = false;
  std::optional<sim::Team> team;
  std::optional<sim::Team> last_team;
  std::uint8_t pool = 0;

  double deadline_seconds() const { return source_channel ? 66.0 : 24.0; }
  // "COMPLETE", else "FAILED" with a failure, else "PARTIAL".
  std::string_view status() const;
  core::json::Value record(std::string_view phase) const;
};

// The ghost lifecycle review's whole state (see ghost_review.hpp); times in review seconds unless
// named real.
struct GhostReviewResult {
  bool denied = false;
  std::optional<sim::MapId> map;
  std::optional<engine::ecs::Entity> player;
  std::optional<sim::Team> team;
  std::optional<engine::ecs::Entity> nexus;
  engine::Vec3 center{0.0f};
  engine::Vec3 seed{0.0f};
  float yaw = 0.0f;
  engine::Vec3 spawn{0.0f};
  std::vector<engine::Vec3> spawn_sites;
  float health_max = 0.0f;
  float power_max = 0.0f;
  std::uint32_t deaths_at_seed = 0;
  std::optional<double> started_real;
  std::optional<double> started_fixed;
  bool frozen = false;
  double last_frozen_seconds = 0.0;
  std::optional<double> released_at;
  bool released_wait_observed = false;
  bool roamed = false;
  std::optional<double> contact_since;
  std::optional<engine::Vec3> contact;
  bool complete = false;
  std::optional<std::string> failure;
  engine::Vec3 last_position{0.0f};
  std::optional<std::uint64_t> last_sample_second;
  std::uint8_t ready_ticks = 0;

  // The result as one JSON object tagged with `event`.
  core::json::Value record(std::string_view event) const;
};

// A pool review that needs a full pool must have seen it captured cleanly; a ghost review must have
// completed without failure.
bool pool_review_passed(const PoolReviewResult& pool);
bool ghost_review_passed(const GhostReviewResult& ghost);

// The verdicts the two reviews hand the timed exit: each logs its "timed-exit" record
// ("pool-review-result: ", "ghost-review-result: ") and says whether the run passed.
bool pool_review_verdict(const engine::ecs::World& world);
bool ghost_review_verdict(const engine::ecs::World& world);

}  // namespace brindlemar::client
