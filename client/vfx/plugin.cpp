#include "client/vfx/plugin.hpp"

#include "client/app_state.hpp"
#include "client/vfx/assets.hpp"
#include "client/vfx/light_pool.hpp"
#include "client/vfx/rng.hpp"
#include "client/vfx/scene_materials.hpp"
#include "client/vfx/spawner.hpp"
#include "client/vfx/transients.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client {

namespace app = engine::app;
namespace scene = engine::scene;
using namespace vfx;

// The registration order is the schedule's; the places of visuals not built yet are marked.
void VfxPlugin::build(app::App& app) const {
  // 1. The cue fade plugin's place.
  // 2. Kept when already present.
  app.init_resource<SpellMaterialCache>();
  app.init_resource<FadeMaterials>();
  app.init_resource<LightPoolSeen>();
  app.init_resource<ParticleAdmission>();
  // 3. Before every system that spawns particles.
  app.add_systems(app::Update, reset_particle_admission);
  // 4. Always from its seed.
  app.insert_resource(VfxRng{});
  // 5.
  app.add_systems(app::Startup, app::group(init_vfx_assets, spawn_light_pool));
  // 6. The visuals and their per-frame life: one unordered group, in registration order.
  app.add_systems(app::Update, app::group(apply_spell_scene_materials, tick_particles, tick_flashes));
  // 7. The death debris' place in the fixed step.
  // 8. After transform propagation, before visibility: face_soft_glows, then the light pool, then
  //    face_sunfires_billboards and face_firestreak_cards. The pool also goes before visibility
  //    propagation, so a light shown this frame is drawn this frame.
  app.add_systems(app::PostUpdate, app::system(assign_light_pool)
                                       .after(scene::TransformSystems::Propagate)
                                       .before(scene::VisibilitySystems::VisibilityPropagate)
                                       .before(scene::VisibilitySystems::CheckVisibility));
  // 9.
  app.add_systems(app::OnExit(AppState::InGame), cleanup_transients);
}

}  // namespace brindlemar::client
