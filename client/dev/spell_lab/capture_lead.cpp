#include "client/dev/spell_lab/capture_lead.hpp"

#include "client/camera/intents.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

struct TrackedCaster {
  using Fields = ecs::Fields<const sim::SpellBook&, const sim::Casting*>;
  const sim::SpellBook& book;
  const sim::Casting* casting;
};

}  // namespace

std::optional<float> until_tracked_cast(ecs::World& world) {
  const auto* config = world.resource_ptr<SpellLabConfig>();
  const auto* clock = world.resource_ptr<LabClock>();
  if (!config || !config->track_projectile || !clock || !clock->locked_slot) return std::nullopt;
  auto casters = ecs::query<TrackedCaster, ecs::With<LocalPlayer>>(world);
  auto caster = casters.single();
  if (!caster || *clock->locked_slot >= caster->book.spells.size()) return std::nullopt;
  if (caster->casting) {
    const sim::Casting& cast = *caster->casting;
    if (cast.slot != *clock->locked_slot || cast.remaining < 0.0f) return std::nullopt;
    return cast.remaining;
  }
  if (clock->first_fired) return std::nullopt;
  const float cast_time = caster->book.spells[*clock->locked_slot].cast_time;
  return kTrackedCastAt - clock->elapsed + (cast_time > 0.0f ? cast_time : 0.0f);
}

void capture_before_tracked_cast(ecs::World& world) {
  auto* request = world.resource_ptr<review::CaptureClock>();
  if (!request || request->engaged) return;
  const auto until = until_tracked_cast(world);
  auto& game = world.resource<app::Time<app::Virtual>>();
  if (!until || *until > static_cast<float>(static_cast<double>(game.max_delta_ns) * 1e-9)) return;
  review::engage_capture(game, *request, world.resource<app::FrameCount>().value);
}

}  // namespace brindlemar::client::spell_lab
