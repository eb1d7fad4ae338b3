/*
 * Holds the per-frame decisions of voice chat, apart from the systems that call them. Capture runs
 * from the key's state through the transmitting flag to encoded packets, and the microphone stream
 * follows that flag. A microphone failure blocks sending, which ends the press on the next step.
 * Playback passes received frames to the mixer and then fills the output queue.
 */
#include "client/voice/state.hpp"

#include <spdlog/spdlog.h>

#include <cmath>

#include "engine/base/log.hpp"

namespace brindlemar::client::voice {

engine::audio::device::Host& VoiceDevices::devices() {
  if (!host) host = engine::audio::device::sdl_host();
  return *host;
}

bool wants_to_transmit(const VoiceState& state, bool enabled, bool in_lobby, bool key_blocked, bool key_held) {
  if (!enabled || state.mic_failed || state.rebinding) return false;
  return in_lobby && !key_blocked && key_held;
}

PttOutcome ptt_step(VoiceState& state, bool wants, std::span<const float> samples) {
  PttOutcome out;
  if (wants != state.transmitting) {
    state.transmitting = wants;
    out.speaking = wants;
    // A second or more of digital silence: the system is taken to block the microphone.
    if (!wants && state.sent_samples >= kMicBufferCap && state.peak == 0.0f) state.mic_failed = true;
    // Drops the part of a packet left from this press, so the next one does not start with old
    // audio. The counters are reset only after the silence check has read them.
    state.encoder.pending.clear();
    state.peak = 0.0f;
    state.sent_samples = 0;
    return out;
  }
  if (!state.transmitting) return out;
  state.sent_samples += samples.size();
  // fmax ignores a NaN sample, so one cannot spoil the peak.
  for (const float x : samples) state.peak = std::fmax(state.peak, std::abs(x));
  state.encoder.pending.insert(state.encoder.pending.end(), samples.begin(), samples.end());
  state.encoder.drain(out.packets);
  return out;
}

void drive_mic_step(VoiceDevices& devices, VoiceState& state, bool settings_changed,
                    const std::optional<std::string>& device_name, const MicBuffer& buffer) {
  // If the key is still held, the code below opens the newly chosen device in this same call.
  if (settings_changed) {
    devices.mic.reset();
    devices.mic_playing = false;
    state.mic_failed = false;
    state.failure_reported = false;
  }
  if (state.transmitting && !devices.mic) {
    auto opened = open_mic(devices.devices(), device_name, buffer);
    if (!opened) {
      ENGINE_WARN("voice: microphone unavailable: {}", opened.error());
      state.mic_failed = true;
      return;
    }
    devices.mic = std::move(*opened);
  }
  if (!devices.mic || state.transmitting == devices.mic_playing) return;
  auto done = state.transmitting ? devices.mic->start() : devices.mic->pause();
  // Recorded even when the call failed, so it is not repeated every frame; mic_failed then ends
  // the press.
  devices.mic_playing = state.transmitting;
  if (!done) {
    ENGINE_WARN("voice: microphone stream: {}", done.error().message);
    state.mic_failed = true;
  }
}

bool take_mic_failure(VoiceState& state) {
  if (!state.mic_failed || state.failure_reported) return false;
  state.failure_reported = true;
  return true;
}

void play_step(VoiceDevices& devices, VoiceState& state, bool enabled, std::span<const ReceivedFrame> frames,
               double now, float gain) {
  // Only new frames are dropped; audio already in the mixer can still play out.
  if (!enabled) frames = {};
  for (const auto& f : frames) state.mixer.receive(f.talker, f.seq, f.bytes, now);
  if (!frames.empty() && !devices.playback && !devices.output_failed) {
    auto opened = open_output(devices.devices());
    if (opened) {
      devices.playback = std::move(*opened);
    } else {
      ENGINE_WARN("voice: no audio output: {}", opened.error());
      devices.output_failed = true;
    }
  }
  if (!devices.playback) return;
  // The callback applies the gain, so a change also reaches samples already queued.
  devices.playback->gain->store(gain);
  devices.playback->top_up(state.mixer, now);
}

}  // namespace brindlemar::client::voice
