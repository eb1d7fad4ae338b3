/*
 * Ties recording to the match: state hooks start and stop it, an update chain toggles, samples and
 * captions it, and a last-stage system closes it when the program exits.
 */
#include "client/telemetry/path_record/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/telemetry/path_record/systems.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client {

using namespace engine;
using namespace path_record;

void PathRecordPlugin::build(app::App& app) const {
  app.init_resource<PathRecording>();
  // A sender inserted earlier is kept, which lets tests capture the events.
  if (!app.world().contains_resource<PathTelemetry>()) app.insert_resource(PathTelemetry::process());
  app.insert_resource(RecordPathOnEnter{record_path});
  app.add_systems(app::OnEnter(AppState::InGame), app::system(start_from_env).in_set(ClientSet::Telemetry));
  app.add_systems(app::OnExit(AppState::InGame), app::system(stop_on_exit).in_set(ClientSet::Telemetry));
  // Chained so that a press is sampled and captioned in its own frame.
  app.add_systems(app::Update, app::chain(toggle, sample, label)
                                   .in_set(ClientSet::Telemetry)
                                   .run_if(app::in_state(AppState::InGame)));
  app.add_systems(app::Last, app::system(stop_on_app_exit).in_set(ClientSet::Telemetry));
}

}  // namespace brindlemar::client
