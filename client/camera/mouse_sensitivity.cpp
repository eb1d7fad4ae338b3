/*
 * Loads, changes and stores the mouse settings as a small text file with one value per line.
 * Loading goes from the file's text through parse_sensitivity_file to the override, which comes
 * last and so wins. At run time the bracket keys scale both factors and save at once. The writer
 * and the parser share only the order of the lines, so they must change together.
 */
#include "client/camera/mouse_sensitivity.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "client/base/user_files.hpp"
#include "core/file.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client {

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// A finite decimal float above 0, clamped to the factor's range; none for anything else.
std::optional<float> parse_factor(std::string_view text) {
  // from_chars takes no leading plus, so one is removed here; \"+-1\" and \"++1\" are left as they
  // are and fail.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so \"1.5x\" is refused. from_chars also accepts \"inf\" and
  // \"nan\", which the next check turns away.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0.0f) return std::nullopt;
  return std::clamp(value, kMinSensitivity, kMaxSensitivity);
}

// Blank lines are kept because a value is known by its line number; a final line feed adds no
// extra line. The views point into the given text, which must outlive them.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(trim(line));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace

std::string sensitivity_file_text(const MouseSensitivity& s) {
  return fmt::format("{:.3f}\n{:.3f}\n{}\n{}\n{}\n", s.x, s.y, s.linked ? 1 : 0, s.turn_cap ? 1 : 0,
                     s.smoothing ? 1 : 0);
}

MouseSensitivity parse_sensitivity_file(std::string_view text) {
  const auto lines = file_lines(text);
  const auto line = [&](std::size_t i) -> std::optional<std::string_view> {
    if (i < lines.size()) return lines[i];
    return std::nullopt;
  };
  MouseSensitivity s;
  const auto x = line(0) ? parse_factor(*line(0)) : std::nullopt;
  // Without a valid first line the rest is ignored and the defaults stand.
  if (!x) return s;
  s.x = *x;
  s.y = line(1) ? parse_factor(*line(1)).value_or(s.x) : s.x;
  // A file holding just \"2.0\" gives x and y of 2 and linked true, with the cap and smoothing
  // off. y must be set before this line, as the fallback compares the two.
  s.linked = line(2) ? *line(2) == "1" : s.x == s.y;
  s.turn_cap = line(3) == "1";
  s.smoothing = line(4) == "1";
  return s;
}

MouseSensitivity apply_sensitivity_override(MouseSensitivity s, std::optional<std::string_view> value) {
  if (!value) return s;
  // An unreadable override leaves the settings alone; a valid one sets both axes but not the
  // linked flag.
  if (const auto factor = parse_factor(trim(*value))) s.x = s.y = *factor;
  return s;
}

MouseSensitivity load_mouse_sensitivity(std::optional<std::string_view> override_value) {
  MouseSensitivity s;
  if (const auto path = user_file("mouse_sensitivity")) {
    if (const auto text = read_user_file(*path)) s = parse_sensitivity_file(*text);
  }
  return apply_sensitivity_override(s, override_value);
}

void MouseSensitivity::save() const {
  const auto path = user_file("mouse_sensitivity");
  if (!path) return;
  // A failure to create the directory is not reported here, since the write that follows then
  // fails and logs its own error.
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  std::string error;
  if (!core::write_file_atomically(*path, sensitivity_file_text(*this), error))
    ENGINE_WARN("could not save mouse sensitivity to {}: {}", path->string(), error);
}

namespace camera {

void adjust_mouse_sensitivity(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                              engine::ecs::ResMut<MouseSensitivity> sensitivity) {
  using engine::window::KeyCode;
  const bool down = keys->just_pressed(KeyCode::BracketLeft);
  const bool up = keys->just_pressed(KeyCode::BracketRight);
  // Neither key or both together change nothing.
  if (down == up) return;
  // The two factors are reciprocal, so a step up and a step down cancel: 1.0 becomes 1.1 and then
  // about 1.0 again. Each axis is clamped separately, so their ratio holds until one reaches a
  // limit.
  const float factor = up ? 1.1f : 0.9090909f;
  const float x = std::clamp(sensitivity->x * factor, kMinSensitivity, kMaxSensitivity);
  const float y = std::clamp(sensitivity->y * factor, kMinSensitivity, kMaxSensitivity);
  // At the limit of both axes nothing changes, so the file is not written again.
  if (x == sensitivity->x && y == sensitivity->y) return;
  sensitivity->x = x;
  sensitivity->y = y;
  sensitivity->save();
  spdlog::info("mouse sensitivity x{:.2f} y{:.2f}", x, y);
}

}  // namespace camera

}  // namespace brindlemar::client
