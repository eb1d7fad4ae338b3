#pragma once
// Beams, splash and periodic damage: the hit rules that resolve requests rather than bodies in flight.
// A beam is an instant ray from its caster that stops at the first terrain, wall or enemy; splash
// damages everyone around a point with falloff, through walls and terrain; a periodic hit turns a
// bleeding pulse (already dealt) into its reward and hit report.
#include <vector>

#include "engine/ecs/system.hpp"
#include "sim/ecs.hpp"
#include "sim/projectile_hits.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim::combat {

// Splash never falls below this share of its damage inside the radius.
inline constexpr float kMinSplashFalloff = 0.1f;

struct BeamMessages {
  using Fields = engine::ecs::Fields<MessageWriter<BeamCast>, MessageWriter<SpellHit>, MessageWriter<KillingBlow>,
                                     MessageWriter<HitReward>>;
  MessageWriter<BeamCast> casts;
  MessageWriter<SpellHit> hits;
  MessageWriter<KillingBlow> kills;
  MessageWriter<HitReward> rewards;
};

// Resolves this step's beam requests in written order. Beams pass through allies and, on the flat
// arena, through the boundary walls.
void beam_hits(MessageReader<BeamRequest> requests, BeamMessages messages, std::optional<Res<MapDef>> map,
               Res<WallGeometry> geometry, HitActors actors, WallTargets walls, RewardQuery rewards,
               Local<std::vector<HitReward>> records, Commands commands);

struct SplashScratch {
  std::vector<HitReward> rewards;
};

// Resolves splash requests in written order: an on-hit effect in a square around the point whatever
// the height, damage in a sphere with falloff, and no line of sight needed for either.
void splash_hits(MessageReader<SplashRequest> requests, MessageWriter<SpellHit> hits,
                 MessageWriter<KillingBlow> kills, MessageWriter<HitReward> written, ResMut<SimRng> rng,
                 HitActors actors, RewardQuery rewards, Local<SplashScratch> scratch, Commands commands);

// Rewards and reports the bleeding pulses of the step; a pulse without an owner is reported to no one.
void periodic_hits(MessageReader<PeriodicHit> pulses, MessageWriter<SpellHit> hits, MessageWriter<KillingBlow> kills,
                   MessageWriter<HitReward> written, RewardQuery rewards, Local<std::vector<HitReward>> records);

}  // namespace brindlemar::sim::combat
