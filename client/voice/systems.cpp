/*
 * Hands the resources to drive_mic_step, with the settings' change flag that makes it drop the
 * stream and clear a failure.
 */
#include "client/voice/systems.hpp"

namespace brindlemar::client::voice {

using namespace engine;

void drive_mic(ecs::Res<VoiceSettings> settings, ecs::Res<MicBuffer> buffer, ecs::ResMut<VoiceDevices> devices,
               ecs::ResMut<VoiceState> state) {
  drive_mic_step(*devices, *state, settings.is_changed(), settings->device, *buffer);
}

}  // namespace brindlemar::client::voice
