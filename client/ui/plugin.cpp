/*
 * Adds the handler of button presses to the Update schedule.
 */
#include "client/ui/plugin.hpp"

#include "client/ui/actions.hpp"

namespace brindlemar::client {

void UiPlugin::build(engine::app::App& app) const {
  app.add_systems(engine::app::Update, ui::handle_actions);
}

}  // namespace brindlemar::client
