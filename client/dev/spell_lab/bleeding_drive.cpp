// The local bleeding review's driver: scene readiness on two consecutive frames, the lab clock, the
// enemy's one real cast at 2.3 s, and the verdict with the result file and the exit.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/hold.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/scene_readiness.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// The cast intent is optional here, so an actor without one is still found and request_cast
// reports an invalid context, not a missing actor.
struct Duelist {
  using Fields = ecs::Fields<const scene::Transform&, const sim::Health&, const sim::Team&, const sim::ClassKind&,
                             sim::CastIntent*, ecs::Has<LocalPlayer>, ecs::Has<sim::Respawning>>;
  const scene::Transform& transform;
  const sim::Health& health;
  const sim::Team& team;
  const sim::ClassKind& class_kind;
  ecs::Mut<sim::CastIntent> intent;
  bool local;
  bool respawning;
};

// A single NaN or infinite component is enough to refuse the vector.
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The unit direction from the enemy to the player, zero when it has no length.
Vec3 aim_between(Vec3 from, Vec3 to) {
  const Vec3 d = to - from;
  // Equal points divide by zero and give infinity, and a squared length that overflows gives zero;
  // both end in the zero vector, which request_cast refuses. For d = (3, 0, 4) the length is 5,
  // the inverse 0.2 and the result (0.6, 0, 0.8).
  const float inverse = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return std::isfinite(inverse) && inverse > 0.0f ? d * inverse : Vec3(0.0f);
}

// Fires the enemy's spell by filling in its CastIntent, the component the log line names as the
// regular route. Nothing is written until both actors pass the checks, so a refused request leaves
// the intent as it was and requested false.
void request_cast(ecs::World& world, LocalBleedingReview& review, float t) {
  auto duelists = ecs::query<Duelist, ecs::With<sim::Player>>(world);
  auto player = duelists.get(review.player);
  auto enemy = duelists.get(review.enemy);
  if (!player || !enemy) return review.fail("missing-review-actor");
  const Vec3 aim = aim_between(enemy->transform.translation, player->transform.translation);
  // The roles and teams must still match what the review recorded, and both fighters must be
  // alive. The two positions must differ too, since the aim would otherwise be zero.
  const bool valid = player->local && !player->respawning && !enemy->local && !enemy->respawning &&
                     finite(player->transform.translation) && finite(enemy->transform.translation) &&
                     std::isfinite(player->health.current) && player->health.current > 0.0f &&
                     std::isfinite(enemy->health.current) && enemy->health.current > 0.0f &&
                     player->team == review.player_team && enemy->team == review.enemy_team &&
                     enemy->class_kind == sim::ClassKind::Healer && finite(aim) && aim != Vec3(0.0f) &&
                     static_cast<bool>(enemy->intent);
  if (!valid) return review.fail("invalid-live-cast-context");
  enemy->intent->aim = aim;
  enemy->intent->slot = review.slot;
  enemy->intent->fire = true;
  // The observer accepts the enemy's cast only once this is set, and the driver uses it to ask no
  // second time.
  review.requested = true;
  spdlog::info("spell-lab: local-bleeding request spell186 slot{} enemy={} target={} at{:.3f}s via regular CastIntent",
               review.slot + 1, review.enemy, review.player, t);
}

// Closes the run: marks it finished, logs the outcome, writes the result file and sends the exit
// message. A timeout rules out success even when every stage is complete.
void finish(ecs::World& world, LocalBleedingReview& review, bool timed_out) {
  const bool saved = review.saved();
  const bool success = !review.failure && review.complete() && !timed_out;
  // Set before the reporting; from here on the driver, the captures and the observer all return
  // early, so the verdict is given once.
  review.finished = true;
  spdlog::info(
      "spell-lab: local-bleeding result success={} requested={} actual_casts={} admitted={} persisted={} expired={} "
      "shots_requested={} shots_saved={} reason={}; visual_approval=false",
      success, review.requested, review.casts, review.admitted_at.has_value(), review.persisted, review.expired,
      review.captures_requested, saved, review.failure ? fmt::format("Some(\"{}\")", *review.failure) : "None");
  // Without a shot directory there is no file to write and the exit follows success alone. With
  // one, a failed write turns a successful review into a failing exit.
  bool written = true;
  if (review.shot_dir) {
    if (const auto error = review::write_result(*review.shot_dir, kBleedingResult, review.result_text(success))) {
      ENGINE_ERROR("spell-lab: local-bleeding cannot write {}: {}", kBleedingResult, *error);
      written = false;
    }
  }
  world.write_message(review::exit_for(success && written));
}

}  // namespace

// Runs the review from readiness to verdict, and does nothing when the resource is absent. The
// cast request comes before the deadline checks, so a failure it records ends the run in the same
// call.
void drive_local_bleeding_review(ecs::World& world) {
  auto* review = world.resource_ptr<LocalBleedingReview>();
  if (!review || review->finished) return;
  auto& clock = world.resource<LabClock>();
  // A held match breaks the streak of ready frames and stops the lab clock, but a scene already
  // declared ready stays so.
  if (match_held(world)) {
    review->ready_frames = 0;
  } else if (!review->scene_ready) {
    // One unready frame starts the streak again: ready, unready, ready, ready passes on the
    // fourth. The sum is an int, capped at 255 so that it fits the byte.
    review->ready_frames = scenes_ready(world) ? static_cast<std::uint8_t>(std::min(review->ready_frames + 1, 255)) : 0;
    if (review->ready_frames >= 2) {
      review->scene_ready = true;
      // The marks at 2.3, 12 and 13 s therefore count from readiness, not from the start of
      // loading.
      clock.elapsed = 0.0f;
      spdlog::info("spell-lab: local-bleeding scene-ready; initial health/status unchanged");
    }
  } else {
    clock.elapsed += world.resource<app::Time<>>().delta_secs();
    // Written again on each frame the clock runs, so a selection made elsewhere does not last.
    world.resource<SelectedSpell>().value = review->slot;
  }
  if (review->scene_ready && clock.elapsed >= 2.3f && !review->requested && !review->failure)
    request_cast(world, *review, clock.elapsed);

  const double real = world.resource<app::Time<app::Real>>().elapsed_secs_f64() - review->started_real;
  // The timeout is tested first, so a complete review must be picked up from 12 s and before 13 s
  // on the lab clock. The 90 s limit is real time and goes on counting through loading and holds,
  // when the lab clock stands still.
  if (real >= 90.0 || clock.elapsed >= 13.0f) finish(world, *review, true);
  else if (review->failure) finish(world, *review, false);
  else if (clock.elapsed >= 12.0f && review->complete()) finish(world, *review, false);
}

}  // namespace brindlemar::client::spell_lab
