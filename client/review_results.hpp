#pragma once
// The results of the two review runs that rely on the timed exit for their verdict: the pool
// capture review and the ghost lifecycle review. Each review fills its own record; the timed exit
// only reads whether it completed and why it failed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "engine/ecs/entity.hpp"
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

struct GhostReviewResult {
  bool complete = false;
  std::optional<std::string> failure;

  core::json::Value record(std::string_view event) const;
};

}  // namespace brindlemar::client
