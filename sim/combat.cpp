#include "sim/combat.hpp"

#include "sim/beams.hpp"
#include "sim/cast.hpp"
#include "sim/death.hpp"
#include "sim/lifetimes.hpp"
#include "sim/nodes.hpp"
#include "sim/projectile_hits.hpp"
#include "sim/regen.hpp"
#include "sim/sets.hpp"
#include "sim/status.hpp"
#include "sim/support.hpp"

namespace brindlemar::sim::combat {

void plugin(engine::app::App& app) {
  using namespace engine::app;
  app.init_resource<RegenClock>();

  // In this order; registering twice keeps the buffer and what it holds.
  app.add_message<SpellCast>();
  app.add_message<SpellHit>();
  app.add_message<SpellBounce>();
  app.add_message<SpellEnded>();
  app.add_message<ProjectileDeathCue>();
  app.add_message<SplashRequest>();
  app.add_message<CastFailed>();
  app.add_message<BeamRequest>();
  app.add_message<BeamCast>();
  app.add_message<SupportRequest>();
  app.add_message<HealingApplied>();
  app.add_message<BuffApplied>();
  app.add_message<HeadingTwisted>();
  app.add_message<PeriodicHit>();
  app.add_message<KillingBlow>();
  app.add_message<PlayerKilled>();

  // The Combat chain stays one total order even where a set has no member yet.
  app.configure_sets(FixedUpdate, sets(TickLifetimes{}, SplashDamage{}, PeriodicDamage{}, ApplyDeath{}).chain());

  // Fatigue regained in a step can pay for a cast in the same step.
  app.add_systems(FixedUpdate, system(regen_fatigue).in_set(SimSet::Input).before(CastSpells{}));
  app.add_systems(FixedUpdate, system(cast_spells)
                                   .in_set(SimSet::Input)
                                   .in_set(CastSpells{})
                                   .after(EnforceStun{})
                                   .run_if(match_not_ended));
  app.add_systems(FixedUpdate, system(apply_projectile_drag).in_set(SimSet::Input).after(CastSpells{}));
  // The Combat chain: regen_power -> resolve_support -> beam_hits -> projectile_hits -> tick_lifetimes
  // (TickLifetimes) -> splash_hits (SplashDamage) -> periodic_hits (PeriodicDamage) -> apply_death
  // (ApplyDeath) -> regen_health -> respawn. Rune triggers and the status tick slot in through the sets.
  app.add_systems(FixedUpdate, chain(resolve_support, beam_hits, projectile_hits,
                                     system(tick_lifetimes).in_set(TickLifetimes{}),
                                     system(splash_hits).in_set(SplashDamage{}),
                                     system(periodic_hits).in_set(PeriodicDamage{}))
                                   .in_set(SimSet::Combat));
  // Power regeneration opens the Combat chain; it sees this step's capture rolls.
  app.add_systems(FixedUpdate, system(regen_power).in_set(SimSet::Combat).before(resolve_support));
  // A player killed in this step is not healed in it.
  app.add_systems(FixedUpdate, chain(system(apply_death).in_set(ApplyDeath{}), regen_health, respawn)
                                   .in_set(SimSet::Combat));
  // tick_valhalla and cancel_inactive_casts: Cleanup, no edge between them.
  app.add_systems(FixedUpdate, system(tick_valhalla).in_set(SimSet::Cleanup));
  app.add_systems(FixedUpdate, system(cancel_inactive_casts).in_set(SimSet::Cleanup));
}

}  // namespace brindlemar::sim::combat
