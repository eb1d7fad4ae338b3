#include "client/screens/ui/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/screens/ui/actions.hpp"
#include "client/screens/ui/style.hpp"

namespace brindlemar::client {

void UiPlugin::build(engine::app::App& app) const {
  // Every state, no order between the two.
  app.add_systems(engine::app::Update,
                  engine::app::group(ui::style_buttons, ui::handle_actions).in_set(ClientSet::Screens));
}

}  // namespace brindlemar::client
