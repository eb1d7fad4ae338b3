/*
 * Sets up the resources, messages and systems of voice chat, all the systems in one client set.
 * The settings are loaded here, while the audio devices wait until a step asks for them.
 */
#include "client/voice/plugin.hpp"

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/voice/controls.hpp"
#include "client/voice/link.hpp"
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

  // The lobby registers these too; voice must not depend on which plugin comes first.
  app.add_message<net::LobbyOutbox>().add_message<net::VoiceOut>().add_message<net::VoiceIn>();

  // The order matters: drive_mic acts on the transmitting flag and can itself set a failure, so
  // the report comes after it.
  app.add_systems(app::Update,
                  app::chain(ptt_input, drive_mic, report_mic_failure, play_voice).in_set(ClientSet::Voice));
  app.add_systems(app::Update,
                  app::chain(handle_settings_actions, capture_rebind, sync_settings_labels).in_set(ClientSet::Voice));
  // The list is spawned on entering a match and synced only during one, so the sync has an entity
  // to fill.
  app.add_systems(app::OnEnter(AppState::InGame), app::system(spawn_speaking_hud).in_set(ClientSet::Voice));
  app.add_systems(app::Update,
                  app::system(sync_speaking_hud).in_set(ClientSet::Voice).run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client
