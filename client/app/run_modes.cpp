/*
 * Puts the app straight into InGame for quick-start, the lab aliases and solo; with none of them
 * set it leaves the app untouched.
 */
#include "client/app/run_modes.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/base/match_choices.hpp"

namespace brindlemar::client {

void apply_run_modes(engine::app::App& app, const Args& args) {
  if (args.quickstart || args.avatar_lab || args.glacier_lab || args.keep_lab) app.insert_state(AppState::InGame);
  if (args.solo) {
    app.insert_resource(SoloMode{});
    app.insert_state(AppState::InGame);
  }
}

}  // namespace brindlemar::client
