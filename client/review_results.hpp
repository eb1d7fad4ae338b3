#pragma once
// The results of the two review runs that rely on the timed exit for their verdict: the pool
// capture review and the ghost lifecycle review. Each review fills its own record; the timed exit
// only reads whether it completed and why it failed.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace brindlemar::client {

struct PoolReviewResult {
  bool required_full = false;  // the run must see the pool captured to full
  bool complete = false;
  std::optional<std::string> failure;

  core::json::Value record(std::string_view phase) const;
};

struct GhostReviewResult {
  bool complete = false;
  std::optional<std::string> failure;

  core::json::Value record(std::string_view event) const;
};

}  // namespace brindlemar::client
