// The automatic caster: the lab clock, the slot it selects and the moments it fires.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/hold.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// The query's view of the caster: the book is read only, while the intent is wrapped in Mut, read
// through read() and changed through the arrow.
struct CasterBook {
  using Fields = ecs::Fields<const sim::SpellBook&, sim::CastIntent&>;
  const sim::SpellBook& book;
  ecs::Mut<sim::CastIntent> intent;
};

}  // namespace

// Runs once per frame: advances the lab clock, derives the slot and the time within its window,
// resets the firing marks when the slot changes, then raises the cast intent when a moment is due.
// Each early return leaves the later steps for another frame.
void auto_cast(ecs::World& world) {
  const auto& config = world.resource<SpellLabConfig>();
  if (world.contains_resource<LocalBleedingReview>() || config.protection ||
      world.contains_resource<named_wall_recast::Sequence>())
    return;
  // The lab clock starts when the simulation is released: a fire while the match start holds it
  // would never be cast, and the script's moments would pass unseen.
  if (match_held(world)) return;
  const auto* named = world.resource_ptr<NamedSpellCapture>();
  auto casters = ecs::query<CasterBook, ecs::With<LocalPlayer>>(world);
  auto caster = casters.single();
  if (!caster) return;
  const std::size_t slots = caster->book.spells.size();
  if (slots == 0) return;
  auto& clock = world.resource<LabClock>();
  auto& selected = world.resource<SelectedSpell>();

  // Checked only until the first shot. Either the selection or the intent pointing at another slot
  // sets the clock back to 0, so the full wait before the cast is served again with the right
  // slot. The logged slots are numbered from 1.
  if (config.track_projectile && !clock.first_fired && clock.locked_slot &&
      (selected.value != *clock.locked_slot || caster->intent.read().slot != *clock.locked_slot)) {
    ENGINE_WARN(
        "spell-lab: held projectile selection drift: requested={}, selected={}, intent={}; reselecting and "
        "restarting readiness dwell",
        *clock.locked_slot + 1, selected.value + 1, caster->intent.read().slot + 1);
    selected.value = *clock.locked_slot;
    caster->intent->fire = false;
    clock.elapsed = 0.0f;
    return;
  }

  // The named capture holds the clock while its gate is shut and while its bright capture of the first
  // cast is still to be requested.
  if (!named || (named->cast_gate && (named->actual_casts != 1 || named->requests > 1)))
    clock.elapsed += world.resource<app::Time<>>().delta_secs();
  // The clock has already moved on at this point, but no slot change or cast happens while a dummy
  // is respawning. A moment that passes meanwhile is made up afterwards if its window is still
  // open.
  if (!ecs::query<ecs::Entity, ecs::With<TargetDummy>, ecs::With<sim::Respawning>>(world).is_empty()) return;

  std::size_t v = 0;
  float w = 0.0f;
  if (!clock.locked_slot) {
    clock.elapsed = std::fmod(clock.elapsed, static_cast<float>(slots) * kSlotWindow);
    // Without a locked slot the clock cycles through the book. With three slots and a clock at 1.5
    // windows, v is 1 and w is half a window; at 3 windows the fmod above wraps it to slot 0.
    v = static_cast<std::size_t>(std::floor(clock.elapsed / kSlotWindow)) % slots;
    w = std::fmod(clock.elapsed, kSlotWindow);
  } else {
    v = *clock.locked_slot;
    w = clock.elapsed;
  }
  // The wall review switches to the dismiss slot at 4 seconds. That counts as a slot change and
  // clears first_fired, so the same mark serves the wall cast at 2.3 and the dismissal at 6.3.
  if (config.wall && clock.elapsed >= 4.0f && clock.dismiss_slot) v = *clock.dismiss_slot;

  // slot_set makes the first pass count as a change even when the chosen slot equals the clock's
  // initial value.
  if (v != clock.slot || !clock.slot_set) {
    clock.slot = v;
    clock.slot_set = true;
    clock.first_fired = clock.second_fired = false;
    clock.burst_casts = 0;
    selected.value = v;
    const data::SpellDef* def = slot_def(world.resource<LoadedContent>().content, config.class_kind, v);
    spdlog::info("spell-lab: slot {} — {}", v + 1, def ? def->id : std::string("<unknown>"));
  }
  // The slot may come from the lock or the dismissal and not from the book's size, so its range is
  // checked before indexing. The intent is written only if it is set, which leaves an idle
  // caster's component untouched.
  if (v >= slots || caster->book.spells[v].delivery.is<sim::SpellDelivery::Unavailable>()) {
    if (caster->intent.read().fire) caster->intent->fire = false;
    return;
  }

  const auto fire = [&] { caster->intent->fire = true; };
  std::optional<float> t1, t2;
  if (clock.cast_rate && !named && !config.wall && !config.track_projectile && !config.lifecycle) {
    const float step = kSlotWindow / static_cast<float>(*clock.cast_rate);
    const float since = w - 0.3f;
    if (since >= 0.0f) {
      // Numbers the casts due since 0.3 seconds into the window. With a step of 0.5 and 1.2
      // seconds gone, n is 2 and burst_casts becomes 3, so a long frame that skips several casts
      // fires once and does not make up the rest.
      const auto n = static_cast<std::uint32_t>(std::floor(since / step));
      if (n >= clock.burst_casts) {
        clock.burst_casts = n + 1;
        fire();
      }
    }
    return;
  }
  if (named) {
    t1 = 2.3f;
    t2 = 6.3f;
  } else if (config.wall) t1 = clock.elapsed < 4.0f ? 2.3f : 6.3f;
  else if (config.track_projectile) t1 = kTrackedCastAt;
  else {
    t1 = 0.3f;
    t2 = config.lifecycle ? 9.2f : 1.9f;
  }
  // Frames rarely land exactly on the moment, so the test is "at or after", and the mark keeps the
  // following frames from firing again.
  if (t1 && w >= *t1 && !clock.first_fired) {
    clock.first_fired = true;
    fire();
  }
  if (t2 && w >= *t2 && !clock.second_fired) {
    clock.second_fired = true;
    fire();
  }
}

}  // namespace brindlemar::client::spell_lab
