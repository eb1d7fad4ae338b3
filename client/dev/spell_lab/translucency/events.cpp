// The real combat messages of the current step, counted only once its cast was requested: casts
// per step, the buffs on the step's body, and the bounce and end of each Children projectile.
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/spell_lab/translucency/review.hpp"
#include "client/dev/spell_lab/translucency/systems.hpp"
#include "engine/app/time.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_lab::translucency {

using namespace engine;
namespace json = core::json;

// All four message streams are read before any early return, so messages that arrive while no cast
// is outstanding are passed over and not credited to a later step. Whatever remains is filtered by
// caster and slot, then stored in the review, where observe() uses it to decide when the step is
// complete.
void events(ecs::World& world) {
  auto& review = world.resource<Review>();
  const auto casts = world.read_messages<sim::SpellCast>(review.cursors.cast);
  const auto buffs = world.read_messages<sim::BuffApplied>(review.cursors.buff);
  const auto bounces = world.read_messages<sim::SpellBounce>(review.cursors.bounce);
  const auto ends = world.read_messages<sim::SpellEnded>(review.cursors.ended);
  // Step 6 marks the end of a Crowd pass, so messages seen then belong to no step.
  if (review.finished || review.step >= review.casts.size() || (review.mode == Mode::Crowd && review.step > 5) ||
      !review.requested)
    return;
  const double now = world.resource<app::Time<app::Real>>().elapsed_secs_f64();
  const std::uint64_t step = review.reported_step();
  const std::uint8_t slot = review.step_slot();
  for (const auto& c : casts) {
    if (c.caster != review.caster || c.spell != slot) continue;
    // This is a count and not a flag because observe() wants exactly one cast. A step that has
    // counted two before it advances can no longer complete.
    ++review.casts.at(step);
    review.events.push_back(json::Object{{"kind", "actual-cast"},
                                         {"step", step},
                                         {"slot", slot},
                                         {"origin", rune_review::vec_json(c.origin)},
                                         {"dir", rune_review::vec_json(c.direction)},
                                         {"real", now}});
  }
  if (review.mode == Mode::Crowd) {
    for (const auto& b : buffs) {
      // The buff must land on the step's own target; the same spell on another body proves nothing
      // for this step.
      if (b.caster != review.caster || b.target != review.step_target() || b.spell != slot) continue;
      review.step_flags.at(step) = true;
      review.events.push_back(json::Object{
          {"kind", "actual-buff"}, {"step", step}, {"target", b.target.to_bits()}, {"slot", slot}, {"real", now}});
    }
    return;
  }
  // Only Children gets this far, as Crowd has returned above.
  Child& child = review.children.at(review.step);
  for (const auto& b : bounces) {
    if (b.owner != review.caster || b.spell != slot) continue;
    // A later bounce of the same step replaces the earlier one. The stored time is when the
    // message was read, and track_children measures the bounce scene's lifetime from it.
    child.bounce = TimedPoint{now, b.point};
    review.events.push_back(json::Object{{"kind", "actual-bounce"},
                                         {"step", step},
                                         {"caster", review.caster.to_bits()},
                                         {"slot", slot},
                                         {"position", rune_review::vec_json(b.point)},
                                         {"real", now}});
  }
  for (const auto& e : ends) {
    if (e.owner != review.caster || e.spell != slot) continue;
    // The end position is where the death scene is expected to appear, and its lifetime is counted
    // from this time.
    child.death = TimedPoint{now, e.position};
    review.events.push_back(json::Object{{"kind", "actual-end"},
                                         {"step", step},
                                         {"caster", review.caster.to_bits()},
                                         {"slot", slot},
                                         {"position", rune_review::vec_json(e.position)},
                                         {"real", now}});
  }
}

}  // namespace brindlemar::client::spell_lab::translucency
