// The damage flash review's fixed-step observation: who the actor is, the real hits on it and, in
// the transfer mode, the health it pays for each transfer it casts.
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>

#include "client/dev/harness/damage_flash_review/review.hpp"
#include "client/effects/damage_feedback/strength.hpp"

namespace brindlemar::client::damage_feedback {

using namespace engine;

namespace {

// Turns the local player's live data into review state, one fixed step at a time. A snapshot of
// the player and copies of the pending messages go to a step function that works on plain values,
// so it can be driven without an ECS world. It pins the actor on first sight, counts hits and
// transfers up to the counter's maximum without wrapping, and stamps the event time. Failures are
// only recorded here. Health is stored last in a step because a transfer's cost is the previous
// step's health minus the current one.
void saturating_add(std::uint32_t& n) {
  if (n != std::numeric_limits<std::uint32_t>::max()) ++n;
}

// The bounds check comes before the lookup, so a missing book or a slot past its end counts as no
// transfer.
bool is_transfer_slot(const sim::SpellBook* book, std::uint8_t slot) {
  return book && slot < book->spells.size() && book->spells[slot].delivery.is<sim::SpellDelivery::Transfer>();
}

}  // namespace

// Gives nothing unless exactly one local player matches; health counts as valid when a flash
// strength can be computed from it.
std::optional<ReviewActor> review_actor(ecs::Query<ReviewLocal, ecs::With<LocalPlayer>>& local) {
  const auto player = local.single();
  if (!player) return std::nullopt;
  return ReviewActor{player->entity,
                     player->team,
                     player->health.current,
                     player->health.maximum(player->effects),
                     raw_strength(player->effects, player->health.current, player->health.max).has_value(),
                     player->respawning,
                     player->book};
}

void observe_step(DamageReview& review, double now, const std::optional<ReviewActor>& actor,
                  std::span<const sim::SpellHit> hits, std::span<const sim::HealingApplied> healings) {
  if (review.finished) return;
  // Set before the actor check, so the deadline also runs while no player exists.
  if (!review.started_at) review.started_at = now;
  if (!actor) return;
  // Returns before the messages are looked at, so a hit arriving in the same step is not counted.
  if (!actor->health_valid || actor->respawning) {
    review.failure = "invalid/ghost review actor";
    return;
  }
  if (!review.actor) {
    review.actor = actor->entity;
    review.actor_team = actor->team;
  }
  if (review.actor != actor->entity || review.actor_team != actor->team) {
    review.failure = "review identity/team changed";
    return;
  }

  for (const sim::SpellHit& hit : hits) {
    if (hit.target != actor->entity) continue;
    saturating_add(review.actual_hits);
    if (review.mode == ReviewMode::Transfer) review.failure = "negative Transfer review received real damage";
    // The first hit fixes the event time: with hits at 1.5 and 2.0 it stays 1.5. A transfer below
    // moves it instead.
    if (!review.event_at) {
      review.event_at = now;
      spdlog::info("damage-flash-review: actual local SpellHit at{:.6f} caster={} HP={:.3f}", now, hit.attacker,
                   actor->health);
    }
  }

  if (review.mode == ReviewMode::Transfer) {
    for (const sim::HealingApplied& heal : healings) {
      if (heal.caster != actor->entity || heal.target == actor->entity) continue;
      if (!is_transfer_slot(actor->book, heal.spell) || !std::isfinite(heal.amount) || !(heal.amount > 0.0f)) continue;
      // The health drop of the actor within the fixed step in which the transfer was resolved.
      const float cost = review.last_caster_health ? *review.last_caster_health - actor->health : 0.0f;
      // In the first observed step no earlier health is stored, so the cost is 0 and the transfer
      // is a failure.
      if (!(cost > 0.0f)) {
        review.failure = "Transfer did not lower caster health";
        continue;
      }
      saturating_add(review.actual_transfers);
      review.actual_transfer_cost = cost;
      review.event_at = now;
      spdlog::info("damage-flash-review: actual Transfer cost{:.3f}, target healed{:.3f}, at{:.6f}; no SpellHit", cost,
                   heal.amount, now);
    }
  }
  // Must follow the loop above, which still needs the previous step's value.
  review.last_caster_health = actor->health;
}

void observe_damage_review(ecs::Res<app::Time<app::Real>> time, ecs::Query<ReviewLocal, ecs::With<LocalPlayer>> local,
                           ecs::MessageReader<sim::SpellHit> hits, ecs::MessageReader<sim::HealingApplied> healings,
                           ecs::ResMut<DamageReview> review) {
  if (review.read().finished) return;
  const auto actor = review_actor(local);
  std::vector<sim::SpellHit> hit_list;
  std::vector<sim::HealingApplied> heal_list;
  // Without a single local player the pending messages are dropped, not kept for a later step.
  if (actor) {
    for (const sim::SpellHit& h : hits.read()) hit_list.push_back(h);
    for (const sim::HealingApplied& h : healings.read()) heal_list.push_back(h);
  } else {
    hits.clear();
    healings.clear();
  }
  observe_step(*review, time->elapsed_secs_f64(), actor, hit_list, heal_list);
}

}  // namespace brindlemar::client::damage_feedback
