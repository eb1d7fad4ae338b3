#pragma once
// The microphone's stream follows push-to-talk: opened on the first press, paused between presses,
// dropped when the settings change.
#include "client/voice/settings.hpp"
#include "client/voice/state.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::voice {

void drive_mic(engine::ecs::Res<VoiceSettings> settings, engine::ecs::Res<MicBuffer> buffer,
               engine::ecs::ResMut<VoiceDevices> devices, engine::ecs::ResMut<VoiceState> state);

}  // namespace brindlemar::client::voice
