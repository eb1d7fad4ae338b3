// The local bleeding review's four captures: the baseline before the cast, then 0.5, 3.0 and 6.5 s
// of fixed time after the admission, each only in the state its stage names.
#include <spdlog/spdlog.h>

#include "client/base/app_state.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Both fields are required, so a player entity lacking health or status effects counts as absent
// and fails the review as a missing actor.
struct Pictured {
  using Fields = ecs::Fields<const sim::Health&, const sim::StatusEffects&>;
  const sim::Health& health;
  const sim::StatusEffects& effects;
};

}  // namespace

void capture_local_bleeding_review(ecs::World& world) {
  auto& review = world.resource<LocalBleedingReview>();
  // Waits quietly for the driver to mark the scene ready; a failed or finished run, a run without
  // a shot directory, and one with all its stages requested take no more pictures.
  if (review.finished || !review.scene_ready || review.failure || !review.shot_dir ||
      review.captures_requested >= kBleedingStages.size())
    return;
  const std::size_t n = review.captures_requested;
  const std::uint64_t now = world.resource<app::Time<app::Fixed>>().elapsed_ns;
  std::optional<double> elapsed;
  // Compared before subtracting, because the unsigned nanosecond counters would wrap to a huge
  // time if the admission were later than now.
  if (review.admitted_at)
    elapsed = now > *review.admitted_at ? static_cast<double>(now - *review.admitted_at) * 1e-9 : 0.0;
  // The baseline has no time to wait for; the later stages also need an admission, so an empty
  // elapsed holds them back.
  if (n != 0 && !(elapsed && *elapsed >= kBleedingCaptureAfter[n])) return;

  auto player = ecs::query<Pictured, ecs::With<sim::Player>>(world).get(review.player);
  if (!player) return review.fail("missing-capture-actor");
  const bool live = review_bleeding(player->effects.active, review.enemy.to_bits(), review.slot).has_value();
  // The bleeding must be on the player for captures 1 and 2 and gone for 0 and 3. The baseline
  // also needs the cast still unrequested, and the last needs the observer to have recorded the
  // expiry. With n = 2 and the effect gone, live is false against a wanted true, and the review
  // fails without requesting the picture.
  const bool phase_ok =
      live == (n == 1 || n == 2) && (n != 0 || !review.requested) && (n != 3 || review.expired);
  if (!phase_ok) return review.fail("missed-capture-phase");

  const auto path = review::capture_path(*review.shot_dir, static_cast<unsigned>(n), kBleedingStages[n]);
  spdlog::info("spell-lab: local-bleeding screenshot {} at{} actual_live={} hp={:.2f} path={}; visual_approval=false",
               kBleedingStages[n], elapsed ? fmt::format("Some({:.3f})", *elapsed) : "None", live,
               player->health.current, path.string());
  ecs::Commands commands(world, world.commands());
  review::request_capture(commands, path);
  // The count is also the next stage's index, so each stage is requested once and in table order.
  ++review.captures_requested;
  world.flush();
}

}  // namespace brindlemar::client::spell_lab
