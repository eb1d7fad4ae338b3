/*
 * Prepares the app for the combat rules by placing the regeneration clock and registering the
 * message types that combat systems pass to one another.
 */
#include "sim/combat.hpp"

#include "sim/damage.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim::combat {

void plugin(engine::app::App& app) {
  app.init_resource<RegenClock>();

  // In this order; registering twice keeps the buffer and what it holds.
  app.add_message<SpellCast>();
  app.add_message<SpellHit>();
  app.add_message<SpellBounce>();
  app.add_message<SpellEnded>();
  app.add_message<ProjectileDeathCue>();
  app.add_message<SplashRequest>();
  app.add_message<CastFailed>();
  // Beams take two messages: admission writes the request, and BeamCast reports where the resolved
  // beam ended.
  app.add_message<BeamRequest>();
  app.add_message<BeamCast>();
  app.add_message<SupportRequest>();
  app.add_message<HealingApplied>();
  app.add_message<BuffApplied>();
  app.add_message<HeadingTwisted>();
  app.add_message<PeriodicHit>();
  app.add_message<KillingBlow>();
  app.add_message<PlayerKilled>();
  app.add_message<HitReward>();
}

}  // namespace brindlemar::sim::combat
