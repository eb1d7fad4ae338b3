// Once a rendered frame, after the normal tick and after transforms and visibility: the cast's
// messages, the link to its effect, one history row, the screenshots, the clean-up and the verdict.
#include "client/dev/effects/nif_particle_review/observe.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/pool.hpp"
#include "client/effects/nif_morph/diagnostics.hpp"
#include "client/dev/effects/nif_particle_diagnostics.hpp"
#include "client/dev/effects/nif_particle_review/capture.hpp"
#include "client/dev/effects/nif_particle_review/track.hpp"
#include "client/flow/pause.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::nif_particle_review {

using namespace engine;
namespace json = core::json;

namespace {

// Stored in each history row, so a reader of the evidence knows at which point of the frame the
// values were sampled.
constexpr const char* kPhase = "after normal tick and Transform propagation; one row per render update";

// JSON has no NaN or infinity, so a non-finite number is recorded as null and the line stays
// readable.
json::Value finite(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }
json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

// For a broken assumption about the program itself, such as a missing resource or a malformed
// snapshot. It stops the process at once, whereas `r.failure` lets the frame go on to `finish` and
// leave a summary. Because it does not return, callers may dereference straight after their check.
[[noreturn]] void broken(std::string_view what) { spell_lab::stop(fmt::format("nif particle review: {}", what)); }

template <typename R>
const R& required(ecs::World& w, std::string_view what) {
  const auto* r = w.resource_ptr<R>();
  if (!r) broken(fmt::format("{} is missing", what));
  return *r;
}

template <typename M>
const ecs::Messages<M>& messages(ecs::World& w) {
  return required<ecs::Messages<M>>(w, "a combat message buffer");
}

// One frame's time stamp, taken once in `step` so that the records of a frame agree. `real` counts
// seconds from the start of the review and is null when the clock value is not finite.
struct Clock {
  std::uint32_t frame = 0;
  json::Value real;
};

// Reads the new cast, bounce and end messages in that order. The order matters: the cast loop sets
// `cast_slot`, and the two later loops use it to pick out this spell's messages, so a cast and its
// end arriving in the same frame are still matched.
void read_messages(ecs::World& w, Review& r, const Clock& clock) {
  const auto local = r.local_player;
  const auto& casts = messages<sim::SpellCast>(w);
  for (const auto& c : casts.since(r.cast_read)) {
    const auto* it = &c;
    if (!local || it->caster != *local) continue;
    const auto* content = w.resource_ptr<LoadedContent>();
    // The dereference relies on `refusal`, which lets the review start only for a spell that
    // `spec` knows.
    const auto kind = spec(r.spell)->class_kind;
    // Missing content counts as a mismatch. A mismatched cast sets the failure but is neither
    // counted nor allowed to change `cast_slot`.
    if (!content || !cast_matches(content->content, kind, it->spell, r.spell)) {
      r.failure = "unexpected local cast";
      continue;
    }
    ++r.actual_casts;
    r.cast_slot = it->spell;
    r.record(json::Object{{"caster", it->caster.to_bits()}, {"direction", vec(it->direction)},
                          {"event", "actual-cast"}, {"frame", clock.frame}, {"origin", vec(it->origin)},
                          {"real_seconds", clock.real}, {"slot", it->spell}});
  }
  // Moving the cursor past the whole buffer, including skipped messages, means each message is
  // handled once.
  r.cast_read = casts.next_seq();
  const auto& bounces = messages<sim::SpellBounce>(w);
  // `cast_slot` is empty until a cast has been accepted, and an empty optional equals no slot, so
  // earlier bounces are passed over.
  for (const auto& b : bounces.since(r.bounce_read))
    if (local && b.owner == *local && r.cast_slot == b.spell)
      r.record(json::Object{{"caster", b.owner.to_bits()}, {"direction", vec(b.direction)},
                            {"event", "actual-bounce"}, {"frame", clock.frame}, {"position", vec(b.point)},
                            {"real_seconds", clock.real}, {"slot", b.spell}});
  r.bounce_read = bounces.next_seq();
  const auto& ends = messages<sim::SpellEnded>(w);
  // The owner may be empty. The comparison with the local player holds only when it has a value,
  // which makes the `e.owner->to_bits()` below valid.
  for (const auto& e : ends.since(r.ended_read))
    if (local && e.owner == *local && r.cast_slot == e.spell) {
      ++r.actual_ends;
      r.record(json::Object{{"event", "actual-end"}, {"frame", clock.frame}, {"owner", e.owner->to_bits()},
                            {"position", vec(e.position)}, {"real_seconds", clock.real}, {"slot", e.spell},
                            {"velocity", vec(e.velocity)}});
    }
  r.ended_read = ends.next_seq();
}

// Checks the nesting that `row` walks: systems, their draws, and an unsigned entity in each draw.
// It must run before that walk, which dereferences every lookup without testing it.
void check_draw_shape(const json::Value& instance) {
  const auto* systems = instance.find("systems");
  if (!systems || !systems->as_array()) broken("snapshot instance without a \"systems\" array");
  for (const auto& system : *systems->as_array()) {
    const auto* draws = system.find("draws");
    if (!draws || !draws->as_array()) broken("snapshot system without a \"draws\" array");
    for (const auto& draw : *draws->as_array()) {
      const auto* e = draw.find("entity");
      if (!e || e->kind() != json::Value::Kind::Unsigned) broken("snapshot draw without an unsigned \"entity\"");
    }
  }
}

// Handles one frame in which the followed effect is present: it notes the age, collects draw
// entities, writes the history line and then lets `flight_step` decide about a screenshot.
void row(ecs::World& w, Review& r, const Clock& clock, const json::Value& instance) {
  const auto* elapsed = instance.find("elapsed_seconds");
  if (!elapsed || !elapsed->is_number()) broken("snapshot instance without numeric \"elapsed_seconds\"");
  const double age = *elapsed->as_f64();
  note_row(r, clock.frame, age);
  check_draw_shape(instance);
  // The set grows over the whole flight, so an entity drawn in only one frame is still checked at
  // clean-up.
  for (const auto& system : *instance.find("systems")->as_array())
    for (const auto& draw : *system.find("draws")->as_array()) r.owned_draw_entities.insert(*draw.find("entity")->as_u64());
  const MorphUnder morph = morph_under(nif_morph::diagnostics(w), *r.root);
  r.owned_draw_entities.insert(morph.entities.begin(), morph.entities.end());
  // Works on a copy, since the morph cues are added to this record and the instance itself is
  // read-only here.
  json::Value snapshot = instance;
  snapshot["morph"] = morph.cues;
  const auto& game = required<app::Time<>>(w, "the game clock");
  r.record(json::Object{{"event", "particle-update"},
                        {"first_reset", r.history_rows == 1},
                        {"frame", clock.frame},
                        {"game_delta", finite(game.delta_secs())},
                        {"game_elapsed", finite(game.elapsed_secs_f64())},
                        {"paused", required<Paused>(w, "Paused").value},
                        {"phase", kPhase},
                        {"real_seconds", clock.real},
                        {"snapshot", snapshot}});
  const FlightStep step = flight_step(r, age, draws_ready(instance) && morph_ready(morph, r.provenance));
  if (step.failure) r.failure = *step.failure;
  // The number of captures held is also the index of the next one: with one held, a firebolt
  // review passes target 1, which is 0.15 seconds. The request comes last because it moves the
  // snapshot away, after the history line has used it.
  if (step.request) request(w, r, "flight", r.target(r.captures.size()), std::move(snapshot));
}

// Runs when the linked effect is no longer in the snapshot. That is accepted only with exactly one
// recorded end; with none, the effect vanished without its projectile ending. Clean-up is judged
// in this same frame, because an incomplete result sets the failure and `step` then finishes the
// review.
void left_snapshot(ecs::World& w, Review& r, const Clock& clock) {
  if (r.actual_ends != 1) {
    r.failure = "followed NIF disappeared without real end";
    return;
  }
  // A draw entity parked in the effect pool was released: it waits hidden for the next instance.
  const auto* pool = w.resource_ptr<nif_effect::NifPool>();
  const Cleanup c = cleanup(r, [&](std::uint64_t bits) {
    const auto e = ecs::Entity::from_bits(bits);
    return w.exists(e) && !(pool && pool->parks(e));
  });
  // Once true, `step` stops calling `follow`, so the clean-up record is written once and the last
  // screenshot is requested once.
  r.cleanup_complete = c.complete;
  json::Array owned, remaining;
  for (auto id : r.owned_draw_entities) owned.push_back(id);
  for (auto id : c.remaining) remaining.push_back(id);
  r.record(json::Object{{"complete", c.complete},
                        {"event", "projectile-cleanup"},
                        {"frame", clock.frame},
                        {"impact_child_cleanup_in_scope", false},
                        {"owned_draw_entities", std::move(owned)},
                        {"projectile_gone", c.projectile_gone},
                        {"remaining_draw_entities", std::move(remaining)},
                        {"root_gone", c.root_gone},
                        {"shared_assets_expected_to_persist", true}});
  // The last screenshot is taken only when clean-up is complete and all three flight captures are
  // listed. It has no target age and a null row, as there is no effect left to describe.
  if (!c.complete)
    r.failure = "projectile cleanup left root/draw entities";
  else if (r.captures.size() == kFlightCaptures)
    request(w, r, "after-projectile-cleanup", std::nullopt, nullptr);
  else
    r.failure = "projectile ended before three flight captures";
}

// Links the cast to an effect instance, then sends each frame to `row` while that instance is
// listed and to `left_snapshot` once it is not. `step` calls it only with a known local player,
// which the dereference below needs.
void follow(ecs::World& w, Review& r, const Clock& clock) {
  const json::Value snapshot = nif_effect::particle_review_snapshots(w);
  const auto* instances_value = snapshot.find("instances");
  const auto* instances = instances_value ? instances_value->as_array() : nullptr;
  if (!instances) broken("snapshot without an \"instances\" array");
  if (!r.root) {
    if (auto linked = link(r, *instances, r.local_player->to_bits(), clock.frame)) r.record(*linked);
  }
  // With no effect linked yet there is nothing to record, and linking is tried again next frame
  // until the deadline in `step`.
  if (!r.root) return;
  for (const auto& instance : *instances) {
    const auto* e = instance.find("entity");
    if (e && e->kind() == json::Value::Kind::Unsigned && e->as_u64() == r.root) return row(w, r, clock, instance);
  }
  left_snapshot(w, r, clock);
}

// Capture `i` is expected in the file numbered `i`. An empty list gives true, so this says nothing
// about how many screenshots there are.
bool pngs_complete(const Review& r) {
  for (std::size_t i = 0; i < r.captures.size(); ++i)
    if (!review::complete_png_loose(shot_path(r.directory, i))) return false;
  return true;
}

// `write_result` yields a true value on an error, hence the negation. A review that passed but
// could not write its summary still exits as not passed. Setting `finished` makes later frames
// return at once, so one verdict is sent.
void finish(ecs::World& w, Review& r, bool passed) {
  const bool written = !review::write_result(r.directory, "summary.json", review::json_line(summary(r, passed)) + "\n");
  w.write_message(review::exit_for(passed && written));
  r.finished = true;
}

// One frame of the review: find the player, read messages, follow the effect, then judge. Messages
// come before `follow` because it needs this frame's cast and end counts. A failure set anywhere
// along the way ends the review in the same frame.
void step(ecs::World& w, Review& r) {
  if (r.finished) return;
  const double real = required<app::Time<app::Real>>(w, "the real-time clock").elapsed_secs_f64() - r.started_at;
  const Clock clock{.frame = required<app::FrameCount>(w, "the frame counter").value, .real = finite(real)};
  if (!r.local_player) {
    std::size_t n = 0;
    std::optional<ecs::Entity> found;
    for (auto e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(w)) {
      found = e;
      ++n;
    }
    // The player is accepted only when exactly one entity qualifies. With zero or two it stays
    // unset and the search repeats next frame.
    if (n == 1) r.local_player = found;
  }
  read_messages(w, r, clock);
  if (r.actual_casts > 1 || r.actual_ends > 1) r.failure = "ambiguous repeated cast/end";
  if (r.actual_casts == 1 && !r.cleanup_complete && r.local_player) follow(w, r, clock);
  if (r.history_rows > kRowBound) r.failure = "particle history bound exceeded";
  const bool passed = success(r, pngs_complete(r));
  if (!r.failure && !passed) {
    // A pass is tested first, so a review that succeeds at 20 seconds or later is not failed for
    // time. The negated comparison treats a NaN clock as not yet due.
    if (!(real >= kDeadlineSeconds)) return;
    r.failure = "particle observer deadline exceeded";
  }
  finish(w, r, passed);
}

}  // namespace

void observe(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) { step(w, review.get_mut()); });
}

}  // namespace brindlemar::client::nif_particle_review
