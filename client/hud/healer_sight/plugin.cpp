#include "client/hud/healer_sight/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/hud/healer_sight/sight.hpp"
#include "engine/app/state.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/plugin.hpp"

namespace brindlemar::client {

using namespace engine;

void HealerSightPlugin::build(app::App& app) const {
  app.init_resource<healer_sight::LayoutEpoch>();
  // After the cameras know their viewports; before the interface lays out the bars and before
  // visibility, so a bar shows or hides in the frame that decided it.
  app.add_systems(app::PostUpdate, app::system(healer_sight::update_sight)
                                       .in_set(ClientSet::Facing)
                                       .after(render::RenderSystems::CameraUpdate)
                                       .before(scene::VisibilitySystems::VisibilityPropagate)
                                       .before(engine::ui::UiSystems::Prepare)
                                       .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client
