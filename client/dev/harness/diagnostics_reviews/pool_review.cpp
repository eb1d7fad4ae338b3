/*
 * Puts the local player at one pool, requests bias there and judges whether that captures it.
 * review_pool places the player, stores its entity and team in PoolReviewResult and then writes
 * the request each fixed tick; observe_review_pool counts the outcomes of that same player and
 * latches completion or failure. With required_full set, a failure ends the process with status 1;
 * otherwise the observer only logs. A pool missing from the map or the live world ends the run in
 * either mode.
 */
#include "client/dev/harness/diagnostics_reviews/pool_review.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>

#include "core/text_fmt.hpp"
#include "engine/base/log.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::client::diagnostics {

using namespace engine;

namespace {

// The pointer refers to the component itself, so use it only within the system call that ran the
// query. Null when no live pool has the id.
const sim::Pool* live_pool(ecs::Query<const sim::Pool&>& pools, std::uint8_t id) {
  for (const sim::Pool& p : pools)
    if (p.id == id) return &p;
  return nullptr;
}

std::string team_debug(const std::optional<sim::Team>& team) {
  return team ? fmt::format("Some({})", *team) : "None";
}

// Stops at UINT32_MAX, since wrapping to 0 would make a busy run look like one without attempts.
std::uint32_t saturating_inc(std::uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

}  // namespace

// Nothing is requested before the lead-in. After it, hold mode requests on each tick, tap mode
// only on the tick that crosses it. If the lead-in were 1.0, a step from 0.9 to 1.1 gives true in
// both modes, and the next from 1.1 to 1.3 gives true only when holding.
bool pool_bias_intent(float before, float after, bool tap) {
  return after >= kPoolLeadIn && (!tap || before < kPoolLeadIn);
}

// The outcome and the live pool must agree on a full bias of 100 for the player's team. The amount
// above 0 rules out an outcome that added nothing, and a pool that was full at the start can't
// complete. A null `live` gives false before it is read.
bool pool_capture_completes(const PoolReviewResult& r, const sim::PoolBiasOutcome& o, const sim::Pool* live) {
  return !r.initial_full && !r.failure && o.success && o.bias == 100 && o.amount > 0 && o.owner == r.team && live &&
         live->id == o.id && live->owner == o.owner && live->bias == 100;
}

// A finished or failed review yields nothing, so the first reason stays. The attempt budget is
// tested before the deadline, so a run that hits both reports the budget.
std::optional<std::string> pool_require_full_failure(const PoolReviewResult& r, double elapsed) {
  if (r.complete || r.failure) return std::nullopt;
  if (r.attempts >= kPoolAttemptBudget) return "attempt-budget-exhausted";
  if (elapsed >= r.deadline_seconds())
    return r.attempts == 0 ? "no-attempts-before-deadline" : "incomplete-or-interrupted-at-deadline";
  return std::nullopt;
}

// A null channel prints as None; a channel without a target still prints, with None in the target
// field.
std::string channel_debug(const sim::BiasChannel* c) {
  if (!c) return "None";
  std::string target = "None";
  if (c->target) {
    if (const auto* n = c->target->get_if<sim::BiasTarget::Nexus>())
      target = fmt::format("Some(Nexus {{ id: {}, team: {} }})", n->id, n->team);
    else if (const auto* p = c->target->get_if<sim::BiasTarget::Earthnode>())
      target = fmt::format("Some(Earthnode {{ id: {} }})", p->id);
  }
  return fmt::format("Some(BiasChannel {{ target: {}, team: {}, anchor: {}, remaining_ns: {} }})", target,
                     team_debug(c->team), core::debug(c->anchor), c->remaining_ns);
}

// The clock moves only while there is exactly one local player, so the lead-in is not used up
// while waiting for a spawn.
void review_pool(ecs::Local<PoolReviewClock> clock, ecs::Res<ReviewPool> review, ecs::Res<app::Time<app::Fixed>> fixed,
                 ecs::Res<sim::MapDef> map, ecs::Query<const sim::Pool&> pools, ecs::ResMut<LookState> look,
                 ecs::Query<PoolPlayer, ecs::With<LocalPlayer>> local, ecs::ResMut<PoolReviewResult> result,
                 ecs::MessageWriter<app::AppExit> exit) {
  if (clock->stopped) return;
  const auto stop = [&](std::string_view message) {
    // A mistyped pool id ends the run like a refused start: the message and status 1, never an abort.
    ENGINE_ERROR("{}", message);
    exit.write(app::AppExit::error(1));
    // Keeps later ticks from repeating the error and the exit message before the app shuts down.
    clock->stopped = true;
  };
  auto player = local.single();
  if (!player) return;
  // Zero marks the first tick with a player; the clock then advances by the fixed step, so
  // placement happens once.
  if (clock->seconds == 0.0f) {
    const sim::PoolSite* site = nullptr;
    for (const sim::PoolSite& s : map->pools)
      if (s.id == review->pool) {
        site = &s;
        break;
      }
    if (!site) return stop("review pool missing");
    player->transform->translation = site->position + Vec3(0.0f, 0.0f, 0.8f);
    // Clears leftover motion that would carry the player away from the spot just set.
    player->velocity->value = Vec3(0.0f);
    result->player = player->entity;
    result->team = player->team;
    const sim::Pool* live = live_pool(pools, review->pool);
    // Must be read before the first request, because a pool that already belongs to the team at
    // 100 would prove nothing about capturing.
    result->initial_full = live && live->owner == player->team && live->bias == 100;
    if (result->initial_full) result->failure = "initially-full-target-is-not-a-review-capture";
    look->yaw = 0.0f;
    look->pitch = kPoolPitch;
    spdlog::info("pool-review: starting pool {} at {}", review->pool, core::debug(player->transform.read().translation));
  }
  const float before = clock->seconds;
  clock->seconds += fixed->delta_secs();
  // Written on each tick, false included, so a tap is released on the following tick.
  player->bias->request = pool_bias_intent(before, clock->seconds, review->tap);
  // True when the step crosses a whole second, such as 0.99 to 1.01, which limits the log to about
  // one line a second. The live pool is looked up again only here, so its loss is noticed at the
  // next crossing.
  if (std::floor(before) != std::floor(clock->seconds)) {
    const sim::Pool* live = live_pool(pools, review->pool);
    if (!live) return stop("live review pool missing");
    spdlog::info("pool-review: t={:.0f}, id={}, team={}, bias={}, position={}, tap={}, channel={}",
                 std::floor(clock->seconds), review->pool, team_debug(live->owner), live->bias,
                 core::debug(player->transform.read().translation), review->tap, channel_debug(player->channel));
  }
}

void observe_review_pool(ecs::Res<app::Time<app::Fixed>> fixed, ecs::Res<sim::MapDef> map,
                         ecs::Query<const sim::Pool&> pools, ecs::Query<PoolWatcher, ecs::With<LocalPlayer>> local,
                         ecs::MessageReader<sim::PoolBiasOutcome> outcomes, ecs::ResMut<PoolReviewResult> result,
                         ecs::MessageWriter<app::AppExit> exit) {
  PoolReviewResult& r = *result;
  const double now = fixed->elapsed_secs_f64();
  // Time counts from the observer's first run, not from placement, so waiting for the player and
  // the lead-in both use up the deadline.
  if (!r.started_at) r.started_at = now;
  const double elapsed = now - *r.started_at;
  r.source_channel = sim::is_channel_map(map->id);
  const sim::Pool* live = live_pool(pools, r.pool);

  bool confirmed = false;
  const sim::BiasChannel* channel = nullptr;
  if (auto player = local.single()) {
    confirmed = r.player == player->entity && r.team == player->team;
    // `team` is empty until placement, so a player seen before that is unconfirmed but not a
    // failure. After completion a change no longer matters.
    if (!confirmed && !r.complete && r.team) r.failure = "local-player-or-team-changed-after-placement";
    channel = player->channel;
  }
  const bool was_complete = r.complete;
  if (confirmed) {
    for (const sim::PoolBiasOutcome& o : outcomes.read()) {
      // `confirmed` implies that `player` holds a value, so the dereference is valid. Outcomes of
      // other actors or pools don't count as attempts.
      if (o.actor != *r.player || o.id != r.pool) continue;
      r.attempts = saturating_inc(r.attempts);
      if (o.success) r.successes = saturating_inc(r.successes);
      r.last_bias = o.bias;
      r.last_team = o.owner;
      if (pool_capture_completes(r, o, live)) r.complete = true;
      // Built after the counters and `complete` are updated, so the nested record already includes
      // this attempt.
      const core::json::Object line{
          {"amount", o.amount},
          {"bias", o.bias},
          {"elapsed_seconds", elapsed},
          {"owner", o.owner ? core::json::Value(sim::name_of(*o.owner)) : core::json::Value(nullptr)},
          {"player", o.actor.to_bits()},
          {"pool", o.id},
          {"review", r.record("attempt")},
          {"success", o.success},
      };
      spdlog::info("pool-review-outcome: {}", core::json::write(line));
    }
  } else {
    // Discards what arrived while the player was unconfirmed, so it can't be counted on a later
    // tick.
    outcomes.clear();
  }
  // Compares with the value from before the loop, so the pass is logged once, on the tick that
  // completes it.
  if (r.complete && !was_complete) {
    spdlog::info("pool-review: PASS captured pool {} through normal bias intent", r.pool);
    spdlog::info("pool-review-result: {}", core::json::write(r.record("completed")));
  }
  if (!r.required_full) return;
  if (auto failure = pool_require_full_failure(r, elapsed)) r.failure = std::move(*failure);
  // `failure` stays set on later ticks; `exit_sent` keeps the report and the exit to one.
  if (r.failure && !r.exit_sent) {
    ENGINE_ERROR("pool-review-result: {}; channel={}", core::json::write(r.record("failed")), channel_debug(channel));
    r.exit_sent = true;
    exit.write(app::AppExit::error(1));
  }
}

}  // namespace brindlemar::client::diagnostics
