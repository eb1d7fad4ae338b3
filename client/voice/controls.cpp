/*
 * Turns presses on the voice buttons into changed settings, and settings into label texts.
 * Rebinding takes two stages: handle_settings_actions raises `rebinding`, and capture_rebind takes
 * the next key press and lowers it again. Both save a changed setting at once. The handlers write
 * no text themselves; sync_settings_labels derives it from the settings and state whenever it
 * runs.
 */
#include "client/voice/controls.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace brindlemar::client::voice {

using namespace engine;

std::string ascii_label(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t pos = 0, count = 0;
  while (pos < text.size()) {
    // A broken sequence counts as one character; the decoder has already stepped past it.
    const auto cp = core::decode_utf8(text, pos);
    // A further character exists beyond the n already kept, so the last place becomes the mark:
    // with n = 4, "abcd" stays whole and "abcde" gives "abc~". With n = 0 there is no place to
    // mark and the result is empty.
    if (count == n) {
      if (!out.empty()) out.back() = '~';
      return out;
    }
    ++count;
    // Each decoded character adds exactly one byte, which is why overwriting the last byte above
    // replaces one whole character.
    if (cp && *cp >= 0x20 && *cp <= 0x7E) out += static_cast<char>(*cp);
    else if (cp && (*cp == 0x2018 || *cp == 0x2019)) out += '\'';
    else out += '?';
  }
  return out;
}

std::vector<std::string> microphone_choices(audio::device::Host& host) {
  std::vector<std::string> names;
  for (const auto& d : host.devices()) {
    // The same test as in open_mic, so output-only devices are not offered as a choice that
    // opening would then pass over.
    const auto configs = d.input_configs();
    if (!configs || configs->empty()) continue;
    if (auto name = device_name(d)) names.push_back(std::move(*name));
  }
  return names;
}

std::optional<std::string> next_microphone(const std::optional<std::string>& current,
                                           const std::vector<std::string>& choices) {
  if (current) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i] != *current) continue;
      if (i + 1 < choices.size()) return choices[i + 1];
      return std::nullopt;
    }
  }
  // With no microphone left, a stored name gives way to none, which stands for the default device.
  if (choices.empty()) return std::nullopt;
  return choices.front();
}

std::string ptt_label(const VoiceSettings& s, bool rebinding) {
  if (rebinding) return "Push-to-talk: press a key";
  const std::string full = s.key.to_string();
  // The view points into `full`, which therefore has to be a named string that outlives it. "KeyV"
  // is shown as "V" and "Digit1" as "1"; other names stay whole.
  std::string_view name = full;
  if (name.starts_with("Key")) name.remove_prefix(3);
  else if (name.starts_with("Digit")) name.remove_prefix(5);
  return fmt::format("Push-to-talk: {}", name);
}

std::string toggle_label(const VoiceSettings& s) { return fmt::format("Voice chat: {}", s.enabled ? "On" : "Off"); }

std::string mic_label(const VoiceSettings& s) {
  return fmt::format("Microphone: {}", ascii_label(s.device ? *s.device : "Default", 24));
}

void handle_settings_actions(std::optional<ecs::Res<MenuScreen>> screen,
                             ecs::Query<ecs::Ref<ui::Interaction>, const VoiceAction&> buttons,
                             ecs::ResMut<VoiceSettings> settings, ecs::ResMut<VoiceState> state,
                             ecs::ResMut<VoiceDevices> devices) {
  // A missing screen resource counts as having left the panel.
  if (!screen || **screen != MenuScreen::Controls) {
    // Leaving the panel cancels a key capture.
    if (state->rebinding) state->rebinding = false;
    return;
  }
  for (auto [interaction, action] : buttons) {
    // A button stays Pressed while it is held; asking for a change as well makes one press act
    // once, so the voice switch does not flip back and forth.
    if (!interaction.is_changed() || *interaction != ui::Interaction::Pressed) continue;
    switch (action) {
      case VoiceAction::RebindKey: state->rebinding = true; break;
      case VoiceAction::ToggleVoice:
        settings->enabled = !settings->enabled;
        settings->save();
        break;
      case VoiceAction::NextMicrophone:
        settings->device = next_microphone(settings->device, microphone_choices(devices->devices()));
        settings->save();
        break;
    }
  }
}

void capture_rebind(ecs::Res<window::ButtonInput<window::KeyCode>> keys, ecs::ResMut<VoiceSettings> settings,
                    ecs::ResMut<VoiceState> state) {
  if (!state->rebinding || keys->get_just_pressed().empty()) return;
  // If several keys went down together, the first one in the set's own order is taken.
  const auto code = *keys->get_just_pressed().begin();
  // Lowered before the checks below, so Escape or the key already bound also ends the capture,
  // just without a save.
  state->rebinding = false;
  const auto key = window::PhysicalKey::named(code);
  if (code == window::KeyCode::Escape || key == settings.read().key) return;
  settings->key = key;
  settings->save();
}

void sync_settings_labels(
    ecs::Res<VoiceSettings> settings, ecs::Res<VoiceState> state,
    ecs::Query<VoiceLabelText, ecs::Or<ecs::With<PttLabel>, ecs::With<VoiceToggleLabel>, ecs::With<MicLabel>>> labels) {
  for (auto label : labels) {
    // The query lets through only entities with at least one of the three markers, so a label that
    // is neither of the first two is the microphone's.
    std::string want = label.ptt      ? ptt_label(*settings, state->rebinding)
                       : label.toggle ? toggle_label(*settings)
                                      : mic_label(*settings);
    label.text.set_if_neq(ui::Text{std::move(want)});
  }
}

}  // namespace brindlemar::client::voice
