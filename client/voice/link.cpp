/*
 * Joins the voice steps to the lobby client, the chat logs and the message queues. Each system
 * unpacks its resources into plain values, calls step functions that know nothing of queries or
 * messages, and passes on what they return. VoiceState is the common thread: ptt_input and
 * play_voice hand it to their steps for changing, while the speaking list reads from it whether
 * this player is transmitting.
 */
#include "client/voice/link.hpp"

namespace brindlemar::client::voice {

using namespace engine;

namespace {
// The client can exist before it has a snapshot; only both together count as being in a lobby.
bool in_lobby(const std::optional<ecs::Res<net::LobbyClient>>& lobby) { return lobby && (*lobby)->snapshot.has_value(); }

bool key_held(const window::ButtonInput<window::KeyCode>& keys, const window::PhysicalKey& key) {
  return keys.pressed(key.code);
}
}  // namespace

void ptt_input(ecs::Res<window::ButtonInput<window::KeyCode>> keys, ecs::Res<VoiceSettings> settings,
               ecs::Res<VoiceKeyBlocked> blocked, std::optional<ecs::Res<net::LobbyClient>> lobby,
               ecs::Res<MicBuffer> buffer, ecs::ResMut<VoiceState> state, ecs::MessageWriter<net::LobbyOutbox> outbox,
               ecs::MessageWriter<net::VoiceOut> voice, ecs::Local<std::vector<float>> taken) {
  const bool wants = wants_to_transmit(state.read(), settings->enabled, in_lobby(lobby), blocked->value,
                                       key_held(*keys, settings->key));
  // Taken on each run, even when nothing is to be sent, so that old sound does not sit in the
  // shared buffer until the key is next held.
  buffer->take(*taken);
  auto out = ptt_step(*state, wants, *taken);
  // Tests whether a value is present, not whether it is true, so a `false` is sent as well.
  if (out.speaking) outbox.write(net::LobbyOutbox{net::LobbyCommand(net::LobbyCommand::Speaking{*out.speaking})});
  for (auto& p : out.packets) voice.write(net::VoiceOut{0, p.seq, std::move(p.bytes)});
}

void report_mic_failure(ecs::ResMut<VoiceState> state, std::optional<ecs::ResMut<net::LobbyClient>> lobby,
                        std::optional<ecs::ResMut<ChatLog>> log) {
  if (!state.read().mic_failed || state.read().failure_reported) return;
  take_mic_failure(*state);
  // The two targets are tested separately: the notice can reach the lobby chat, the match log,
  // both or neither.
  if (lobby) (*lobby)->chat.push_back(net::ChatLine{.text = kLobbyMicNotice});
  if (log) (*log)->push(kMatchMicNotice);
}

void play_voice(ecs::MessageReader<net::VoiceIn> received, ecs::Res<VoiceSettings> settings,
                ecs::Res<app::Time<app::Real>> time, std::optional<ecs::Res<audio::GlobalVolume>> volume,
                ecs::ResMut<VoiceState> state, ecs::ResMut<VoiceDevices> devices) {
  std::vector<ReceivedFrame> frames;
  // Read even while voice is switched off; play_step gets the switch along with the frames.
  for (const auto& f : received.read()) frames.push_back({f.talker, f.seq, f.packet});
  play_step(*devices, *state, settings->enabled, frames, time->elapsed_secs_f64(),
            voice_gain(volume ? &volume->get() : nullptr));
}

void sync_speaking_hud(std::optional<ecs::Res<net::LobbyClient>> lobby, ecs::Res<VoiceState> state,
                       ecs::Query<ecs::Entity, ecs::With<SpeakingHud>> huds, ecs::Local<ShownSpeakers> shown,
                       ecs::Commands cmd) {
  // Without a snapshot the list stays empty but is still handed on, so that leaving a lobby also
  // reaches the display.
  SpeakerList list;
  if (lobby && (*lobby)->snapshot) {
    const auto& snapshot = *(*lobby)->snapshot;
    std::vector<RosterPlayer> roster;
    roster.reserve(snapshot.players.size());
    for (const auto& p : snapshot.players) roster.push_back({p.name, p.id, p.team, p.speaking});
    list = speaking_list(roster, snapshot.you, state->transmitting);
  }
  show_speakers(std::move(list), huds, *shown, cmd);
}

}  // namespace brindlemar::client::voice
