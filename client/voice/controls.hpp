#pragma once
// The voice controls of the settings panel: switching voice on and off, stepping through the
// microphones, capturing a new push-to-talk key, and the three labels that show the choices.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/screens/menu/screen.hpp"
#include "client/voice/markers.hpp"
#include "client/voice/settings.hpp"
#include "client/voice/state.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/input.hpp"

namespace brindlemar::client::voice {

// At most `n` characters; printable ASCII passes, curly single quotes become "'", anything else
// "?"; a longer text ends in "~" at the n-th place.
std::string ascii_label(std::string_view text, std::size_t n);

// The names of the devices that can record, in the system's order (duplicates kept).
std::vector<std::string> microphone_choices(engine::audio::device::Host& host);
// The choice after `current`: default, first, ..., last, default; an unlisted one goes to the first.
std::optional<std::string> next_microphone(const std::optional<std::string>& current,
                                           const std::vector<std::string>& choices);

// "Push-to-talk: V", "Voice chat: On", "Microphone: Default".
std::string ptt_label(const VoiceSettings& s, bool rebinding);
std::string toggle_label(const VoiceSettings& s);
std::string mic_label(const VoiceSettings& s);

void handle_settings_actions(
    std::optional<engine::ecs::Res<MenuScreen>> screen,
    engine::ecs::Query<engine::ecs::Ref<engine::ui::Interaction>, const VoiceAction&> buttons,
    engine::ecs::ResMut<VoiceSettings> settings, engine::ecs::ResMut<VoiceState> state,
    engine::ecs::ResMut<VoiceDevices> devices);

void capture_rebind(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                    engine::ecs::ResMut<VoiceSettings> settings, engine::ecs::ResMut<VoiceState> state);

// A label of the panel; the first marker present, in this order, says what it shows.
struct VoiceLabelText {
  using Fields = engine::ecs::Fields<engine::ui::Text&, const PttLabel*, const VoiceToggleLabel*, const MicLabel*>;
  engine::ecs::Mut<engine::ui::Text> text;
  const PttLabel* ptt;
  const VoiceToggleLabel* toggle;
  const MicLabel* mic;
};

// Writes each label only when its text differs.
void sync_settings_labels(
    engine::ecs::Res<VoiceSettings> settings, engine::ecs::Res<VoiceState> state,
    engine::ecs::Query<VoiceLabelText, engine::ecs::Or<engine::ecs::With<PttLabel>, engine::ecs::With<VoiceToggleLabel>,
                                                        engine::ecs::With<MicLabel>>>
        labels);

}  // namespace brindlemar::client::voice
