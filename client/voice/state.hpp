#pragma once
// The voice state shared by capture and playback, the holder of the audio streams, and the steps of
// the voice systems as plain functions of that state (the systems hand in the messages and clocks).
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/voice/codec.hpp"
#include "client/voice/jitter.hpp"
#include "client/voice/mic.hpp"
#include "client/voice/playback.hpp"
#include "engine/audio/device.hpp"

namespace brindlemar::client::voice {

inline constexpr const char* kLobbyMicNotice = "Microphone unavailable - check System Settings > Privacy > Microphone";
inline constexpr const char* kMatchMicNotice = "Microphone unavailable (see Settings)";

// Resource: the local talker and the remote ones.
struct VoiceState {
  VoiceEncoder encoder;
  Mixer mixer;
  std::uint64_t sent_samples = 0;  // microphone samples taken during the current press
  float peak = 0.0f;               // largest absolute sample of the current press
  bool transmitting = false;
  bool mic_failed = false;        // no sending until the settings change
  bool failure_reported = false;  // the user has been told of the current failure
  bool rebinding = false;         // the next key press becomes the push-to-talk key
};

// Resource: true while a text field has the keyboard focus, so typing does not transmit.
struct VoiceKeyBlocked {
  bool value = false;
};

// Resource of the main thread: the streams are made, started, paused and dropped there.
struct VoiceDevices {
  std::shared_ptr<engine::audio::device::Host> host;  // none: the SDL backend, made on first use
  std::optional<engine::audio::device::Stream> mic;
  bool mic_playing = false;
  std::optional<Playback> playback;
  bool output_failed = false;

  engine::audio::device::Host& devices();
};

// One frame of push-to-talk: the edge, if any, and the packets to send.
struct PttOutcome {
  std::optional<bool> speaking;
  std::vector<VoicePacket> packets;
};

// Whether the player wants to transmit this frame.
bool wants_to_transmit(const VoiceState& state, bool enabled, bool in_lobby, bool key_blocked, bool key_held);
// Takes this frame's samples: an edge discards them (a stop may set mic_failed when a press of a
// second or more captured only zeros); while transmitting they are encoded into 20 ms packets.
PttOutcome ptt_step(VoiceState& state, bool wants, std::span<const float> samples);
// Opens, starts and pauses the microphone to follow `transmitting`; a settings change drops the
// stream and clears a failure.
void drive_mic_step(VoiceDevices& devices, VoiceState& state, bool settings_changed,
                    const std::optional<std::string>& device_name, const MicBuffer& buffer);
// True once per failure: the caller posts the notices.
bool take_mic_failure(VoiceState& state);

// One received frame; dropped when voice is off.
struct ReceivedFrame {
  std::uint64_t talker = 0;
  std::uint16_t seq = 0;
  std::span<const std::uint8_t> bytes;
};
// Buffers the frames, opens the output on the first one (once; a failure is not retried), stores
// the gain and tops the output queue up.
void play_step(VoiceDevices& devices, VoiceState& state, bool enabled, std::span<const ReceivedFrame> frames,
               double now, float gain);

}  // namespace brindlemar::client::voice
