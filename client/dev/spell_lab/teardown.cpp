/*
 * Clears the lab's match state from the world in one pass. Fixture and review resources are
 * removed, while two bookkeeping resources are replaced by default values and so remain present.
 */
#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "client/dev/spell_lab/translucency/review.hpp"
#include "client/effects/vfx/authored_review.hpp"

namespace brindlemar::client::spell_lab {

// Leaving the match drops the fixture's resources, so the next entry builds a fresh one.
void teardown_lab(engine::ecs::World& world) {
  // setup_lab runs until this resource exists, so its removal is what lets the set-up run again.
  world.remove_resource<DummyPost>();
  world.remove_resource<LabClock>();
  world.remove_resource<ProtectionSequence>();
  world.remove_resource<HealerMatrix>();
  world.remove_resource<LocalBleedingReview>();
  world.remove_resource<NamedSpellCapture>();
  world.remove_resource<named_wall_recast::Sequence>();
  world.remove_resource<translucency::Review>();
  world.remove_resource<vfx::AuthoredScenesReview>();
  world.insert_resource(ProjectileReviewFocus{});
  // Replaced, not removed, because prepare_support_lab reads it without testing for its presence.
  // The new value also forgets the staged selection of the last match.
  world.insert_resource(LabMemory{});
}

}  // namespace brindlemar::client::spell_lab
