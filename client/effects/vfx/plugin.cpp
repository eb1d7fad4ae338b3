/*
 * Wires the visual effects into the app: messages and resources first, then the systems by
 * schedule. Start-up builds the assets and the light pool, Update spawns and ticks the visuals,
 * FixedUpdate moves death debris with the simulation, and PostUpdate turns soft glows and assigns
 * pooled lights once transforms are final. Leaving the match cleans up the transients. In the
 * large Update group only the edges written on a system order it, such as those that make the
 * animate systems wait for the spawners of their models.
 */
#include "client/effects/vfx/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/attach_wall.hpp"
#include "client/effects/vfx/beams.hpp"
#include "client/effects/vfx/bolts.hpp"
#include "client/effects/vfx/cast_impact.hpp"
#include "client/effects/vfx/cues.hpp"
#include "client/effects/vfx/debris.hpp"
#include "client/effects/vfx/facing.hpp"
#include "client/effects/vfx/fizzle.hpp"
#include "client/effects/vfx/hit_feedback.hpp"
#include "client/effects/vfx/late_cues.hpp"
#include "client/effects/vfx/light_pool.hpp"
#include "client/effects/vfx/pierce_hits.hpp"
#include "client/effects/vfx/projectile_visual.hpp"
#include "client/effects/vfx/rng.hpp"
#include "client/effects/vfx/scene_materials.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "client/effects/vfx/support_models.hpp"
#include "client/effects/vfx/trails.hpp"
#include "client/effects/vfx/transients.hpp"
#include "client/effects/vfx_cue_fade/plugin.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"
#include "net/client_views.hpp"
#include "sim/combat_messages.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

namespace app = engine::app;
namespace scene = engine::scene;
using namespace vfx;

// The registration order is the schedule's; the places of visuals not built yet are marked.
void VfxPlugin::build(app::App& app) const {
  // The message types are registered ahead of the resources and systems, so a system added further
  // down finds the types it reads already in place.
  app.add_message<sim::SpellCast>();
  app.add_message<sim::SpellHit>();
  app.add_message<sim::SpellBounce>();
  // Pierce hits depend on this type as well as on SpellHit: they read it to leave out a target on
  // which the same spell ended.
  app.add_message<sim::SpellEnded>();
  app.add_message<sim::ProjectileDeathCue>();
  app.add_message<sim::BeamCast>();
  app.add_message<sim::HealingApplied>();
  app.add_message<sim::BuffApplied>();
  // 1.
  app.add_plugins(cue_fade::CueFadePlugin{});
  // 2. Kept when already present.
  app.init_resource<SpellMaterialCache>();
  app.init_resource<FadeMaterials>();
  app.init_resource<LightPoolSeen>();
  // Shared by the systems that spawn particles. The reset runs ahead of them in Update, so one
  // frame's admissions do not carry over into the next, and a new system that spawns particles
  // needs the same edge. The group below repeats that edge for trails, casts, beams and impacts;
  // fizzle_expired_bolts has it only from the reset's own before list.
  app.init_resource<ParticleAdmission>();
  // 3. Before every system that spawns particles.
  app.add_systems(app::Update, app::system(reset_particle_admission)
                                   .before(emit_trails)
                                   .before(spawn_cast_vfx)
                                   .before(spawn_beam_vfx)
                                   .before(spawn_impact_vfx)
                                   .before(fizzle_expired_bolts)
                                   .in_set(ClientSet::Effects));
  // 4. Always from its seed.
  app.insert_resource(VfxRng{});
  // 5.
  app.add_systems(app::Startup, app::group(init_vfx_assets, spawn_light_pool).in_set(ClientSet::Effects));
  // 6. The visuals and their per-frame life: one unordered group, in registration order.
  app.add_systems(app::Update,
                  app::group(
                      app::system(animate_late_cues).after(spawn_bounce_models).after(spawn_death_models),
                      app::system(animate_support_models).after(spawn_support_models),
                      app::system(fizzle_expired_bolts).run_if(app::in_state(AppState::InGame)),
                      apply_spell_scene_materials,
                      attach_projectile_visual,
                      attach_wall_visual,
                      animate_bolts,
                      app::system(emit_trails).after(reset_particle_admission),
                      app::system(spawn_cast_vfx).after(reset_particle_admission),
                      spawn_support_models,
                      spawn_bounce_models,
                      spawn_death_models,
                      spawn_pierce_hit_effects,
                      spawn_team_death_cues,
                      app::system(spawn_beam_vfx).after(reset_particle_admission),
                      app::system(spawn_impact_vfx).after(reset_particle_admission),
                      tick_particles,
                      tick_flashes,
                      tick_beams)
                      .in_set(ClientSet::Effects));
  //    The avatars' hit feedback waits for the remote players' views of this frame.
  app.add_systems(app::Update, app::system(avatar_hit_feedback)
                                   .after(brindlemar::net::views::end_remote_respawning)
                                   .in_set(ClientSet::HitFeedback));
  // 7.
  app.add_systems(app::FixedUpdate,
                  app::system(tick_death_debris).in_set(sim::SimSet::Movement).in_set(ClientSet::Effects));
  // 8. After transform propagation, before visibility, each on its own: face_soft_glows, then the light
  //    pool (a developer run's cards come right after). The pool also goes before visibility
  //    propagation, so a light shown this frame is drawn this frame.
  app.add_systems(app::PostUpdate,
                  app::system(face_soft_glows)
                      .in_set(ClientSet::Facing)
                      .after(scene::TransformSystems::Propagate)
                      .before(scene::VisibilitySystems::CheckVisibility));
  // Needs this frame's world positions, hence the edge after transform propagation; run earlier,
  // it would place lights by the previous frame's. No edge ties it to face_soft_glows: only the
  // order of these two calls puts it second, so keep them as they are.
  app.add_systems(app::PostUpdate, app::system(assign_light_pool)
                                       .in_set(ClientSet::Facing)
                                       .after(scene::TransformSystems::Propagate)
                                       .before(scene::VisibilitySystems::VisibilityPropagate)
                                       .before(scene::VisibilitySystems::CheckVisibility));
  // 9.
  app.add_systems(app::OnExit(AppState::InGame), app::system(cleanup_transients).in_set(ClientSet::Effects));
}

}  // namespace brindlemar::client
