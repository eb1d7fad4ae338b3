#include "client/voice/settings.hpp"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "client/base/user_files.hpp"
#include "core/file.hpp"
#include "core/text_num.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::voice {

namespace {

constexpr const char* kFileName = "voice";

// The whole text is checked as UTF-8 before, so trimming cannot fail.
std::string_view trim(std::string_view s) { return core::trim_white_space(s).value_or(s); }

// Lines end at "\n" (a "\r" before it belongs to the ending); a last line without one still counts.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string voice_file_text(const VoiceSettings& s) {
  std::string text = s.enabled ? "1\n" : "0\n";
  text += s.key.to_string();
  text += '\n';
  text += s.device.value_or("");
  text += '\n';
  return text;
}

VoiceSettings parse_voice_file(std::string_view text) {
  using engine::window::KeyCode;
  VoiceSettings s;
  const auto lines = split_lines(text);
  if (!lines.empty()) s.enabled = trim(lines[0]) != "0";
  if (lines.size() > 1) {
    // Only keys that carry no data: an unidentified key's scan code does not survive a restart.
    const auto code = engine::window::key_code_from_name(trim(lines[1]));
    if (code && *code != KeyCode::Unidentified) s.key = engine::window::PhysicalKey::named(*code);
  }
  if (lines.size() > 2 && !lines[2].empty()) s.device = std::string(lines[2]);
  return s;
}

VoiceSettings load_voice_settings() {
  const auto path = user_file(kFileName);
  if (!path) return {};
  const auto text = read_user_file(*path);
  if (!text || !core::is_valid_utf8(*text)) return {};
  return parse_voice_file(*text);
}

void VoiceSettings::save() const {
  const auto path = user_file(kFileName);
  if (!path) return;
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  std::string error;
  if (!core::write_file_atomically(*path, voice_file_text(*this), error))
    ENGINE_WARN("could not save voice settings to {}: {}", path->string(), error);
}

}  // namespace brindlemar::client::voice
