/*
 * Supplies the real readers behind `VisualReadout`. Both go to the world on each call and keep
 * nothing between calls. A failed snapshot ends the process, while a missing candidate observation
 * is passed on as an empty optional.
 */
#include "client/dev/effects/spell_motion_review/readout.hpp"

#include "client/dev/spell_lab/stop.hpp"
#include "client/dev/effects/vfx_candidates/candidate_observation.hpp"
#include "client/effects/vfx/observation.hpp"

namespace brindlemar::client::spell_motion_review {

VisualReadout live_readout() {
  return VisualReadout{
      .vfx_snapshot =
          [](engine::ecs::World& w) {
            auto snapshot = vfx::snapshot_vfx(w);
            // The evidence cannot be read without it.
            if (!snapshot) spell_lab::stop(snapshot.error().text);
            return vfx::to_json(*snapshot);
          },
      .candidate =
          [](engine::ecs::World& w, bool firestreak) {
            return firestreak ? vfx::firestreak_candidate_observation(w) : vfx::sunfires_candidate_observation(w);
          },
  };
}

}  // namespace brindlemar::client::spell_motion_review
