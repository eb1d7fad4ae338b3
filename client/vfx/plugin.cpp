#include "client/vfx/plugin.hpp"

#include "client/vfx/assets.hpp"
#include "client/vfx/rng.hpp"
#include "client/vfx/scene_materials.hpp"

namespace brindlemar::client {

namespace app = engine::app;
using namespace vfx;

// The registration order is the schedule's; the places of visuals not built yet are marked.
void VfxPlugin::build(app::App& app) const {
  // 1. The cue fade plugin's place.
  // 2. Kept when already present.
  app.init_resource<SpellMaterialCache>();
  // 4. Always from its seed.
  app.insert_resource(VfxRng{});
  // 5.
  app.add_systems(app::Startup, init_vfx_assets);
  // 6. The visuals and their per-frame life: one unordered group, in registration order.
  app.add_systems(app::Update, app::group(apply_spell_scene_materials));
}

}  // namespace brindlemar::client
