/*
 * Declares four ECS systems whose parameters spell out what each reads and writes. Those wrapped
 * in std::optional may be absent, and the system still runs without them. Data that must last
 * between runs sits in resources such as VoiceState or in a Local.
 */
#pragma once
// The voice systems that meet the lobby link: push-to-talk and sending, the failure notice in the
// lobby chat, receiving and playback, and the speaking list. The steps themselves are in state.hpp.
#include <optional>
#include <vector>

#include "client/hud/chat_log/log.hpp"
#include "client/voice/settings.hpp"
#include "client/voice/speaking_hud.hpp"
#include "client/voice/state.hpp"
#include "engine/app/time.hpp"
#include "engine/audio/playback.hpp"
#include "engine/ecs/system.hpp"
#include "engine/window/input.hpp"
#include "net/client_lobby.hpp"

namespace brindlemar::client::voice {

// `taken` is scratch space kept between runs: its storage is swapped with the microphone buffer's,
// so neither side has to allocate afresh each time.
void ptt_input(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
               engine::ecs::Res<VoiceSettings> settings, engine::ecs::Res<VoiceKeyBlocked> blocked,
               std::optional<engine::ecs::Res<net::LobbyClient>> lobby, engine::ecs::Res<MicBuffer> buffer,
               engine::ecs::ResMut<VoiceState> state, engine::ecs::MessageWriter<net::LobbyOutbox> outbox,
               engine::ecs::MessageWriter<net::VoiceOut> voice, engine::ecs::Local<std::vector<float>> taken);

// Acts only while a failure is flagged and not yet reported, so it can run continually without
// repeating the notice.
void report_mic_failure(engine::ecs::ResMut<VoiceState> state, std::optional<engine::ecs::ResMut<net::LobbyClient>> lobby,
                        std::optional<engine::ecs::ResMut<ChatLog>> log);

// Calls the playback step even when no frame has arrived, with the time taken from the real clock.
void play_voice(engine::ecs::MessageReader<net::VoiceIn> received, engine::ecs::Res<VoiceSettings> settings,
                engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                std::optional<engine::ecs::Res<engine::audio::GlobalVolume>> volume,
                engine::ecs::ResMut<VoiceState> state, engine::ecs::ResMut<VoiceDevices> devices);

// `shown` is carried from run to run and goes to show_speakers together with the fresh list.
void sync_speaking_hud(std::optional<engine::ecs::Res<net::LobbyClient>> lobby, engine::ecs::Res<VoiceState> state,
                       engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<SpeakingHud>> huds,
                       engine::ecs::Local<ShownSpeakers> shown, engine::ecs::Commands cmd);

}  // namespace brindlemar::client::voice
