/*
 * Plays the two actors of the rune motion review and records what the rules make of it. Before the
 * rules run, intents lets the player cast the rune and the target walk towards it; afterwards
 * observe turns the cast, trigger and hit messages into JSON records and follows the target's
 * health. The two depend on each other through Review: intents fires again only when observe has
 * recorded the previous cast. Times are taken from the real clock, and a mismatch sets the failure
 * that ends the run.
 */
#include "client/dev/runes/rune_motion_review/contact.hpp"

#include <cmath>

#include "client/dev/runes/rune_review/fixture.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"

namespace brindlemar::client::rune_motion_review {

using namespace engine;
using ecs::Entity;
namespace json = core::json;
using rune_review::entity_json;

namespace {

constexpr float kYawPi = 3.14159274f;
constexpr double kWarmup = 2.5;
constexpr double kCastSpacing = 0.65;
constexpr const char* kHpObservation = "post-fixed-step; simultaneous events share the final health observation";

// An actor not yet known matches nobody, so before the fixture is set no row is steered.
bool is(const std::optional<Entity>& who, Entity e) { return who && *who == e; }

}  // namespace

void intents(ecs::Res<app::Time<app::Real>> real, std::optional<ecs::Res<rune_trigger_visuals::RuneTriggerVisualReview>> visuals,
             std::optional<ecs::ResMut<Review>> review_res, ecs::Query<IntentRow> actors) {
  if (!review_res) return;
  Review& review = **review_res;
  const double now = real->elapsed_secs_f64();
  // Casting waits until the visuals are ready and the fixture has stood for 2.5 s.
  const bool window = visuals && (*visuals)->ready && review.fixture_started_at && now - *review.fixture_started_at >= kWarmup;
  for (auto row : actors) {
    if (is(review.player, row.entity)) {
      // Clears whatever movement was set before, so the caster stays in place.
      row.move = sim::MoveIntent{};
      if (!row.cast) continue;
      row.cast->aim = Vec3(0.0f, 0.0f, -1.0f);
      row.cast->slot = kSlot;
      // The counts let one cast be open at a time. With two runes, after the first shot
      // casts_fired is 1 and casts is empty, so nothing fires; once observe records it, the second
      // may follow, at least 0.65 s after the first and with enough fatigue and power. A shot the
      // rules never confirm therefore blocks the next.
      const bool fire = window && !review.finished && review.casts_fired < review.rune_count &&
                        review.casts_fired == review.casts.size() && row.fatigue &&
                        now - review.last_cast_at >= kCastSpacing && row.power && row.fatigue->value >= 50.0f &&
                        row.power->current >= 24.0f && rune_review::can_take_cast(row.readied, row.cooldown, kSlot);
      // Written on each step, so fire is true for a single step and then drops back to false.
      row.cast->fire = fire;
      if (fire) {
        ++review.casts_fired;
        review.last_cast_at = now;
      }
    } else if (is(review.target, row.entity)) {
      row.move = sim::MoveIntent{};
      // The target stands still until the glyphs are verified, then walks along positive z until
      // it is marked as clear of the contact.
      const bool walk = review.glyphs_verified && !review.actor_cleared_after_contact;
      row.move->wish_dir = Vec3(0.0f, 0.0f, walk ? 1.0f : 0.0f);
      row.move->yaw = kYawPi;
    }
  }
}

void observe(ecs::Res<app::Time<app::Real>> real, std::optional<ecs::ResMut<Review>> review_res,
             ecs::MessageReader<sim::SpellCast> casts, ecs::MessageReader<sim::RuneTriggered> triggers,
             ecs::MessageReader<sim::SpellHit> hits, ecs::Query<PoolsRow> pools) {
  if (!review_res) return;
  Review& review = **review_res;
  const double now = real->elapsed_secs_f64();
  for (const auto& cast : casts.read()) {
    if (!is(review.player, cast.caster) || cast.spell != kSlot) continue;
    // Read after the step, so fatigue and power are the values left once the rules had dealt with
    // the cast.
    const auto caster = pools.get(cast.caster);
    review.casts.push_back(json::Object{{"caster", entity_json(cast.caster)},
                                        {"fatigue", caster ? json::Value(caster->fatigue.value) : json::Value()},
                                        {"power", caster ? json::Value(caster->power.current) : json::Value()},
                                        {"real_seconds", now},
                                        {"reference_spell", kReferenceSpell},
                                        {"spell_slot", kSlot}});
  }
  for (const auto& t : triggers.read()) {
    if (t.reference_spell != kReferenceSpell) continue;
    // Offline runes carry no snapshot flag; it reads as false.
    const bool genuine = is(review.target, t.target) && is(review.player, t.owner) && t.spell == kSlot && !t.effect &&
                         t.dice == sim::DamageDice{9, 4, 5};
    // The record is still added, so the evidence shows the odd trigger. This test is what ties the
    // dice written below, four of nine sides plus 5, to the message.
    if (!genuine) review.failure = "Real contact identity or snapshotted payload differs";
    const auto victim = pools.get(t.target);
    review.triggers.push_back(json::Object{
        {"damage_dice", json::Object{{"base", 5}, {"count", 4}, {"sides", 9}}},
        {"hp_after", victim ? json::Value(victim->health.current) : json::Value()},
        {"hp_observation", kHpObservation},
        {"owner", entity_json(t.owner)},
        {"position", rune_review::vec_json(t.position)},
        {"real_seconds", now},
        {"reference_spell", kReferenceSpell},
        {"rune", entity_json(t.rune)},
        {"victim", entity_json(t.target)}});
  }
  // A rune hit must go from the player to the target; hits from other sources are ignored.
  for (const auto& hit : hits.read()) {
    if (hit.rune_reference != kReferenceSpell) continue;
    if (!is(review.target, hit.target) || !is(review.player, hit.attacker))
      review.failure = "Unexpected Rune damage recipient";
    review.hits.push_back(json::Object{
        {"real_seconds", now}, {"reference_spell", kReferenceSpell}, {"target", entity_json(hit.target)}});
  }
  if (!review.target) return;
  const auto actor = pools.get(*review.target);
  if (!actor) return;
  const float health = actor->health.current;
  // The first value seen is the starting point for the damage total; the last one seen, kept
  // below, is its end.
  if (!review.health_seen) {
    review.health_seen = true;
    review.initial_health = health;
  }
  review.final_health = health;
  // Until the last expected trigger is in, health may still drop. With two runes, the step that
  // records the second sets the reference value, and from then on a change of more than 0.0001 in
  // either direction fails the run.
  if (review.triggers.size() != review.rune_count) return;
  if (!review.health_after_contacts) review.health_after_contacts = health;
  else if (std::fabs(health - *review.health_after_contacts) > 0.0001f)
    review.failure = "Health changed after completed Rune contact payloads";
}

}  // namespace brindlemar::client::rune_motion_review
