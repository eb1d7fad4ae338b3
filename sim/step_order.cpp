#include "sim/step_order.hpp"

#include "sim/beams.hpp"
#include "sim/bias.hpp"
#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/ghost.hpp"
#include "sim/bots/think.hpp"
#include "sim/cast.hpp"
#include "sim/death.hpp"
#include "sim/duel.hpp"
#include "sim/level.hpp"
#include "sim/lifetimes.hpp"
#include "sim/movement.hpp"
#include "sim/nav.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/projectile_hits.hpp"
#include "sim/regen.hpp"
#include "sim/runes.hpp"
#include "sim/sets.hpp"
#include "sim/status.hpp"
#include "sim/support.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim {

void add_step_systems(engine::app::App& app) {
  using namespace engine::app;

  // Before any rule of the first step on a new arena.
  app.add_systems(FixedFirst, nav::prepare_arena);

  app.configure_sets(FixedUpdate,
                     sets(SimSet::Ai, SimSet::Input, SimSet::Movement, SimSet::Combat, SimSet::Cleanup).chain());

  // Bots decide on the walls standing at the end of the last step.
  app.add_systems(FixedUpdate, chain(bots::update_duel_home_defense,
                                     system(walls::refresh_geometry).in_set(WallsForAi{}),
                                     bots::update_duel_cover,
                                     system(bots::bot_think).run_if(match_not_ended),
                                     system(bots::ghost_return).run_if(match_not_ended))
                                   .in_set(SimSet::Ai));

  // Fatigue regained here pays for a cast in the same step; whatever reads intents comes after the
  // stun cleared them; posture and the channel advance come before casting, capture rolls after it;
  // movement sees the walls this step's casts stood.
  app.add_systems(FixedUpdate, chain(combat::regen_fatigue,
                                     system(status::enforce_stun).in_set(EnforceStun{}),
                                     system(movement::update_posture).in_set(UpdatePosture{}),
                                     bias::advance,
                                     system(combat::cast_spells).in_set(CastSpells{}).run_if(match_not_ended),
                                     combat::apply_projectile_drag,
                                     system(nodes::bias_attempts).run_if(match_not_ended),
                                     system(pools::pool_bias_attempts).run_if(match_not_ended),
                                     system(walls::refresh_geometry).in_set(WallsForMovement{}),
                                     movement::apply_move_intent)
                                   .in_set(SimSet::Input));

  app.add_systems(FixedUpdate, chain(movement::apply_vertical_motion, movement::apply_projectile_gravity,
                                     movement::integrate_motion, movement::ground_clamp)
                                   .in_set(SimSet::Movement));

  // Power regeneration sees this step's capture rolls; runes fire on what expired, before splash;
  // effects tick after splash and before periodic damage; a player killed in this step is not healed
  // in it.
  app.add_systems(FixedUpdate, chain(combat::regen_power,
                                     combat::resolve_support,
                                     combat::beam_hits,
                                     combat::projectile_hits,
                                     system(combat::tick_lifetimes).in_set(TickLifetimes{}),
                                     system(runes::trigger_runes).in_set(TriggerRunes{}),
                                     system(combat::splash_hits).in_set(SplashDamage{}),
                                     status::tick_status_effects,
                                     system(combat::periodic_hits).in_set(PeriodicDamage{}),
                                     system(combat::apply_death).in_set(ApplyDeath{}),
                                     combat::regen_health,
                                     combat::respawn)
                                   .in_set(SimSet::Combat));

  // Levels and pool maxima before the capacity clamp; the duel control sees this step's match state.
  app.add_systems(FixedUpdate, chain(combat::tick_valhalla,
                                     combat::cancel_inactive_casts,
                                     level::level_up,
                                     level::refresh_pools,
                                     status::clamp_capacity,
                                     nodes::update_match_state,
                                     pools::tally_pools,
                                     walls::wall_lifecycle,
                                     runes::rune_owner_lifecycle,
                                     system(duel::bot_fill).run_if(duel::filling_bots),
                                     system(duel::duel_match_control).run_if(duel::duel_configured))
                                   .in_set(SimSet::Cleanup));
}

}  // namespace brindlemar::sim
