/*
 * Turns the state of the two review runs into JSON objects for their records. The status is
 * derived from the stored flags on each call, so it can't drift from them. Building a record
 * changes nothing in the result.
 */
#include "client/review_results.hpp"

namespace brindlemar::client {

namespace {

// An unset value becomes JSON null instead of dropping its key, so the records keep the same keys
// throughout a run.
core::json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? core::json::Value(*text) : core::json::Value(nullptr);
}

core::json::Value team_or_null(const std::optional<sim::Team>& team) {
  return team ? core::json::Value(sim::name_of(*team)) : core::json::Value(nullptr);
}

}  // namespace

std::string_view PoolReviewResult::status() const {
  // Completion is tested first: a completed run with a failure text still reads COMPLETE, and the
  // text stays in the record.
  if (complete) return "COMPLETE";
  return failure ? "FAILED" : "PARTIAL";
}

core::json::Value PoolReviewResult::record(std::string_view phase) const {
  return core::json::Object{
      {"attempt_budget", kPoolAttemptBudget},
      {"attempts", attempts},
      {"capture_or_visual_acceptance", false},
      {"complete", complete},
      {"deadline_seconds", deadline_seconds()},
      {"failure", text_or_null(failure)},
      {"initial_full", initial_full},
      {"last_bias", last_bias ? core::json::Value(*last_bias) : core::json::Value(nullptr)},
      {"last_team", team_or_null(last_team)},
      {"phase", phase},
      {"player", player ? core::json::Value(player->to_bits()) : core::json::Value(nullptr)},
      {"pool", pool},
      {"required_full", required_full},
      {"source_channel", source_channel},
      {"status", status()},
      {"successes", successes},
      {"team", team_or_null(team)},
  };
}

core::json::Value GhostReviewResult::record(std::string_view event) const {
  return core::json::Object{{"complete", complete}, {"event", event}, {"failure", text_or_null(failure)}};
}

}  // namespace brindlemar::client
