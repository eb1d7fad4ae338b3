#include "client/dev/spell_lab/capture_lead.hpp"

#include <algorithm>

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

// Once the cast is within one uncapped frame, a frame counts at most this much game time, so the clock
// can engage this close to the cast: fewer stepped frames before it, each as slow to draw as a
// captured one. Three steps keep the frames of both kinds fewest (about a dozen instead of thirty at
// 1/120 s).
constexpr std::uint64_t kApproachNs = 3 * app::kFixedStepNs;

float seconds(std::uint64_t ns) { return static_cast<float>(static_cast<double>(ns) * 1e-9); }

// How near the cast one frame of the wall clock may bring the game: what it counts at most, and a
// step more, since the rules count the cast time down in float steps that can land a hair short of
// it (a 1 s cast is a whole number of steps, as are the caps).
float reach(const app::Time<app::Virtual>& game) { return seconds(game.max_delta_ns + app::kFixedStepNs); }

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
  if (!until) return;
  auto& game = world.resource<app::Time<app::Virtual>>();
  if (*until <= reach(game)) game.max_delta_ns = std::min(game.max_delta_ns, kApproachNs);
  if (*until > reach(game)) return;
  review::engage_capture(game, *request, world.resource<app::FrameCount>().value);
}

}  // namespace brindlemar::client::spell_lab
