#pragma once
// The player's voice choices and their per-user file ".brindlemar/voice": three lines, on/off, the
// push-to-talk key's W3C name, the microphone's name (empty for the system's default).
#include <optional>
#include <string>
#include <string_view>

#include "engine/window/input.hpp"

namespace brindlemar::client::voice {

// Resource.
struct VoiceSettings {
  std::optional<std::string> device;  // none: the system's default input device
  engine::window::PhysicalKey key = engine::window::PhysicalKey::named(engine::window::KeyCode::KeyV);
  bool enabled = true;

  // Writes the file through a temporary file in the same folder; without HOME it does nothing. A
  // failure is logged and the settings in memory stand.
  void save() const;
  friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};

// The file's whole text.
std::string voice_file_text(const VoiceSettings& s);
// The settings a file's text gives, line by line; what a line does not give keeps its default.
VoiceSettings parse_voice_file(std::string_view text);
// The file under HOME; the defaults without HOME or when it cannot be read as UTF-8 text.
VoiceSettings load_voice_settings();

}  // namespace brindlemar::client::voice
