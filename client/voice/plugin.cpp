#include "client/voice/plugin.hpp"

#include "client/app_state.hpp"
#include "client/voice/controls.hpp"
#include "client/voice/settings.hpp"
#include "client/voice/speaking_hud.hpp"
#include "client/voice/systems.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client {

using namespace engine;
using namespace voice;

void VoicePlugin::build(app::App& app) const {
  app.insert_resource(load_voice_settings());
  app.init_resource<VoiceState>();
  app.init_resource<MicBuffer>();
  app.init_resource<VoiceKeyBlocked>();
  app.insert_resource(VoiceDevices{.host = host});

  app.add_systems(app::Update, drive_mic);
  app.add_systems(app::Update, app::chain(handle_settings_actions, capture_rebind, sync_settings_labels));
  app.add_systems(app::OnEnter(AppState::InGame), spawn_speaking_hud);
}

}  // namespace brindlemar::client
