/*
 * Turns the two reviews' result records into JSON and into a pass or fail for the timed exit. Each
 * verdict function looks up its record in the world, logs it tagged "timed-exit", then applies the
 * matching passed rule. Nothing here changes a record; the functions only read what the reviews
 * have filled in. Unset optional fields are written as null, so an object has the same keys
 * whatever happened in the run.
 */
#include "client/dev/evidence/review_results.hpp"

#include <spdlog/spdlog.h>

namespace brindlemar::client {

namespace {

core::json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? core::json::Value(*text) : core::json::Value(nullptr);
}

core::json::Value team_or_null(const std::optional<sim::Team>& team) {
  return team ? core::json::Value(sim::name_of(*team)) : core::json::Value(nullptr);
}

}  // namespace

std::string_view PoolReviewResult::status() const {
  // Completion is tested first, so a record with both complete and a failure reads COMPLETE here,
  // although pool_review_passed still refuses it when the full pool is required.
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

namespace {

core::json::Value vec(engine::Vec3 v) { return core::json::Array{v.x, v.y, v.z}; }

// Calls f just when there is a value, so the converters never see an empty optional.
template <typename T, typename F>
core::json::Value or_null(const std::optional<T>& v, F&& f) {
  return v ? core::json::Value(f(*v)) : core::json::Value(nullptr);
}

}  // namespace

core::json::Value GhostReviewResult::record(std::string_view event) const {
  // Failure outranks completion here, the reverse of the pool's status order: a ghost record with
  // both set is FAILED, in line with ghost_review_passed.
  const char* state = failure ? "FAILED" : complete ? "COMPLETE" : "PARTIAL";
  return core::json::Object{
      {"capture_or_visual_acceptance", false},
      {"center", vec(center)},
      {"complete", complete},
      {"contact", or_null(contact, vec)},
      {"event", event},
      {"failure", text_or_null(failure)},
      {"frozen", frozen},
      {"last_frozen_seconds", last_frozen_seconds},
      {"map", or_null(map, [](sim::MapId id) { return core::json::Value(sim::map_id_name(id)); })},
      {"mode", denied ? "denied" : "nexus"},
      {"nexus", or_null(nexus, [](engine::ecs::Entity e) { return core::json::Value(e.to_bits()); })},
      {"player", or_null(player, [](engine::ecs::Entity e) { return core::json::Value(e.to_bits()); })},
      {"released_at", or_null(released_at, [](double t) { return core::json::Value(t); })},
      {"released_wait_observed", released_wait_observed},
      {"review_fixed_budget_seconds", 30.0},
      {"review_real_budget_seconds", 90.0},
      {"roamed", roamed},
      {"seed", vec(seed)},
      {"spawn", vec(spawn)},
      {"started_fixed", or_null(started_fixed, [](double t) { return core::json::Value(t); })},
      {"started_real", or_null(started_real, [](double t) { return core::json::Value(t); })},
      {"startup_budget_seconds", 30.0},
      {"state", state},
      {"team", or_null(team, [](sim::Team t) { return core::json::Value(sim::name_of(t)); })},
      {"yaw", yaw},
  };
}

// With required_full false the result is true whatever the other fields say; with it true, a
// partial capture or one with a failure is refused.
bool pool_review_passed(const PoolReviewResult& pool) { return !pool.required_full || (pool.complete && !pool.failure); }

bool ghost_review_passed(const GhostReviewResult& ghost) { return ghost.complete && !ghost.failure; }

bool pool_review_verdict(const engine::ecs::World& world) {
  const auto* pool = world.resource_ptr<PoolReviewResult>();
  // A world without this record has nothing to judge, and passes.
  if (!pool) return true;
  spdlog::info("pool-review-result: {}", core::json::write(pool->record("timed-exit")));
  return pool_review_passed(*pool);
}

bool ghost_review_verdict(const engine::ecs::World& world) {
  const auto* ghost = world.resource_ptr<GhostReviewResult>();
  // As for the pool, an absent record passes; a present but unfinished one does not.
  if (!ghost) return true;
  spdlog::info("ghost-review-result: {}", core::json::write(ghost->record("timed-exit")));
  return ghost_review_passed(*ghost);
}

}  // namespace brindlemar::client
