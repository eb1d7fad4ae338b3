// The recast's own state: its notes, its verdict, its snapshot and the one-cast request.
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"

#include <cmath>

#include "client/camera/intents.hpp"
#include "engine/app/time.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab::named_wall_recast {

using namespace engine;
using core::json::Object;
using core::json::Value;

namespace {

// Holds the recast's reporting and its single way of asking for a cast. Notes and the snapshot
// copy the current fields into JSON, with null for a wall not yet known. A cast is asked for by
// repeated calls, one per frame, which select the slot and wait until the caster is ready;
// fire_requested then blocks further requests until the driver clears it for the next phase.
Value entity_or_null(const std::optional<ecs::Entity>& e) { return e ? Value(e->to_bits()) : Value(nullptr); }

}  // namespace

std::string_view name_of(Phase phase) {
  static constexpr std::string_view kNames[] = {"First", "SelectDismiss", "WaitDismiss", "SelectWall", "WaitSecond",
                                                "Complete"};
  // Indexed by the enum's value, so the names must keep the order of Phase.
  return kNames[static_cast<std::size_t>(phase)];
}

void Sequence::note(const ecs::World& world, std::string_view action) {
  const auto* real = world.resource_ptr<app::Time<app::Real>>();
  // Without a real clock the time becomes NaN, which the isfinite test below writes as null.
  const double now = real ? real->elapsed_secs_f64() : NAN;
  notes.emplace_back(Object{{"action", Value(action)},
                            {"dismiss_casts", Value(dismiss_casts)},
                            {"dismiss_slot", Value(dismiss_slot)},
                            {"event", Value("named-wall-recast")},
                            {"first_wall", entity_or_null(first_wall)},
                            {"real_seconds", std::isfinite(now) ? Value(now) : Value(nullptr)},
                            {"removed_after_dismiss", Value(removed_after_dismiss)},
                            {"second_wall", entity_or_null(second_wall)},
                            {"wall_casts", Value(wall_casts)},
                            {"wall_slot", Value(wall_slot)}});
}

bool Sequence::passed() const {
  // Reaching Complete is not enough, since a later extra cast can still set a failure.
  return phase == Phase::Complete && !failure && wall_casts == 2 && dismiss_casts == 1 && removed_after_dismiss;
}

Value Sequence::snapshot() const {
  return Object{{"actual_dismiss_casts", Value(dismiss_casts)},
                {"dismiss_slot", Value(dismiss_slot)},
                {"failure", failure ? Value(*failure) : Value(nullptr)},
                {"first_owned_wall", entity_or_null(first_wall)},
                {"first_wall_removed_after_dismiss", Value(removed_after_dismiss)},
                {"passed", Value(passed())},
                {"phase", Value(name_of(phase))},
                {"second_owned_wall", entity_or_null(second_wall)},
                {"wall_casts", Value(wall_casts)},
                {"wall_slot", Value(wall_slot)}};
}

std::optional<Value> snapshot(const ecs::World& world) {
  const auto* sequence = world.resource_ptr<Sequence>();
  if (!sequence) return std::nullopt;
  return sequence->snapshot();
}

void select_and_request(ecs::World& world, Sequence& sequence, std::uint8_t slot, bool fire) {
  // Selected even while firing is not allowed, so the spell can be readied before the gate opens.
  world.resource<SelectedSpell>().value = slot;
  if (!fire || sequence.fire_requested) return;
  const ecs::Entity caster = sequence.caster;
  if (!world.exists(caster)) return;
  const auto* readied = world.get<sim::ReadiedSpell>(caster);
  // Selection and readiness are separate: firing while the old slot is still readied would cast
  // the wrong spell. Returning leaves the flag unset, so the next frame tries again.
  if (!readied || readied->slot != slot) return;
  const auto* cooldown = world.get<sim::CastCooldown>(caster);
  // Zero or a finite negative value counts as ready: -0.02 passes, 0.3 waits, and NaN or negative
  // infinity is refused.
  if (!cooldown || !(cooldown->seconds == 0.0f || (std::isfinite(cooldown->seconds) && cooldown->seconds < 0.0f)))
    return;
  if (world.has<sim::Casting>(caster) || world.has<sim::Respawning>(caster)) return;
  // Unlike the waits above, a missing intent is recorded as a failure and ends the sequence's
  // progress.
  if (!world.has<sim::CastIntent>(caster)) return sequence.fail("missing caster intent");
  world.get_mut<sim::CastIntent>(caster)->fire = true;
  // Set only once the intent is written, so an attempt that returned early does not use up the
  // phase's one cast.
  sequence.fire_requested = true;
  sequence.note(world, "fire-requested-at-real-readiness");
}

}  // namespace brindlemar::client::spell_lab::named_wall_recast
